#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""WS-Discovery of `korval serve` over a real link: the test's own network
namespace (the client's, 10.77.0.2/24 and an IPv6 link-local address) joined
by a veth pair to one more (the scanners', 10.77.0.1/24), both made and
removed by the test. Servers run in the scanners' namespace; this test's
own probe client and listener, and sane-airscan's `airscan-discover` with a
private D-Bus system bus, in the client's.

- Hello when a scanner starts and Bye when it stops, seen by a listener in
  both groups, with the scanner's stable endpoint address, its types, its
  transport address on the link and the message numbering;
- Probes it matches (no types, wsdp:Device, wscn:ScanDeviceType, over IPv4
  and IPv6) answered once each, unicast, and a Resolve of its endpoint;
- what it must not answer (other types, scopes, another endpoint, a
  repeated MessageID, a unicast probe) and a table of malformed and hostile
  datagrams left without an answer, the scanner answering on after them;
- an address that comes later taken up and greeted;
- `--no-announce` silent, and a scanner that --allow keeps from the client
  answering it nothing;
- a `--config` server's scanners each answering for itself;
- airscan-discover (sane-airscan's, with a private D-Bus system bus and
  Avahi daemon) listing the single scanner and every scanner of the
  configuration with ", WSD", at its /wsd address, once.

    ws_discovery_test.py KORVAL_BINARY DS1_DEVICE SF2_DEVICE

Like discovery_test.py (whose namespace helpers it reuses) it re-runs
itself inside private network, mount and PID namespaces (root).
"""
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import uuid
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import discovery_test as namespaces  # noqa: E402
from discovery_test import IP, AvahiHost, read, stop_process, wait_for  # noqa: E402
from hang_report import run_bounded  # noqa: E402

KORVAL = DS1 = SF2 = None
WORK = None
NETNS = "scanners"
CLIENT_IF, SCANNER_IF = "veth-client", "veth-scan"
CLIENT_IP, SCANNER_IP = "10.77.0.2", "10.77.0.1"
ALLOW = ["--allow", "10.77.0.0/24", "--allow", "fe80::/10"]
GROUP4, GROUP6, PORT = "239.255.255.250", "ff02::c", 3702
STARTUP = 60
# A reply comes within the responder's delay bound (0.2 s); what has not
# come this long after a later question was answered is not coming.
QUIET = 1.5

NS = {"s": "http://www.w3.org/2003/05/soap-envelope", "a": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
      "d": "http://schemas.xmlsoap.org/ws/2005/04/discovery"}
DISCOVERY = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
SCAN_NS = "http://schemas.microsoft.com/windows/2006/08/wdp/scan"
DEVPROF_NS = "http://schemas.xmlsoap.org/ws/2006/02/devprof"


def envelope(action, body, message_id, extra_ns=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="{NS["s"]}" xmlns:a="{NS["a"]}" '
            f'xmlns:d="{NS["d"]}" xmlns:dp="{DEVPROF_NS}" xmlns:sc="{SCAN_NS}"{extra_ns}><s:Header>'
            f"<a:Action>{DISCOVERY}/{action}</a:Action><a:MessageID>{message_id}</a:MessageID>"
            "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header>"
            f"<s:Body>{body}</s:Body></s:Envelope>").encode()


def new_id():
    return f"urn:uuid:{uuid.uuid4()}"


def probe(types=None, scopes=None, message_id=None):
    body = "<d:Probe>"
    if types is not None:
        body += f"<d:Types>{types}</d:Types>"
    if scopes is not None:
        body += f"<d:Scopes>{scopes}</d:Scopes>"
    return envelope("Probe", body + "</d:Probe>", message_id or new_id())


def resolve(address, message_id=None):
    return envelope("Resolve", f"<d:Resolve><a:EndpointReference><a:Address>{address}</a:Address>"
                               "</a:EndpointReference></d:Resolve>", message_id or new_id())


class Message:
    """One WS-Discovery message read back: its action's last part, ids,
    AppSequence, and the endpoint, types, transport addresses and metadata
    version its body names."""

    def __init__(self, data, sender):
        self.data, self.sender = data, sender
        root = ET.fromstring(data)
        header = root.find("s:Header", NS)
        self.action = header.findtext("a:Action", "", NS).strip().rsplit("/", 1)[-1]
        self.message_id = header.findtext("a:MessageID", "", NS).strip()
        self.relates_to = header.findtext("a:RelatesTo", "", NS).strip()
        self.to = header.findtext("a:To", "", NS).strip()
        sequence = header.find("d:AppSequence", NS)
        self.instance = int(sequence.get("InstanceId"))
        self.number = int(sequence.get("MessageNumber"))
        body = root.find("s:Body", NS)[0]
        # Hello and Bye name the target themselves; the matches, in a match.
        target = next((child for child in body if child.tag in (f"{{{DISCOVERY}}}ProbeMatch",
                                                                 f"{{{DISCOVERY}}}ResolveMatch")), body)
        self.endpoint = target.findtext("a:EndpointReference/a:Address", "", NS).strip()
        self.types = target.findtext("d:Types", "", NS).split()
        self.xaddrs = target.findtext("d:XAddrs", "", NS).split()
        version = target.findtext("d:MetadataVersion", None, NS)
        self.metadata_version = int(version) if version is not None else None
        # The prefixes the types are written with, resolved by the text's
        # own declarations (ElementTree keeps none).
        self.declared = dict(re.findall(rb'xmlns:(\w+)="([^"]*)"', data))

    def type_names(self):
        """The types as (namespace, local name)."""
        names = set()
        for qname in self.types:
            prefix, _, local = qname.partition(":")
            names.add((self.declared.get(prefix.encode(), b"").decode(), local))
        return names


def read_until(sockets, kept, until, what, timeout, quiet, details=lambda: ""):
    """Reads the messages that come to `sockets` ({socket: family}) into
    `kept` ((family, Message) each) until until(kept) holds, and then for
    `quiet` s more; an AssertionError naming `what` when it does not hold
    within `timeout` s. What is no WS-Discovery answer or announcement (a
    client's probe) is passed over."""
    deadline = time.monotonic() + timeout
    end = None
    while True:
        now = time.monotonic()
        if end is None and until(kept):
            end = now + quiet
        limit = end if end is not None else deadline
        if now >= limit:
            if end is None:
                raise AssertionError(f"no {what} within {timeout} s; got "
                                     f"{[(f, m.action, m.relates_to, m.endpoint) for f, m in kept]}\n{details()}")
            return
        ready, _, _ = select.select(list(sockets), [], [], limit - now)
        for sock in ready:
            data, sender = sock.recvfrom(65536)
            try:
                kept.append((sockets[sock], Message(data, sender)))
            except (ET.ParseError, AttributeError, TypeError, ValueError, IndexError):
                pass


class Client:
    """A probe client on the link: one IPv4 and one IPv6 socket on
    ephemeral ports, sending to the groups (or to an address) through the
    client's end of the veth pair and reading the unicast answers."""

    def __init__(self):
        self.index = socket.if_nametoindex(CLIENT_IF)
        self.v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.v4.bind((CLIENT_IP, 0))
        self.v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(CLIENT_IP))
        self.v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        self.v6.bind(("::", 0))
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, self.index)

    def close(self):
        self.v4.close()
        self.v6.close()

    def send(self, data, ipv6=False, to=None):
        if ipv6:
            self.v6.sendto(data, to or (GROUP6, PORT, 0, self.index))
        else:
            self.v4.sendto(data, to or (GROUP4, PORT))

    def answers(self, until, timeout=30, quiet=0.0):
        """The messages that come until `until(messages)` holds (within
        `timeout` s), and then for `quiet` s more."""
        kept = []
        read_until({self.v4: "IPv4", self.v6: "IPv6"}, kept, lambda k: until([m for _, m in k]), "answer",
                   timeout, quiet)
        return [m for _, m in kept]


class Listener:
    """A listener in both groups on the client's end, as a client that
    waits for Hello and Bye is: every message multicast on the link."""

    def __init__(self):
        index = socket.if_nametoindex(CLIENT_IF)
        self.v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.v4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.v4.bind(("", PORT))
        self.v4.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                           socket.inet_aton(GROUP4) + socket.inet_aton(CLIENT_IP))
        self.v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        self.v6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        self.v6.bind(("::", PORT))
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
                           socket.inet_pton(socket.AF_INET6, GROUP6) + struct.pack("@I", index))
        self.seen = []  # (family, Message)

    def close(self):
        self.v4.close()
        self.v6.close()

    def wait(self, what, check, timeout=STARTUP, quiet=0.0, details=lambda: ""):
        """Reads until check(seen) holds, then for `quiet` s more; the
        messages seen so far."""
        read_until({self.v4: "IPv4", self.v6: "IPv6"}, self.seen, check, what, timeout, quiet, details)
        return self.seen

    def of(self, endpoint, action):
        return [(family, m) for family, m in self.seen if m.endpoint == endpoint and m.action == action]


