#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Zero-configuration discovery end to end, with the real peers: in private
network, mount and PID namespaces, a D-Bus system bus and avahi-daemon of
the test's own on a loopback with multicast, several `korval serve`
scanners (two of one model, whose names clash), then Avahi's own browser
(`avahi-browse -rtp _uscan._tcp`) and sane-airscan's discovery
(`scanimage -L`) must find each scanner once, under its own name, with its
own UUID, port and TXT record, a scan must reach the scanner whose name was
changed, and every record must go when its server stops. A second case
puts another KORVAL DS-1 on a second host (a network namespace linked by a
veth pair, with its own bus and daemon), whose name is then taken on the
network rather than on its own host.

    discovery_test.py KORVAL_BINARY DS1_DEVICE SF2_DEVICE

The test re-runs itself inside the namespaces (`unshare`, which needs root):
nothing it starts can reach the host's network or bus, and the kernel ends
every process left in the PID namespace when the test ends, however it
ends. Where the namespaces are refused it says so and fails.
"""
import dataclasses
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hang_report import run_bounded  # noqa: E402
from serve_support import NS  # noqa: E402

KORVAL = DS1 = SF2 = None
WORK = None  # the test's private folder
# Set in the environment of the test's second run, inside the namespaces.
INSIDE = "KORVAL_DISCOVERY_NAMESPACES"
# Where Debian puts them (root's PATH may lack /usr/sbin).
IP, AVAHI_DAEMON, DBUS_DAEMON = "/usr/sbin/ip", "/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon"
UNSHARE = ["/usr/bin/unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc", "--kill-child"]
HOST = "korval-discovery"
# The keys of the TXT record that eSCL clients read.
TXT_KEYS = {"txtvers", "vers", "rs", "ty", "pdl", "cs", "is", "UUID", "duplex", "representation", "adminurl", "note"}
# Bounds on a loaded two-core machine under AddressSanitizer.
STARTUP = 60
SETTLE = 60


def wait_for(what, check, timeout, details=lambda: ""):
    """check()'s first true value, asked for every 0.1 s for up to
    `timeout` seconds; an AssertionError naming `what` (and details())
    after that."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s\n{details()}")
        time.sleep(0.1)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def stop_process(process, timeout=30):
    """SIGTERM, then SIGKILL after `timeout` seconds; the exit status."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def mount_private(folder, name, target):
    """Binds an empty folder `name` of `folder` over `target`, in this mount
    namespace only, until the module's end (when whatever was mounted
    below it, such as `ip netns`'s /run/netns, goes too, so that the folder
    can be removed)."""
    private = os.path.join(folder, name)
    os.makedirs(private, exist_ok=True)
    subprocess.run(["/usr/bin/mount", "--bind", private, target], check=True)
    unittest.addModuleCleanup(subprocess.run, ["/usr/bin/umount", "--recursive", target])


def make_private_namespace(folder):
    """The namespace's loopback up with multicast, a private /run (the host
    keeps its own, and the default bus socket in it, which no client here
    can reach) and no static Avahi services. The mounts are the mount
    namespace's own."""
    subprocess.run([IP, "link", "set", "lo", "up"], check=True)
    subprocess.run([IP, "link", "set", "lo", "multicast", "on"], check=True)
    mount_private(folder, "run", "/run")
    if os.path.isdir("/etc/avahi/services"):
        mount_private(folder, "services", "/etc/avahi/services")


