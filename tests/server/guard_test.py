# SPDX-License-Identifier: MIT
"""korval serve for real clients and hostile networks: job addresses that
Python's requests follows, Host / Origin / Sec-Fetch-Site / content type
checks, the --allow forms, the control endpoint's gate, a slow-client flood
with a real client served beside it, and the strict values of a job's
settings. Runs in a private network namespace (unshare -rn) whose loopback
also carries 10.77.0.0/24, so that some clients come from addresses that
are not loopback; exit status 77 (skipped) where no namespace can be made."""
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import requests

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, make_certificate, path_of, settings_xml  # noqa: E402

KORVAL = None
# escl/limits.h
REQUEST_DEADLINE = 10
PER_ADDRESS_LIMIT = 96
CONNECTION_LIMIT = 512
# Addresses of the namespace's loopback beside 127.0.0.0/8.
OTHER_ADDRESSES = ["10.77.0.1", "10.77.0.2", "10.77.0.3", "10.77.0.130", "10.77.0.200"]
NAMESPACE_FLAG = "KORVAL_GUARD_TEST_NAMESPACE"


def enter_namespace():
    """Runs this file again inside a private user and network namespace,
    or (inside it) brings its loopback up with the other addresses."""
    if os.environ.get(NAMESPACE_FLAG) == "1":
        subprocess.run(["/usr/sbin/ip", "link", "set", "lo", "up"], check=True)
        for address in OTHER_ADDRESSES:
            subprocess.run(["/usr/sbin/ip", "addr", "add", address + "/32", "dev", "lo"], check=True)
        return
    probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: no private network namespace (unshare -rn):", probe.stderr.decode().strip())
        sys.exit(77)
    os.execvpe("unshare", ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
               dict(os.environ, **{NAMESPACE_FLAG: "1"}))