class Scanner:
    """`korval serve` in the scanners' namespace: its output, UUID and
    endpoint address once it has started."""

    def __init__(self, name, *args, port):
        self.name, self.port = name, port
        self.output_path = os.path.join(WORK, f"{name}.out")
        with open(self.output_path, "w") as out:
            self.process = subprocess.Popen(
                [IP, "netns", "exec", NETNS, KORVAL, "serve", "--listen", f"0.0.0.0:{port}", "--quiet",
                 "--time-limit", "220", *args], stdout=out, stderr=subprocess.STDOUT)
        text = wait_for(f"start of {name}", lambda: self.started(), STARTUP, self.output)
        found = re.search(r"serial number \S+, UUID (\S+)", text)
        if self.process.poll() is not None or not found:
            raise AssertionError(f"{name} did not start:\n{text}")
        self.uuid = found.group(1)
        self.endpoint = "urn:uuid:" + self.uuid

    def started(self):
        text = self.output()
        done = "WS-Discovery" in text or "not announced" in text or self.process.poll() is not None
        return text if done else None

    def output(self):
        return read(self.output_path)

    def stop(self):
        code = stop_process(self.process, 60)
        assert code == 0, f"{self.name}: exit status {code}\n{self.output()}"

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="korval-ws-discovery-")
    unittest.addModuleCleanup(shutil.rmtree, WORK, ignore_errors=True)
    namespaces.make_private_namespace(WORK)
    namespaces.link_to_another_host(NETNS, CLIENT_IF, SCANNER_IF)
    unittest.addModuleCleanup(subprocess.run, [IP, "netns", "delete", NETNS])
    subprocess.run([IP, "addr", "add", f"{CLIENT_IP}/24", "dev", CLIENT_IF], check=True)
    subprocess.run([IP, "netns", "exec", NETNS, IP, "addr", "add", f"{SCANNER_IP}/24", "dev", SCANNER_IF],
                   check=True)