class AvahiHost:
    """A host of the test's network: a D-Bus system bus on a socket in
    `folder` and avahi-daemon on it as host `name`, publishing on
    `interface` only (IPv4 on the loopback, which carries no IPv6
    multicast; IPv6 elsewhere, whose link-local addresses need no
    configuring), inside the network namespace `netns` (None: the test's
    own). Each daemon has a /run of its own for its PID file and socket."""

    def __init__(self, folder, name, interface, netns=None):
        self.folder, self.name, self.interface = folder, name, interface
        os.makedirs(folder, exist_ok=True)
        self.prefix = [IP, "netns", "exec", netns] if netns else []
        self.bus_socket = os.path.join(folder, "system_bus_socket")
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + self.bus_socket,
                        XDG_STATE_HOME=os.path.join(folder, "state"))
        self.avahi_log = os.path.join(folder, "avahi-daemon.log")
        self.processes = []

    def start(self):
        self.start_bus()
        self.start_avahi()
        return self

    def start_bus(self):
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f"<busconfig><type>system</type><listen>unix:path={self.bus_socket}</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
        log_path = os.path.join(self.folder, "dbus.log")
        with open(log_path, "w") as log:
            bus = subprocess.Popen([DBUS_DAEMON, "--config-file=" + config, "--nofork", "--nopidfile"],
                                   stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(bus)
        wait_for("D-Bus socket", lambda: os.path.exists(self.bus_socket) or bus.poll() is not None, STARTUP)
        if bus.poll() is not None:
            raise AssertionError("dbus-daemon did not start:\n" + read(log_path))

    def start_avahi(self):
        config = os.path.join(self.folder, "avahi-daemon.conf")
        ipv4 = "yes" if self.interface == "lo" else "no"
        ipv6 = "no" if self.interface == "lo" else "yes"
        with open(config, "w") as f:
            f.write(f"[server]\nhost-name={self.name}\nuse-ipv4={ipv4}\nuse-ipv6={ipv6}\n"
                    f"allow-interfaces={self.interface}\nenable-dbus=yes\n\n[wide-area]\nenable-wide-area=no\n\n"
                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n")
        run = os.path.join(self.folder, "run")
        os.mkdir(run)
        # unshare and sh exec: the process is the daemon itself.
        command = [*self.prefix, "/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                   'mount --bind "$1" /run && shift && exec "$@"', "avahi-host", run,
                   AVAHI_DAEMON, "--file", config, "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title"]
        with open(self.avahi_log, "w") as log:
            avahi = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=self.env)
        self.processes.append(avahi)
        wait_for(f"avahi-daemon start-up on {self.name}", lambda: "Server startup complete" in read(self.avahi_log)
                 or avahi.poll() is not None, STARTUP, lambda: read(self.avahi_log))
        if avahi.poll() is not None:
            raise AssertionError("avahi-daemon did not start:\n" + read(self.avahi_log))

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes = []


@dataclasses.dataclass
class ServedScanner:
    """One scanner that a server announces: the name it was announced
    under, its UUID, model and port, and the server's request log."""
    name: str
    uuid: str
    model: str
    port: int
    request_log: str


class SingleScannerServers:
    """One `korval serve` process on `host` for each scanner: `scanners` in
    the order asked for; stop(scanner) ends the server of one, stop_all()
    the rest, each asserting a clean exit."""

    def __init__(self, host):
        self.host = host
        self.processes = {}  # scanner name (the port until announced) -> (process, its output file)
        self.scanners = []

    def start(self, specs):
        started = []
        for index, (device, port) in enumerate(specs):
            output = os.path.join(self.host.folder, f"serve-{port}.out")
            request_log = os.path.join(self.host.folder, f"serve-{port}.log")
            with open(output, "w") as out:
                process = subprocess.Popen(
                    [*self.host.prefix, KORVAL, "serve", "--device", device, "--listen", f"127.0.0.1:{port}",
                     "--time-limit", "220", "--log", request_log],
                    stdout=out, stderr=subprocess.STDOUT, env=self.host.env)
            started.append((process, output, port, request_log))
            self.processes[port] = (process, output)
        for process, output, port, request_log in started:
            # The Avahi thread reports the name finally used once the daemon
            # has established the record.
            text = wait_for(f"announcement of the server on port {port}",
                            lambda: self.announced(process, output), STARTUP, lambda: read(output))
            announced = re.search(r'announced as "(.*)" \(_uscan\._tcp\)', text)
            if process.poll() is not None or not announced:
                raise AssertionError(f"the server on port {port} was not announced:\n{text}")
            identity = re.search(r"korval serve: (.*), serial number \S+, UUID (\S+)", text)
            scanner = ServedScanner(announced.group(1), identity.group(2), identity.group(1), port, request_log)
            self.processes[scanner.name] = self.processes.pop(port)
            self.scanners.append(scanner)

    @staticmethod
    def announced(process, output):
        text = read(output)
        return text if "announced as" in text or "announcement failed" in text or process.poll() is not None \
            else None

    def output(self, scanner):
        return read(self.processes[scanner.name][1])

    def stop(self, scanner):
        process, output = self.processes.pop(scanner.name)
        code = stop_process(process, 60)
        assert code == 0, f"{scanner.name}: exit status {code}\n{read(output)}"

    def stop_all(self):
        for name in list(self.processes):
            self.stop(next(s for s in self.scanners if s.name == name))

    def kill_all(self):
        for process, _ in self.processes.values():
            if process.poll() is None:
                process.kill()
                process.wait()
        self.processes = {}


class ConfigServer:
    """One `korval serve --config` on `host` with a section for each
    scanner, each run by the server in a process of its own that announces
    itself; the same interface as SingleScannerServers, except that a
    scanner is stopped only with the whole server."""
    FRONT = 8090

    def __init__(self, host):
        self.host = host
        self.process = None
        self.output_file = os.path.join(host.folder, "serve-config.out")
        self.processes = {}  # scanner name -> the server's process, while it runs
        self.scanners = []

    def start(self, specs):
        config = os.path.join(self.host.folder, "serve.conf")
        sections = []
        with open(config, "w") as f:
            for index, (device, port) in enumerate(specs):
                section = f"s{index + 1}"
                log = os.path.join(self.host.folder, f"serve-{section}.log")
                f.write(f"[scanner {section}]\ndevice = {device}\nlisten = 127.0.0.1:{port}\nlog = {log}\n")
                sections.append((section, port, log))
        with open(self.output_file, "w") as out:
            self.process = subprocess.Popen(
                [*self.host.prefix, KORVAL, "serve", "--config", config, "--listen", f"127.0.0.1:{self.FRONT}",
                 "--time-limit", "220"], stdout=out, stderr=subprocess.STDOUT, env=self.host.env)
        for section, port, log in sections:
            text = wait_for(f"announcement of scanner {section}", lambda: self.announced(section), STARTUP,
                            lambda: read(self.output_file))
            announced = re.search(r'announced as "(.*)" \(_uscan\._tcp\)', text)
            if self.process.poll() is not None or not announced:
                raise AssertionError(f"scanner {section} was not announced:\n{read(self.output_file)}")
            identity = re.search(r": (.*), serial number \S+, UUID (\S+)", text)
            scanner = ServedScanner(announced.group(1), identity.group(2), identity.group(1), port, log)
            scanner.section = section
            self.processes[scanner.name] = (self.process, self.output_file)
            self.scanners.append(scanner)

    def lines_of(self, section):
        prefix = f"korval serve [{section}]: "
        return "".join(line for line in read(self.output_file).splitlines(True) if line.startswith(prefix))

    def announced(self, section):
        text = self.lines_of(section)
        return text if "announced as" in text or "announcement failed" in text or self.process.poll() is not None \
            else None

    def output(self, scanner):
        return self.lines_of(scanner.section)

    def listed(self):
        """GET /korval/scanners on the front port."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.FRONT}/korval/scanners", timeout=30) as response:
            return json.loads(response.read())

    def stop_all(self):
        code = stop_process(self.process, 60)
        self.processes = {}
        assert code == 0, f"exit status {code}\n{read(self.output_file)}"

    def kill_all(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.processes = {}


def start_servers(host, specs, config=False):
    """The servers on `host` (an AvahiHost) of the scanners `specs` ((device
    file, port) each), all announced: the one place that knows how scanners
    are started, one server each or (`config`) one server with a section
    each. Nothing is left running when one fails to start."""
    servers = ConfigServer(host) if config else SingleScannerServers(host)
    try:
        servers.start(specs)
    except BaseException:
        servers.kill_all()
        raise
    return servers


def unescape(label):
    """A service name as avahi-browse -p prints it (\\DDD for a byte in
    decimal, a backslash before '.' and '\\'), as text."""
    raw = re.sub(rb"\\(\d{3}|.)", lambda m: bytes([int(m.group(1))]) if m.group(1).isdigit() else m.group(1),
                 label.encode("utf-8", "surrogateescape"))
    return raw.decode("utf-8", "replace")


def browse(env, timeout=60):
    """Every resolved _uscan._tcp record avahi-browse finds: a list of
    dicts (interface, protocol, name, host, address, port, txt)."""
    result = subprocess.run(["avahi-browse", "--resolve", "--terminate", "--parsable", "_uscan._tcp"],
                            env=env, capture_output=True, text=True, timeout=timeout)
    records = []
    for line in result.stdout.splitlines():
        fields = line.split(";")
        if fields[0] != "=" or len(fields) < 10:
            continue
        txt = {}
        for entry in re.findall(r'"((?:[^"\\]|\\.)*)"', ";".join(fields[9:])):
            key, _, value = entry.partition("=")
            txt[key] = value
        records.append({"interface": fields[1], "protocol": fields[2], "name": unescape(fields[3]),
                        "host": fields[6], "address": fields[7], "port": int(fields[8]), "txt": txt})
    return records


def records_naming(env, names, details):
    """avahi-browse's records once they name exactly `names` (within
    SETTLE seconds; an AssertionError with details() after that)."""
    seen = []

    def named():
        # avahi-browse --terminate waits for every resolver it started; one
        # started for a record being withdrawn can outlast a minute on a
        # loaded machine: such a look counts as not settled yet.
        try:
            seen[:] = browse(env, timeout=15)
        except subprocess.TimeoutExpired:
            return None
        return [seen] if {r["name"] for r in seen} == set(names) else None
    return wait_for(f"records of {sorted(names)} alone", named, SETTLE,
                    lambda: f"last seen: {[r['name'] for r in seen]}\n{details()}")[0]


def airscan_devices(env):
    """The devices scanimage -L lists through sane-airscan's discovery:
    (device name, the rest of its line) each."""
    result = run_bounded(["scanimage", "-L"], env, 90, text=True)
    return re.findall(r"device `(airscan:e\d+:[^']*)' is (.*)", result.stdout)


class DiscoveryTest(unittest.TestCase):
    # (device file, port) of each scanner: two of one model, whose names
    # clash, and one other. The namespace's ports are all free; the port is
    # also part of each server's identity, so the two of one model differ.
    @classmethod
    def specs(cls):
        return [(DS1, 8091), (DS1, 8092), (SF2, 8093)]

    CONFIG = False  # one server a scanner

    @classmethod
    def setUpClass(cls):
        cls.host = AvahiHost(os.path.join(WORK, "config" if cls.CONFIG else "loopback"), HOST, "lo")
        cls.addClassCleanup(cls.host.stop)
        cls.host.start()
        cls.env = cls.host.env
        cls.servers = start_servers(cls.host, cls.specs(), config=cls.CONFIG)
        cls.addClassCleanup(cls.servers.kill_all)
        cls.scanners = cls.servers.scanners
        config = os.path.join(cls.host.folder, "sane.d")
        os.makedirs(os.path.join(config, "trace"))
        with open(os.path.join(config, "dll.conf"), "w") as f:
            f.write("airscan\n")
        with open(os.path.join(config, "airscan.conf"), "w") as f:
            # DNS-SD only: servers on loopback are not discovered by WS-Discovery
            # (ws_discovery_test.py covers that over a veth pair).
            f.write(f"[options]\ndiscovery = enable\nws-discovery = off\n\n[debug]\ntrace = {config}/trace\n")
        cls.sane_env = dict(cls.env, SANE_CONFIG_DIR=config)

    def details(self):
        return "\n".join(f"--- {s.name}:\n{self.servers.output(s)}" for s in self.scanners
                         if s.name in self.servers.processes) + "\n--- avahi-daemon:\n" + \
            read(self.host.avahi_log)[-3000:]

    def settled_records(self, names):
        return records_naming(self.env, names, self.details)

    def test_1_names_clash_resolved_as_avahi_does(self):
        ds1 = [s for s in self.scanners if s.model == "KORVAL DS-1"]
        self.assertEqual(sorted(s.name for s in ds1), ["KORVAL DS-1", "KORVAL DS-1 #2"], self.details())
        self.assertEqual([s.name for s in self.scanners if s.model != "KORVAL DS-1"], ["KORVAL SF-2"])
        renamed = next(s for s in ds1 if s.name.endswith("#2"))
        self.assertIn('the name "KORVAL DS-1" is taken on this host; trying "KORVAL DS-1 #2"',
                      self.servers.output(renamed))
        for scanner in self.scanners:
            self.assertNotIn("failed", self.servers.output(scanner))
        self.assertEqual(len({s.uuid for s in self.scanners}), len(self.scanners), "UUIDs not distinct")

    def test_2_avahi_browse_finds_each_scanner_once(self):
        records = self.settled_records([s.name for s in self.scanners])
        for scanner in self.scanners:
            with self.subTest(scanner=scanner.name):
                mine = [r for r in records if r["name"] == scanner.name]
                self.assertEqual(len(mine), 1, mine)
                record = mine[0]
                self.assertEqual((record["interface"], record["protocol"]), ("lo", "IPv4"))
                self.assertEqual((record["host"], record["address"], record["port"]),
                                 (HOST + ".local", "127.0.0.1", scanner.port))
                txt = record["txt"]
                self.assertLessEqual(TXT_KEYS, set(txt), txt)
                self.assertEqual((txt["txtvers"], txt["rs"], txt["ty"], txt["UUID"]),
                                 ("1", "eSCL", scanner.model, scanner.uuid))
                base = f"http://127.0.0.1:{scanner.port}/"
                self.assertEqual(txt["adminurl"], base)
                self.assertTrue(txt["representation"].startswith(base), txt["representation"])
                self.check_record_against_capabilities(record)

    def check_record_against_capabilities(self, record):
        """The record leads to its scanner: the capabilities at its address,
        port and resource path name the same UUID, model, sources, duplex
        and formats."""
        txt = record["txt"]
        url = f"http://{record['address']}:{record['port']}/{txt['rs']}/ScannerCapabilities"
        with urllib.request.urlopen(url, timeout=30) as response:
            caps = ET.fromstring(response.read())
        self.assertEqual(caps.find("scan:UUID", NS).text, txt["UUID"])
        self.assertEqual(caps.find("pwg:MakeAndModel", NS).text, txt["ty"])
        sources = {"platen"} if caps.find("scan:Platen", NS) is not None else set()
        if caps.find("scan:Adf", NS) is not None:
            sources.add("adf")
        self.assertEqual(set(txt["is"].split(",")), sources)
        duplex = caps.find("scan:Adf/scan:AdfDuplexInputCaps", NS) is not None
        self.assertEqual(txt["duplex"], "T" if duplex else "F")
        formats = {f.text for f in caps.iter("{%s}DocumentFormat" % NS["pwg"])}
        self.assertEqual(set(txt["pdl"].split(",")), formats)

    def listed_by_airscan(self, names):
        """scanimage -L's devices once they are exactly `names`, each once."""
        seen = []

        def listed():
            seen[:] = airscan_devices(self.sane_env)
            return [seen] if sorted(n.split(":", 2)[2] for n, _ in seen) == sorted(names) else None
        return wait_for(f"sane-airscan listing of {sorted(names)}", listed, SETTLE,
                        lambda: f"last listed: {seen}\n{self.details()}")[0]

    def test_3_sane_airscan_discovers_each_scanner_once(self):
        devices = self.listed_by_airscan([s.name for s in self.scanners])
        for scanner in self.scanners:
            line = next(rest for name, rest in devices if name.endswith(":" + scanner.name))
            self.assertIn(scanner.model, line)

    def test_4_scan_reaches_the_renamed_scanner(self):
        devices = self.listed_by_airscan([s.name for s in self.scanners])
        renamed = next(s for s in self.scanners if s.name == "KORVAL DS-1 #2")
        other = next(s for s in self.scanners if s.name == "KORVAL DS-1")
        device = next(name for name, _ in devices if name.endswith(":" + renamed.name))
        out = os.path.join(self.host.folder, "renamed.png")
        args = ["scanimage", "-d", device, "--format=png", "--resolution", "75", "--mode", "Gray",
                "-x", "20", "-y", "20", "-o", out]
        result = run_bounded(args, self.sane_env, 90, others={"server": self.servers.processes[renamed.name][0].pid},
                             airscan_trace=os.path.join(self.sane_env["SANE_CONFIG_DIR"], "trace"), text=True)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertIn("POST /eSCL/ScanJobs", read(renamed.request_log))
        self.assertNotIn("POST /eSCL/ScanJobs", read(other.request_log))

    def test_5_every_record_withdrawn_at_stop(self):
        first, rest = self.scanners[0], self.scanners[1:]
        self.servers.stop(first)
        self.settled_records([s.name for s in rest])
        self.servers.stop_all()
        self.settled_records([])
        self.listed_by_airscan([])