def raw_request(port, data, source="127.0.0.1", timeout=REQUEST_DEADLINE + 10, tls=None):
    """`data` on a fresh connection from `source`; everything the server
    sent until it closed."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
    if tls is not None:
        raw = tls.wrap_socket(raw, server_hostname="127.0.0.1")
    answer = b""
    with raw:
        raw.sendall(data)
        try:
            while chunk := raw.recv(65536):
                answer += chunk
        except (ConnectionResetError, ssl.SSLError, socket.timeout):
            pass
    return answer


def status_of(answer):
    line = answer.split(b"\r\n", 1)[0].split()
    return int(line[1]) if len(line) > 1 and line[1].isdigit() else 0


def body_of(answer):
    return answer.partition(b"\r\n\r\n")[2]


def insecure_tls():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class JobAddressTest(unittest.TestCase):
    def test_requests_follows_the_absolute_location_to_every_page(self):
        with Server(KORVAL, "--pages", "2") as server:
            for host in ["127.0.0.1", "localhost"]:
                with self.subTest(host=host):
                    base = f"http://{host}:{server.port}"
                    created = requests.post(base + "/eSCL/ScanJobs", data=settings_xml(source="Feeder", dpi=100),
                                            headers={"Content-Type": "text/xml"}, timeout=30)
                    self.assertEqual(created.status_code, 201, created.text)
                    job = created.headers["Location"]
                    self.assertRegex(job, "^" + base.replace(".", r"\.") + r"/eSCL/ScanJobs/[0-9a-f-]{36}$")
                    status = ET.fromstring(requests.get(base + "/eSCL/ScannerStatus", timeout=30).content)
                    self.assertIn(job, [uri.text for uri in status.findall("scan:Jobs/scan:JobInfo/pwg:JobUri", NS)])
                    for _ in range(2):
                        page = requests.get(job + "/NextDocument", timeout=60)
                        while page.status_code == 503:
                            time.sleep(float(page.headers.get("Retry-After", "1")))
                            page = requests.get(job + "/NextDocument", timeout=60)
                        self.assertEqual(page.status_code, 200, page.text)
                        self.assertEqual(page.content[:8], b"\x89PNG\r\n\x1a\n")
                    # The job's id in upper case is the same job.
                    head, _, uuid = job.rpartition("/")
                    info = requests.get(head + "/" + uuid.upper() + "/ScanImageInfo", timeout=30)
                    self.assertEqual(info.status_code, 200, info.text)
                    self.assertEqual(requests.get(job + "/NextDocument", timeout=30).status_code, 404)
                    server.wait_idle()
            server.stop_and_check()

    def test_an_http_1_0_client_without_host_gets_the_address_it_reached(self):
        with Server(KORVAL) as server:
            body = settings_xml(dpi=75)
            answer = raw_request(server.port, b"POST /eSCL/ScanJobs HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % len(body)
                                 + body)
            self.assertEqual(status_of(answer), 201, answer)
            location = [line for line in answer.split(b"\r\n") if line.lower().startswith(b"location:")][0]
            self.assertRegex(location.decode(), rf"^Location: http://127\.0\.0\.1:{server.port}/eSCL/ScanJobs/")
            self.assertEqual(server.request("DELETE", location.decode().split(" ", 1)[1])[0], 200)
            server.stop_and_check()


class HostTest(unittest.TestCase):
    def test_only_the_machines_names_are_answered(self):
        name = socket.gethostname().split(".")[0]
        with Server(KORVAL, "--host-name", "Scanner.Example", "--allow", "10.77.0.0/24", listen="0.0.0.0:0") as server:
            port = server.port
            cases = [(f"127.0.0.1:{port}", 200), ("localhost", 200), (f"LocalHost.:{port}", 200),
                     (f"{name}:{port}", 200), (f"{name}.local", 200), (f"{name.upper()}.LOCAL.:{port}", 200),
                     ("scanner.example", 200), (f"SCANNER.example.:{port}", 200), (f"[::1]:{port}", 200),
                     (f"10.77.0.1:{port}", 200), ("127.9.9.9", 200),
                     # A rebinding page names its own host; addresses of no interface.
                     (f"attacker.example:{port}", 421), (f"127.0.0.1.attacker.example:{port}", 421),
                     ("10.77.9.9", 421), ("[2001:db8::1]", 421), ("", 421), ("local host", 421),
                     (f"localhost:{port}:1", 421), ("[::1", 421)]
            for path in ["/eSCL/ScannerStatus", "/", "/korval/control"]:
                for host, expected in cases:
                    with self.subTest(path=path, host=host):
                        answer = raw_request(port, f"GET {path} HTTP/1.1\r\nHost: {host}\r\n"
                                                   "Connection: close\r\n\r\n".encode())
                        self.assertEqual(status_of(answer), expected, answer[:300])
                        if expected == 421:
                            self.assertIn(b"--host-name", body_of(answer))
            answer = raw_request(port, b"GET /eSCL/ScannerStatus HTTP/1.1\r\nConnection: close\r\n\r\n")
            self.assertEqual(status_of(answer), 400, answer)
            self.assertIn(b"Host", body_of(answer))
            answer = raw_request(port, b"GET /eSCL/ScannerStatus HTTP/1.0\r\n\r\n")
            self.assertEqual(status_of(answer), 200, answer)
            server.stop_and_check()

    def test_host_name_takes_names_only(self):
        for bad in ["", "a:80", "[::1]", "a b"]:
            with self.subTest(name=bad):
                result = subprocess.run([KORVAL, "serve", "--host-name", bad], capture_output=True, text=True,
                                        timeout=30)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("--host-name", result.stderr)


class OriginTest(unittest.TestCase):
    def test_pages_of_other_origins_change_nothing(self):
        with Server(KORVAL) as server:
            own = f"http://127.0.0.1:{server.port}"
            xml = {"Content-Type": "text/xml"}
            cases = [({}, 201), ({"Origin": own}, 201), ({"Origin": own.upper().replace("HTTP", "http")}, 201),
                     ({"Sec-Fetch-Site": "same-origin", "Origin": own}, 201), ({"Sec-Fetch-Site": "none"}, 201),
                     ({"Origin": "http://attacker.example"}, 403), ({"Origin": "null"}, 403),
                     ({"Origin": f"https://127.0.0.1:{server.port}"}, 403),
                     ({"Origin": f"http://127.0.0.1:{server.port + 1}"}, 403),
                     ({"Origin": f"http://localhost:{server.port}"}, 403),
                     ({"Sec-Fetch-Site": "cross-site"}, 403), ({"Sec-Fetch-Site": "same-site"}, 403),
                     ({"Sec-Fetch-Site": "cross-site", "Origin": own}, 403)]
            for headers, expected in cases:
                with self.subTest(headers=headers):
                    status, answer, text = server.request("POST", "/eSCL/ScanJobs", settings_xml(dpi=75),
                                                          dict(xml, **headers))
                    self.assertEqual(status, expected, text)
                    if status == 201:
                        self.assertEqual(server.request("DELETE", answer["location"])[0], 200)
                    else:
                        self.assertIn(b"another origin", text)
            # Reading is not changing; the control endpoint is guarded as well.
            self.assertEqual(server.request("GET", "/eSCL/ScannerStatus", None,
                                            {"Origin": "http://attacker.example"})[0], 200)
            status, _, text = server.request("POST", "/korval/control", b"cover-open",
                                             {"Origin": "http://attacker.example"})
            self.assertEqual(status, 403, text)
            self.assertIn(b"cover closed", server.request("GET", "/korval/control")[2])
            server.stop_and_check()

    def test_an_escl_body_is_xml(self):
        with Server(KORVAL) as server:
            cases = [("text/plain", 415), ("text/plain;charset=UTF-8", 415), ("application/x-www-form-urlencoded", 415),
                     ("multipart/form-data; boundary=x", 415), ("application/json", 415), ("text/xml", 201),
                     ("Text/XML; charset=utf-8", 201), ("application/xml", 201), ("application/scan+xml", 201),
                     (None, 201)]
            for content_type, expected in cases:
                with self.subTest(content_type=content_type):
                    headers = {} if content_type is None else {"Content-Type": content_type}
                    status, answer, text = server.request("POST", "/eSCL/ScanJobs", settings_xml(dpi=75), headers)
                    self.assertEqual(status, expected, text)
                    if status == 201:
                        self.assertEqual(server.request("DELETE", answer["location"])[0], 200)
            server.stop_and_check()


class AllowTest(unittest.TestCase):
    def test_allow_keeps_loopback_and_matches_mapped_forms(self):
        ranges = ["--allow", "10.77.0.2/32", "--allow", "::ffff:10.77.0.128/123"]
        probes = [("10.77.0.2", 200), ("10.77.0.3", 403), ("10.77.0.130", 200), ("10.77.0.200", 403),
                  ("127.0.0.1", 200), ("127.0.0.9", 200)]
        # (An IPv6 listener takes IPv6 clients only, so IPv4 clients never
        # come mapped; the filter's handling of them is a unit test's.)
        for listen in ["0.0.0.0:0"]:
            with Server(KORVAL, *ranges, listen=listen) as server:
                for source, expected in probes:
                    with self.subTest(listen=listen, source=source):
                        answer = raw_request(server.port, b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n"
                                                          b"Connection: close\r\n\r\n", source=source)
                        self.assertEqual(status_of(answer), expected, answer[:200])
                # 403 comes before the route, the method and the body.
                answer = raw_request(server.port, b"PUT /no/such HTTP/1.1\r\nHost: localhost\r\n"
                                                  b"Content-Length: 100000000\r\n\r\n", source="10.77.0.3")
                self.assertEqual(status_of(answer), 403, answer[:200])
                self.assertEqual(server.stop(), 0, server.output)
                self.assertRegex(server.log(), r"10\.77\.0\.3 PUT /no/such 403 ")
                server.stop_and_check()
        usage = subprocess.run([KORVAL, "serve", "--help"], capture_output=True, text=True, timeout=30).stdout
        self.assertIn("Loopback clients (127.0.0.0/8, ::1) are always served", usage)


class ControlTest(unittest.TestCase):
    def probe(self, server, source):
        return status_of(raw_request(server.port, b"GET /korval/control HTTP/1.1\r\nHost: localhost\r\n"
                                                  b"Connection: close\r\n\r\n", source=source))

    def test_the_control_endpoint_answers_loopback_unless_widened(self):
        allow = ["--allow", "10.77.0.0/24"]
        for extra, expected in [([], {"127.0.0.1": 200, "10.77.0.2": 403, "10.77.0.3": 403}),
                                (["--control-from", "10.77.0.2"], {"127.0.0.1": 200, "10.77.0.2": 200,
                                                                   "10.77.0.3": 403})]:
            with Server(KORVAL, *allow, *extra, listen="0.0.0.0:0") as server:
                for source, status in expected.items():
                    with self.subTest(extra=extra, source=source):
                        self.assertEqual(self.probe(server, source), status)
                # eSCL itself answers every admitted client.
                answer = raw_request(server.port, b"GET /eSCL/ScannerStatus HTTP/1.0\r\n\r\n", source="10.77.0.3")
                self.assertEqual(status_of(answer), 200)
                server.stop_and_check()


class FloodTest(unittest.TestCase):
    """Connections that send their heads a byte at a time hold every place;
    a real client is still served, well within the request deadline that
    would free the places by itself."""

    def drip(self, port, source, count, tls=False):
        held = []
        for _ in range(count):
            conn = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
            if not tls:
                conn.sendall(b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\nX-Drip: ")
            held.append(conn)
        return held

    def wait_until_accepted(self, port, timeout=10):
        """Waits until the server has taken every connection from its listen
        queue: a connection still queued in the kernel is not yet counted
        against any cap, so a real client sent before that may find room
        without the server closing anything. The queue's length is the
        listening socket's receive queue in /proc/net/tcp{,6}."""
        deadline = time.monotonic() + timeout
        while True:
            queued = 0
            for table in ("/proc/net/tcp", "/proc/net/tcp6"):
                try:
                    with open(table) as lines:
                        next(lines)
                        for line in lines:
                            fields = line.split()
                            local, state, queues = fields[1], fields[3], fields[4]
                            if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                                queued += int(queues.split(":")[1], 16)
                except FileNotFoundError:
                    pass
            if queued == 0:
                return
            self.assertLess(time.monotonic(), deadline, f"{queued} connections still queued after {timeout} s")
            time.sleep(0.05)

    def closed_by_server(self, held, timeout=10):
        """How many of `held` the server has closed, once it has closed one
        (or `timeout` seconds have passed): the newcomer may be answered a
        moment before the connection that made room for it is closed."""
        deadline = time.monotonic() + timeout
        while True:
            closed = 0
            for conn in held:
                conn.setblocking(False)
                try:
                    if conn.recv(1) == b"":
                        closed += 1
                except BlockingIOError:
                    pass
                except OSError:
                    closed += 1
            remaining = deadline - time.monotonic()
            if closed or remaining <= 0:
                return closed
            # Wait for any of them to turn readable (poll: no limit on the
            # descriptors' numbers).
            waiting = select.poll()
            for conn in held:
                waiting.register(conn, select.POLLIN)
            waiting.poll(min(remaining, 0.5) * 1000)

    def test_a_real_client_is_served_beside_a_flood(self):
        # One address holding its whole share, then six more holding the
        # rest of the places: the real client comes from the first or
        # from a seventh.
        plans = [("http", [("127.0.0.2", PER_ADDRESS_LIMIT)], "127.0.0.2"),
                 ("http", [("127.0.0.%d" % n, 90) for n in range(3, 9)] + [("127.0.0.2", PER_ADDRESS_LIMIT)],
                  "127.0.0.9"),
                 ("http", [("127.0.0.%d" % n, 90) for n in range(3, 9)] + [("127.0.0.2", PER_ADDRESS_LIMIT)],
                  "127.0.0.2"),
                 # Silent TLS connections wait at the door of the HTTPS
                 # listener, which holds 512 at most.
                 ("https", [("127.0.0.%d" % n, 90) for n in range(2, 8)], "127.0.0.2")]
        folder = tempfile.TemporaryDirectory(prefix="korval-guard-")
        cert, key = make_certificate(folder.name)
        for scheme, drippers, real_source in plans:
            tls = ["--tls-cert", cert, "--tls-key", key] if scheme == "https" else []
            with self.subTest(scheme=scheme, drippers=len(drippers), real=real_source), \
                    Server(KORVAL, *tls, scheme=scheme, time_limit=60) as server:
                start = time.monotonic()
                held = []
                try:
                    for source, count in drippers:
                        held += self.drip(server.port, source, count, tls=bool(tls))
                    self.wait_until_accepted(server.port)
                    answer = raw_request(server.port, b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n"
                                                      b"Connection: close\r\n\r\n", source=real_source, timeout=5,
                                         tls=insecure_tls() if tls else None)
                    elapsed = time.monotonic() - start
                    self.assertEqual(status_of(answer), 200, answer[:200])
                    self.assertLess(elapsed, REQUEST_DEADLINE - 2, "served only once the deadline freed places")
                    # Room was made by closing drippers, not by refusing.
                    self.assertGreaterEqual(self.closed_by_server(held), 1)
                finally:
                    for conn in held:
                        conn.close()
                server.stop_and_check()
        folder.cleanup()