CLIENT_HOST = []  # the client's bus and Avahi daemon, once started


def airscan_discovers(test, expected):
    """airscan-discover, run in the client's namespace, lists the scanners
    `expected` ({port: model}) as WSD devices at their /wsd addresses, each
    once and named by its model (WS-Discovery carries no name: sane-airscan
    takes the model the metadata gives), within a bound."""
    if not CLIENT_HOST:
        # A bus for airscan-discover, and an Avahi daemon on it, so that its
        # DNS-SD side (which finds nothing here) ends at once instead of
        # after its time-out.
        host = AvahiHost(os.path.join(WORK, "client-host"), "korval-client", CLIENT_IF)
        unittest.addModuleCleanup(host.stop)
        host.start()
        CLIENT_HOST.append(host)
    config = os.path.join(WORK, "sane.d")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "airscan.conf"), "w") as f:
        f.write("[options]\nws-discovery = full\n")
    env = dict(CLIENT_HOST[0].env, SANE_CONFIG_DIR=config)
    wanted = {f"http://{SCANNER_IP}:{port}/wsd": model for port, model in expected.items()}
    listed, last = [], ["", ""]

    def found():
        result = run_bounded(["airscan-discover", "-d"], env, 90, text=True)
        last[:] = [result.stdout[-3000:], result.stderr[-6000:]]
        listed[:] = re.findall(r"^\s*(.*?)\s*=\s*(\S+),\s*WSD\s*$", result.stdout, re.M)
        return set(wanted) <= {url for _, url in listed}
    wait_for("airscan-discover listing every scanner with WSD", found, 120,
             lambda: f"listed: {listed}\n--- airscan-discover -d:\n{last[0]}\n{last[1]}")
    test.assertEqual(sorted((url, name) for name, url in listed), sorted(wanted.items()), listed)