class ConfigDiscoveryTest(DiscoveryTest):
    """The same scanners as sections of one `korval serve --config`: each
    is announced by its own process as a server of its own would be, and
    the front port's scanner list names the same UUIDs and addresses."""
    CONFIG = True

    def test_4_the_scanner_list_names_what_is_announced(self):
        listed = {entry["uuid"]: entry for entry in self.servers.listed()}
        for scanner in self.scanners:
            entry = listed[scanner.uuid]
            self.assertEqual((entry["name"], entry["model"]), (scanner.section, scanner.model))
            self.assertEqual(entry["escl"], f"http://127.0.0.1:{scanner.port}/eSCL")
        self.assertEqual(len(listed), len(self.scanners))

    def test_5_every_record_withdrawn_at_stop(self):
        # The sections' processes are stopped with their server.
        self.servers.stop_all()
        self.settled_records([])
        self.listed_by_airscan([])


class NameTakenOnTheNetworkTest(unittest.TestCase):
    """A scanner of the same model on another host: two hosts of the test
    (this namespace and one more, linked by a veth pair, each with its own
    bus and daemon, on IPv6 link-local addresses) serve a KORVAL DS-1
    each; the later one's daemon finds the name taken while probing, and
    that server takes Avahi's next name."""

    @classmethod
    def setUpClass(cls):
        link_to_another_host("there", "veth-here", "veth-there")
        cls.addClassCleanup(subprocess.run, [IP, "netns", "delete", "there"])
        cls.here = AvahiHost(os.path.join(WORK, "here"), "korval-here", "veth-here")
        cls.addClassCleanup(cls.here.stop)
        cls.there = AvahiHost(os.path.join(WORK, "there"), "korval-there", "veth-there", netns="there")
        cls.addClassCleanup(cls.there.stop)
        cls.here.start()
        cls.there.start()
        # One after the other, so that the second is the one to give way.
        cls.first = start_servers(cls.here, [(DS1, 8094)])
        cls.addClassCleanup(cls.first.kill_all)
        cls.second = start_servers(cls.there, [(DS1, 8095)])
        cls.addClassCleanup(cls.second.kill_all)

    def details(self):
        return "".join(f"\n--- {servers.host.name}:\n" + "".join(servers.output(s) for s in servers.scanners
                                                                   if s.name in servers.processes)
                       + read(servers.host.avahi_log)[-2000:] for servers in (self.first, self.second))

    def test_the_later_takes_the_next_name_and_both_are_found(self):
        (first,), (second,) = self.first.scanners, self.second.scanners
        self.assertEqual((first.name, second.name), ("KORVAL DS-1", "KORVAL DS-1 #2"), self.details())
        self.assertIn('the name "KORVAL DS-1" is taken on the network; trying "KORVAL DS-1 #2"',
                      self.second.output(second))
        records = records_naming(self.here.env, [first.name, second.name], self.details)
        found = {r["name"]: (r["host"], r["port"], r["txt"].get("UUID")) for r in records}
        self.assertEqual(found, {first.name: ("korval-here.local", first.port, first.uuid),
                                 second.name: ("korval-there.local", second.port, second.uuid)})
        self.assertEqual(len(records), 2, records)
        self.second.stop_all()
        records_naming(self.here.env, [first.name], self.details)
        self.first.stop_all()
        records_naming(self.here.env, [], self.details)