class StrictTest(unittest.TestCase):
    HEAD = ('<scan:ScanSettings xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm" '
            'xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03">')

    def region(self, units="escl:ThreeHundredthsOfInches", width="300", prefix="pwg", extra=""):
        declare = ' xmlns:f="urn:elsewhere"' if prefix == "f" else ""
        return (f"<{prefix}:ScanRegions{declare}><{prefix}:ScanRegion>"
                f"<{prefix}:ContentRegionUnits>{units}</{prefix}:ContentRegionUnits>"
                f"<{prefix}:Width>{width}</{prefix}:Width><{prefix}:Height>300</{prefix}:Height>{extra}"
                f"</{prefix}:ScanRegion></{prefix}:ScanRegions>")

    def test_values_that_contradict_the_device_or_the_form_are_refused(self):
        head, tail = self.HEAD, "<scan:XResolution>75</scan:XResolution></scan:ScanSettings>"
        cases = [
            ("duplex on the platen", head + "<scan:Duplex>true</scan:Duplex>" + tail, 409, "Duplex is for the feeder"),
            ("word version", head + "<pwg:Version>abcdefgh</pwg:Version>" + tail, 400, "version"),
            ("nul after the root", head + tail + "\0", 400, "NUL"),
            ("bare units", head + self.region(units="ThreeHundredthsOfInches") + tail, 400, "ThreeHundredths"),
            ("foreign region", head + self.region(prefix="f") + tail, 400, "eSCL namespace"),
            ("spaces inside a width", head + self.region(width="3 00") + tail, 400, "decimal"),
            # Still taken: what real clients send.
            ("spaces around a width", head + self.region(width=" 300\n") + tail, 201, ""),
            ("duplex off on the platen", head + "<scan:Duplex>false</scan:Duplex>" + tail, 201, ""),
            ("vendor elements", head + self.region(extra='<v:Skew xmlns:v="urn:v">1</v:Skew>') +
             '<v:Multipick xmlns:v="urn:v">on</v:Multipick><scan:Intent>Photo</scan:Intent>' + tail, 201, ""),
            ("units with a bound prefix", head + self.region(units="scan:ThreeHundredthsOfInches") + tail, 201, "")]
        with Server(KORVAL) as server:
            for name, document, expected, reason in cases:
                with self.subTest(name):
                    status, headers, text = server.request("POST", "/eSCL/ScanJobs", document.encode(),
                                                           {"Content-Type": "text/xml"})
                    self.assertEqual(status, expected, text)
                    self.assertIn(reason.encode(), text)
                    if status == 201:
                        self.assertEqual(server.request("DELETE", headers["location"])[0], 200)
            server.stop_and_check()

    def test_head_answers_as_get_without_a_body(self):
        with Server(KORVAL) as server:
            for path in ["/eSCL/ScannerCapabilities", "/eSCL/ScannerStatus", "/eSCL/icon.png"]:
                with self.subTest(path=path):
                    got = server.request("GET", path)
                    conn = server.connection()
                    conn.request("HEAD", path)
                    response = conn.getresponse()
                    self.assertEqual(response.status, 200)
                    self.assertEqual(response.getheader("Content-Type"), got[1]["content-type"])
                    self.assertEqual(int(response.getheader("Content-Length")), len(got[2]))
                    self.assertEqual(response.read(), b"")
                    conn.close()
            # A HEAD would hand out a page: refused with the methods there are.
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", settings_xml(dpi=75))
            job = path_of(headers["location"])
            status, answer, _ = server.request("HEAD", job + "/NextDocument")
            self.assertEqual((status, answer.get("allow")), (405, "GET"))
            self.assertEqual(server.next_document(job)[0], 200)
            server.stop_and_check()

    def test_a_body_shorter_than_its_length_gets_408_at_the_deadline(self):
        with Server(KORVAL) as server:
            start = time.monotonic()
            answer = raw_request(server.port, b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\n"
                                              b"Content-Type: text/xml\r\nContent-Length: 500\r\n\r\n<scan:")
            elapsed = time.monotonic() - start
            self.assertEqual(status_of(answer), 408, answer)
            self.assertGreater(elapsed, REQUEST_DEADLINE - 1)
            self.assertEqual(server.stop(), 0, server.output)
            self.assertRegex(server.log(), r"127\.0\.0\.1 POST /eSCL/ScanJobs 0 ")
            server.stop_and_check()

    @unittest.expectedFailure
    def test_a_body_shorter_than_its_length_gets_408_over_tls(self):
        # libmicrohttpd 0.9.75 queues a reply only from the request handler,
        # which it does not call while it waits for body bytes; the server's
        # deadline can write a 408 to a plain socket itself, but over TLS the
        # bytes would have to pass the library's TLS session, so the
        # connection just ends.
        with tempfile.TemporaryDirectory(prefix="korval-guard-") as folder:
            cert, key = make_certificate(folder)
            with Server(KORVAL, "--tls-cert", cert, "--tls-key", key, scheme="https") as server:
                answer = raw_request(server.port, b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\n"
                                                  b"Content-Length: 500\r\n\r\n<scan:", tls=insecure_tls())
                server.stop_and_check()
                self.assertEqual(status_of(answer), 408, answer)

    def test_plain_http_to_the_tls_port_is_told_to_use_https(self):
        with tempfile.TemporaryDirectory(prefix="korval-guard-") as folder:
            cert, key = make_certificate(folder)
            with Server(KORVAL, "--tls-cert", cert, "--tls-key", key, "--allow", "10.77.0.2",
                        scheme="https", listen="0.0.0.0:0") as server:
                for source, expected, words in [("127.0.0.1", 400, b"use https://"), ("10.77.0.2", 400, b"use https://"),
                                                ("10.77.0.3", 403, b"may not use")]:
                    with self.subTest(source=source):
                        answer = raw_request(server.port, b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n"
                                                          b"X-Rest: " + b"x" * 4000 + b"\r\n\r\n", source=source,
                                             timeout=10)
                        self.assertEqual(status_of(answer), expected, answer)
                        self.assertIn(words, body_of(answer))
                # TLS clients are served as before, beside them.
                self.assertEqual(server.request("GET", "/eSCL/ScannerStatus")[0], 200)
                self.assertEqual(server.stop(), 0, server.output)
                self.assertRegex(server.log(), r"127\.0\.0\.1 GET /eSCL/ScannerStatus 400 ")
                server.stop_and_check()


if __name__ == "__main__":
    enter_namespace()
    KORVAL = sys.argv.pop(1)
    unittest.main()