class ResponderTest(unittest.TestCase):
    """One scanner on 0.0.0.0 that admits the link."""
    PORT = 8091

    @classmethod
    def setUpClass(cls):
        cls.listener = Listener()
        cls.addClassCleanup(cls.listener.close)
        cls.scanner = Scanner("single", "--device", DS1, *ALLOW, port=cls.PORT)
        cls.addClassCleanup(cls.scanner.kill)
        cls.client = Client()
        cls.addClassCleanup(cls.client.close)
        endpoint = cls.scanner.endpoint
        # A Hello over each family.
        cls.listener.wait("Hello", lambda seen: {f for f, m in seen if m.endpoint == endpoint and
                                                 m.action == "Hello"} == {"IPv4", "IPv6"},
                          details=cls.scanner.output)
        cls.hello = cls.listener.of(endpoint, "Hello")[0][1]
        cls.xaddrs = [f"http://{SCANNER_IP}:{cls.PORT}/wsd"]

    def ask(self, data, ipv6=False, to=None):
        """The answers to `data` and to a marker probe sent after it, once
        the marker's is in and QUIET s have passed: (answers to data,
        every message)."""
        message_id = re.search(rb"<a:MessageID>([^<]*)<", data)
        self.client.send(data, ipv6, to)
        marker = new_id()
        self.client.send(probe(message_id=marker))
        got = self.client.answers(lambda ms: any(m.relates_to == marker for m in ms), quiet=QUIET)
        mine = [m for m in got if message_id and m.relates_to == message_id.group(1).decode()]
        return mine, got

    def check_target(self, message, action):
        self.assertEqual(message.action, action)
        self.assertEqual(message.endpoint, self.scanner.endpoint)
        self.assertEqual(message.type_names(), {(DEVPROF_NS, "Device"), (SCAN_NS, "ScanDeviceType")})
        self.assertEqual(message.xaddrs, self.xaddrs)
        self.assertEqual((message.instance, message.metadata_version), (self.hello.instance, self.hello.instance))

    def test_1_hello_names_the_scanner_and_its_address(self):
        self.check_target(self.hello, "Hello")
        self.assertEqual(self.hello.to, "urn:schemas-xmlsoap-org:ws:2005:04:discovery")
        self.assertLessEqual(abs(self.hello.instance - time.time()), 300)
        self.assertIn(f"WS-Discovery as {self.scanner.endpoint} on {SCANNER_IF}", self.scanner.output())

    def test_2_probes_it_matches_are_answered_once_each(self):
        cases = [("no types", probe(), False), ("a device", probe("dp:Device"), False),
                 ("a scanner", probe("sc:ScanDeviceType"), False),
                 ("both", probe("dp:Device sc:ScanDeviceType"), False),
                 ("another prefix", envelope("Probe", "<d:Probe><d:Types>x:ScanDeviceType</d:Types></d:Probe>",
                                             new_id(), f' xmlns:x="{SCAN_NS}"'), False),
                 ("over IPv6", probe("sc:ScanDeviceType"), True)]
        numbers = []
        for name, data, ipv6 in cases:
            with self.subTest(name):
                mine, _ = self.ask(data, ipv6)
                self.assertEqual(len(mine), 1, [m.action for m in mine])
                match = mine[0]
                self.check_target(match, "ProbeMatches")
                self.assertEqual(match.to, "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous")
                self.assertGreater(match.number, self.hello.number)
                # Unicast to the probe's own socket.
                self.assertEqual(match.sender[1], PORT)
                numbers.append(match.number)
        self.assertEqual(numbers, sorted(numbers))
        self.assertEqual(len(set(numbers)), len(numbers))

    def test_3_resolve_of_its_endpoint(self):
        for address in (self.scanner.endpoint, self.scanner.endpoint.upper().replace("URN:UUID:", "urn:uuid:")):
            with self.subTest(address):
                mine, _ = self.ask(resolve(address))
                self.assertEqual(len(mine), 1)
                self.check_target(mine[0], "ResolveMatches")

    def test_4_what_it_does_not_answer(self):
        repeated = new_id()
        cases = [("a printer", probe("pr:PrintDeviceType").replace(
                     b"<d:Probe>", b'<d:Probe xmlns:pr="http://schemas.microsoft.com/windows/2006/08/wdp/print">')),
                 ("a scope", probe("dp:Device", "ldap:///ou=scanners")),
                 ("an unknown type prefix", probe("zz:Device")),
                 ("another endpoint", resolve("urn:uuid:00000000-0000-0000-0000-000000000000"))]
        for name, data in cases:
            with self.subTest(name):
                mine, _ = self.ask(data)
                self.assertEqual(mine, [])
        with self.subTest("a unicast probe"):
            mine, _ = self.ask(probe(), to=(SCANNER_IP, PORT))
            self.assertEqual(mine, [])
        with self.subTest("a repeated MessageID"):
            for _ in range(3):
                self.client.send(probe(message_id=repeated))
            mine, _ = self.ask(probe(message_id=repeated))
            got = self.client.answers(lambda ms: True, quiet=QUIET)
            self.assertLessEqual(len(mine) + len([m for m in got if m.relates_to == repeated]), 1)

    def test_5_malformed_and_hostile_datagrams_are_ignored(self):
        good = probe(message_id="urn:uuid:hostile")
        bomb = (b'<?xml version="1.0"?><!DOCTYPE s [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>'
                + good.split(b"?>", 1)[1].replace(b"<d:Probe>", b"<d:Probe>&b;"))
        cases = [("empty", b""), ("not XML", b"\x00\xff" * 100), ("text", b"hello"),
                 ("cut short", good[: len(good) // 2]), ("one byte short", good[:-1]),
                 ("over the size limit", good.replace(b"<d:Probe>", b"<d:Probe><!--" + b"x" * 40000 + b"-->")),
                 ("a document type", bomb),
                 ("SOAP 1.1", good.replace(NS["s"].encode(), b"http://schemas.xmlsoap.org/soap/envelope/")),
                 ("no MessageID", re.sub(rb"<a:MessageID>[^<]*</a:MessageID>", b"", good)),
                 ("two bodies", good.replace(b"</s:Body>", b"</s:Body><s:Body/>")),
                 ("deep nesting", good.replace(b"<d:Probe>", b"<d:Probe>" + b"<x>" * 200 + b"</x>" * 200)),
                 ("mustUnderstand", good.replace(b"<s:Header>",
                                                 b'<s:Header><q:X xmlns:q="urn:q" s:mustUnderstand="true"/>')),
                 ("UTF-16", good.decode().replace('encoding="UTF-8"', 'encoding="UTF-16"').encode("utf-16")),
                 ("another device's ProbeMatches", good.replace(b"/Probe<", b"/ProbeMatches<")
                  .replace(b"<d:Probe>", b"<d:ProbeMatches>").replace(b"</d:Probe>", b"</d:ProbeMatches>"))]
        for name, data in cases:
            with self.subTest(name):
                self.assertLess(len(data), 65000)
                mine, _ = self.ask(data)
                self.assertEqual([m.relates_to for m in mine], [])
        self.assertIsNone(self.scanner.process.poll())

    def test_6_airscan_discover_lists_it_as_wsd(self):
        airscan_discovers(self, {self.PORT: "KORVAL DS-1"})

    def test_9_bye_at_stop(self):
        self.scanner.stop()
        self.listener.wait("Bye", lambda seen: {f for f, m in self.listener.of(self.scanner.endpoint, "Bye")}
                           == {"IPv4", "IPv6"}, details=self.scanner.output)
        bye = self.listener.of(self.scanner.endpoint, "Bye")[0][1]
        self.assertEqual(bye.instance, self.hello.instance)
        self.assertGreater(bye.number, self.hello.number)
        self.assertEqual(bye.xaddrs, [])


class SilentTest(unittest.TestCase):
    """--no-announce says nothing and answers nothing; a scanner whose
    --allow ranges leave the client out answers it nothing. A scanner that
    does answer bounds the wait."""

    def test_silent_scanners(self):
        listener = Listener()
        self.addCleanup(listener.close)
        client = Client()
        self.addCleanup(client.close)
        quiet = Scanner("no-announce", "--device", DS1, "--no-announce", *ALLOW, port=8095)
        self.addCleanup(quiet.kill)
        shut = Scanner("not-admitted", "--device", SF2, "--allow", "192.0.2.0/24", port=8096)
        self.addCleanup(shut.kill)
        loud = Scanner("announced", "--device", SF2, *ALLOW, port=8097)
        self.addCleanup(loud.kill)
        self.assertIn("not announced (--no-announce)", quiet.output())
        self.assertNotIn("WS-Discovery", quiet.output())
        listener.wait("Hello", lambda seen: listener.of(loud.endpoint, "Hello"), quiet=QUIET)
        self.assertEqual(listener.of(quiet.endpoint, "Hello"), [])
        marker = new_id()
        client.send(probe(message_id=marker))
        client.send(resolve(quiet.endpoint))
        client.send(resolve(shut.endpoint))
        got = client.answers(lambda ms: any(m.relates_to == marker for m in ms), quiet=QUIET)
        self.assertEqual({m.endpoint for m in got}, {loud.endpoint})
        for scanner in (quiet, shut, loud):
            scanner.stop()
        listener.wait("Bye", lambda seen: listener.of(loud.endpoint, "Bye"), quiet=QUIET)
        self.assertEqual(listener.of(quiet.endpoint, "Bye"), [])


class AddressLaterTest(unittest.TestCase):
    """An address the interface gets after the start is taken up within
    the responder's rescan (5 s): a Hello names it beside the first."""

    def test_a_new_address_is_greeted(self):
        listener = Listener()
        self.addCleanup(listener.close)
        scanner = Scanner("later", "--device", SF2, *ALLOW, port=8098)
        self.addCleanup(scanner.kill)
        first = [f"http://{SCANNER_IP}:8098/wsd"]
        listener.wait("Hello", lambda seen: any(m.xaddrs == first for _, m in listener.of(scanner.endpoint, "Hello")),
                      details=scanner.output)
        in_scanners = [IP, "netns", "exec", NETNS, IP, "addr"]
        subprocess.run([*in_scanners, "add", "10.77.1.1/24", "dev", SCANNER_IF], check=True)
        self.addCleanup(subprocess.run, [*in_scanners, "del", "10.77.1.1/24", "dev", SCANNER_IF])
        both = first + ["http://10.77.1.1:8098/wsd"]
        listener.wait("Hello with the new address", lambda seen: any(
            m.xaddrs == both for _, m in listener.of(scanner.endpoint, "Hello")), timeout=30, details=scanner.output)
        self.assertIn(f"WS-Discovery on {SCANNER_IF} ({' '.join(both)})", scanner.output())
        scanner.stop()


class ConfigTest(unittest.TestCase):
    """A `--config` server with three scanners: each process answers for
    its own scanner, and airscan-discover finds them all as WSD devices."""
    FRONT = 8100

    @classmethod
    def setUpClass(cls):
        cls.listener = Listener()
        cls.addClassCleanup(cls.listener.close)
        config = os.path.join(WORK, "serve.conf")
        with open(config, "w") as f:
            f.write("[server]\nallow = 10.77.0.0/24\nquiet\n")
            for index, device in enumerate((DS1, DS1, SF2)):
                f.write(f"[scanner s{index + 1}]\ndevice = {device}\nlisten = 0.0.0.0:{cls.FRONT + index + 1}\n")
        cls.output_path = os.path.join(WORK, "config.out")
        with open(cls.output_path, "w") as out:
            cls.process = subprocess.Popen(
                [IP, "netns", "exec", NETNS, KORVAL, "serve", "--config", config, "--listen",
                 f"0.0.0.0:{cls.FRONT}", "--time-limit", "220"], stdout=out, stderr=subprocess.STDOUT)
        cls.addClassCleanup(lambda: cls.process.poll() is None and (cls.process.kill(), cls.process.wait()))
        wait_for("three scanners answering WS-Discovery", lambda: read(cls.output_path).count("WS-Discovery as") >= 3
                 or cls.process.poll() is not None, STARTUP, lambda: read(cls.output_path))
        # A scanner prints its lines before the supervisor has its answer
        # that it is ready: until then the list names it without its UUID.
        def listing():
            with urllib.request.urlopen(f"http://{SCANNER_IP}:{cls.FRONT}/korval/scanners", timeout=30) as answer:
                cls.listed = json.loads(answer.read())
            return all(entry["uuid"] and entry["state"] != "starting" for entry in cls.listed)
        wait_for("three scanners listed as started", listing, STARTUP, lambda: f"listed: {cls.listed}")
        cls.endpoints = {"urn:uuid:" + entry["uuid"]: entry for entry in cls.listed}
        cls.listener.wait("three Hellos", lambda seen: set(cls.endpoints) <= {m.endpoint for _, m in seen
                                                                               if m.action == "Hello"},
                          details=lambda: f"listed: {cls.listed}\n{read(cls.output_path)}")

    def test_1_each_scanner_answers_for_itself(self):
        self.assertEqual(len(self.endpoints), 3)
        client = Client()
        self.addCleanup(client.close)
        marker = new_id()
        client.send(probe("sc:ScanDeviceType", message_id=marker))
        got = client.answers(lambda ms: len([m for m in ms if m.relates_to == marker]) >= 3, quiet=QUIET)
        answers = {m.endpoint: m for m in got if m.relates_to == marker}
        self.assertEqual(set(answers), set(self.endpoints))
        self.assertEqual(len([m for m in got if m.relates_to == marker]), 3)
        for endpoint, match in answers.items():
            port = self.endpoints[endpoint]["escl"].rsplit(":", 1)[1].split("/")[0]
            self.assertEqual(match.xaddrs, [f"http://{SCANNER_IP}:{port}/wsd"])

    def test_2_airscan_discover_lists_every_scanner_as_wsd(self):
        airscan_discovers(self, {int(entry["escl"].rsplit(":", 1)[1].split("/")[0]): entry["model"]
                                 for entry in self.listed})

    def test_9_bye_from_each_at_stop(self):
        code = stop_process(self.process, 60)
        self.assertEqual(code, 0, read(self.output_path))
        self.listener.wait("three Byes", lambda seen: set(self.endpoints) <= {m.endpoint for _, m in seen
                                                                              if m.action == "Bye"},
                           details=lambda: read(self.output_path))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    if os.environ.get(namespaces.INSIDE) != "1":
        namespaces.enter_namespaces(os.path.abspath(__file__))
    if os.getpid() != 1:
        sys.exit(f"ws_discovery_test: {namespaces.INSIDE} is set outside the test's own namespaces")
    KORVAL, DS1, SF2 = (os.path.abspath(arg) for arg in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