def link_to_another_host(netns, here, there):
    """A network namespace `netns` and a veth pair between it (`there`) and
    this one (`here`), both ends up with IPv6 link-local addresses, usable
    at once (no duplicate address detection on a link of two ends)."""
    subprocess.run([IP, "netns", "add", netns], check=True)
    subprocess.run([IP, "link", "add", here, "type", "veth", "peer", "name", there], check=True)
    subprocess.run([IP, "link", "set", there, "netns", netns], check=True)
    for prefix, end in (([], here), ([IP, "netns", "exec", netns], there)):
        subprocess.run([*prefix, "/bin/sh", "-c", f"echo 0 > /proc/sys/net/ipv6/conf/{end}/accept_dad"], check=True)
        subprocess.run([*prefix, IP, "link", "set", end, "up"], check=True)
    subprocess.run([IP, "netns", "exec", netns, IP, "link", "set", "lo", "up"], check=True)


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="korval-discovery-")
    unittest.addModuleCleanup(shutil.rmtree, WORK, ignore_errors=True)
    make_private_namespace(WORK)


def enter_namespaces(script=__file__):
    """Runs the test `script` (this one unless another test that reuses
    these helpers says) again inside private network, mount and PID
    namespaces; a refusal is a failure, never a skip."""
    try:
        probe = subprocess.run([*UNSHARE, "true"], capture_output=True, text=True, timeout=60)
        refused = probe.returncode != 0 and (probe.stderr.strip() or f"exit status {probe.returncode}")
    except OSError as error:
        refused = str(error)
    if refused:
        name = os.path.splitext(os.path.basename(script))[0]
        print(f"{name}: FAILED: this test needs private network, mount and PID namespaces "
              f"({' '.join(UNSHARE)}, as root), and they were refused: {refused}", file=sys.stderr)
        sys.exit(1)
    # exec: a time-out that kills unshare takes the namespace's processes
    # with it (--kill-child, then the end of its PID namespace).
    os.execvpe(UNSHARE[0], [*UNSHARE, "--", sys.executable, os.path.abspath(script), *sys.argv[1:]],
               dict(os.environ, **{INSIDE: "1"}))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    if os.environ.get(INSIDE) != "1":
        enter_namespaces()
    # The first process of a PID namespace of its own: the mounts below are
    # this namespace's alone.
    if os.getpid() != 1:
        sys.exit(f"discovery_test: {INSIDE} is set outside the test's own namespaces")
    KORVAL, DS1, SF2 = (os.path.abspath(arg) for arg in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
