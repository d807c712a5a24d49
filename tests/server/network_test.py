#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` facing a network, on loopback addresses and free ports:
--allow (403 before anything else), --listen with names and IPv6, HTTPS with
a certificate made here, the request and job log, and the faults an attack
found: slow clients that drip bytes, encoded NULs in paths, endless and
oversized bodies, jobs nobody fetches, pages cut off by SIGTERM, and the
private folders of a server killed by SIGKILL. Every client is bounded in
time and requests.

    network_test.py KORVAL_BINARY
"""
import collections
import concurrent.futures
import http.client
import os
import random
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, make_certificate, path_of, settings_xml  # noqa: E402

KORVAL = None
SANITIZED = False  # a build with AddressSanitizer
# escl/limits.h
REQUEST_DEADLINE = 10
PER_ADDRESS_LIMIT = 96
SLOW_CLIENTS = 200
# The request storm's clients at a time, well under the per-address limit.
STORM_CLIENTS = 16
# The drippers come from other loopback addresses than the real client (all
# of 127.0.0.0/8 reaches the loopback interface), each under the per-address
# limit.
DRIP_ADDRESSES = ["127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"]


def holds_a_final_answer(answer):
    """Whether `answer` holds a whole final response (after any 1xx ones),
    framed by its Content-Length."""
    while True:
        head, blank, rest = answer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        match = re.match(r"HTTP/1\.[01] (\d{3}) ", lines[0])
        if not blank or match is None:
            return False
        if not match.group(1).startswith("1"):
            break
        answer = rest
    headers = dict(line.lower().split(": ", 1) for line in lines[1:] if ": " in line)
    return "content-length" in headers and len(rest) >= int(headers["content-length"])


def raw_exchange(port, data, source="127.0.0.1", timeout=5, keep_sending=None):
    """Sends `data` on a fresh connection (then `keep_sending` bytes in
    pieces while the server reads), and returns everything the server sent
    until it closed or its final answer was whole (a connection kept alive
    is not waited out): (answer, bytes sent)."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
    sent = 0
    answer = b""
    try:
        raw.sendall(data)
        sent += len(data)
        if keep_sending:
            piece = b"x" * 65536
            try:
                while sent < keep_sending:
                    raw.sendall(piece)
                    sent += len(piece)
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                pass
        while not holds_a_final_answer(answer) and (chunk := raw.recv(65536)):
            answer += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    finally:
        raw.close()
    return answer, sent


def status_line(answer):
    return answer.split(b"\r\n", 1)[0].decode("latin-1")


def exchange_until_closed(port, pieces, timeout=5, tls=None):
    """Sends each of `pieces` on one connection (through the SSLContext
    `tls` if given), reading the answer to each before the next (a
    keep-alive client), then reads until the server closes: (everything
    received, whether the server closed)."""
    answer = b""
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    if tls is not None:
        raw = tls.wrap_socket(raw, server_hostname="127.0.0.1")
    with raw:
        for number, piece in enumerate(pieces):
            raw.sendall(piece)
            if number + 1 < len(pieces):
                while len(split_responses(answer, complete_only=True)) < number + 1:
                    chunk = raw.recv(65536)
                    if not chunk:
                        return answer, True
                    answer += chunk
        try:
            while chunk := raw.recv(65536):
                answer += chunk
        except socket.timeout:
            return answer, False
        except (ConnectionResetError, ssl.SSLEOFError):
            pass
    return answer, True


def split_responses(answer, complete_only=False):
    """The responses in `answer`, each (status, lower-case headers, body),
    framed by their Content-Length. Anything that is not a whole response
    fails, unless `complete_only` (then the whole ones so far)."""
    responses = []
    while answer:
        head, blank, rest = answer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        match = re.fullmatch(r"HTTP/1\.[01] (\d{3}) .*", lines[0])
        headers = dict(line.lower().split(": ", 1) for line in lines[1:] if ": " in line)
        whole = bool(blank) and match is not None and "content-length" in headers
        if whole and len(rest) >= int(headers["content-length"]):
            length = int(headers["content-length"])
            responses.append((match.group(1), headers, rest[:length]))
            answer = rest[length:]
            continue
        if complete_only:
            break
        raise AssertionError(f"not a whole response after {len(responses)}: {answer[:300]!r}")
    return responses


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


class HostileRequestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(KORVAL, "--pages", "2").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop_and_check(check_leftovers=False)

    def test_raw_requests_get_one_clean_client_error(self):
        head = b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\n"
        cases = [
            ("encoded NUL after a route", b"GET /eSCL/ScannerStatus%00junk HTTP/1.1\r\nHost: localhost\r\n\r\n", "404"),
            ("encoded NUL ends a route", b"GET /eSCL/ScannerStatus%00 HTTP/1.1\r\nHost: localhost\r\n\r\n", "404"),
            ("anything after a route", b"GET /eSCL/ScannerStatus/junk HTTP/1.1\r\nHost: localhost\r\n\r\n", "404"),
            ("chunk line beyond 32 KiB", head + b"Transfer-Encoding: chunked\r\n\r\n" + b"0" * 40000 + b"1\r\n", "411"),
            ("chunk extension beyond 32 KiB",
             head + b"Transfer-Encoding: chunked\r\n\r\n1;" + b"a" * 40000 + b"\r\nx\r\n0\r\n\r\n", "411"),
            ("oversized body announced, 100-continue awaited",
             head + b"Content-Length: 100000000\r\nExpect: 100-continue\r\n\r\n", "413"),
            ("negative Content-Length", head + b"Content-Length: -5\r\n\r\n", "400"),
        ]
        for name, request, expected in cases:
            with self.subTest(name):
                answer, _ = raw_exchange(self.server.port, request)
                self.assertTrue(status_line(answer).startswith("HTTP/1.1 " + expected), answer[:300])
                self.assertNotIn(b"100 Continue", answer)
                self.assertNotIn(b"libmicrohttpd", answer)
        self.assertEqual(self.server.request("GET", "/eSCL/ScannerStatus")[0], 200)

    # Request bodies announced wrongly: (name, header lines, status, whether
    # libmicrohttpd refuses it itself before any code of ours runs).
    BAD_LENGTHS = [
        ("letters", b"Content-Length: abc\r\n", "400", True),
        ("negative", b"Content-Length: -5\r\n", "400", True),
        ("hexadecimal", b"Content-Length: 0x5\r\n", "400", True),
        ("plus sign", b"Content-Length: +5\r\n", "400", True),
        ("empty", b"Content-Length: \r\n", "400", True),
        ("a list", b"Content-Length: 5, 6\r\n", "400", True),
        ("beyond 64 bits", b"Content-Length: 99999999999999999999999\r\n", "413", True),
        ("two that differ", b"Content-Length: 5\r\nContent-Length: 6\r\n", "400", False),
        ("a number, then letters", b"Content-Length: 5\r\ncontent-length: abc\r\n", "400", False),
        ("letters, then a number", b"Content-Length: abc\r\nContent-Length: 5\r\n", "400", True),
        ("letters beside chunked", b"Transfer-Encoding: chunked\r\nContent-Length: abc\r\n", "400", False),
    ]
    STATUS_REQUEST = b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n\r\n"
    # Where the bad request comes: first, on a kept-alive connection after
    # an answered request, or pipelined behind one.
    PLACES = [("first", False, False), ("after a kept-alive request", True, False),
              ("pipelined behind a request", True, True)]

    def send_bad_length(self, headers, after_one, pipelined):
        bad = b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\n" + headers + b"\r\nhello"
        pieces = [bad] if not after_one else [self.STATUS_REQUEST + bad] if pipelined else [self.STATUS_REQUEST, bad]
        return exchange_until_closed(self.server.port, pieces)

    def test_a_bad_content_length_is_refused_and_the_connection_ends(self):
        for name, headers, expected, by_library in self.BAD_LENGTHS:
            for place, after_one, pipelined in self.PLACES:
                with self.subTest(name, place=place):
                    answer, closed = self.send_bad_length(headers, after_one, pipelined)
                    self.assertTrue(closed, answer[:300])
                    wanted = ["200", expected] if after_one else [expected]
                    statuses = re.findall(r"HTTP/1\.1 (\d{3}) ", answer.decode("latin-1"))
                    self.assertEqual(statuses[:len(wanted)], wanted)
                    self.assertIn(b"connection: close", answer.lower())
                    if not by_library:
                        responses = split_responses(answer)
                        self.assertEqual([status for status, _, _ in responses], wanted)
                        self.assertEqual(responses[-1][1]["connection"], "close")
        self.assertEqual(self.server.request("GET", "/eSCL/ScannerStatus")[0], 200)

    # libmicrohttpd 0.9.75 refuses these before any callback of ours and
    # writes the status line and headers of its 400 or 413 twice: the state
    # its header check sets is overwritten, so the reply is built again (1.0
    # checks that state). When this passes, the marker goes and the cases
    # join the strict checks above.
    @unittest.expectedFailure
    def test_a_length_the_library_refuses_gets_one_whole_reply(self):
        for name, headers, expected, by_library in self.BAD_LENGTHS:
            for place, after_one, pipelined in self.PLACES:
                if by_library:
                    answer, _ = self.send_bad_length(headers, after_one, pipelined)
                    statuses = [status for status, _, _ in split_responses(answer)]
                    self.assertEqual(statuses, ["200", expected] if after_one else [expected], name)

    def test_repeated_content_lengths_that_agree_are_taken(self):
        twice = b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nContent-Length: 0\r\n"
        answer, closed = exchange_until_closed(self.server.port,
                                               [twice + b"\r\n", twice + b"Connection: close\r\n\r\n"])
        self.assertTrue(closed)
        self.assertEqual([status for status, _, _ in split_responses(answer)], ["200", "200"])

    def test_an_endless_body_is_not_read_to_its_end(self):
        # 1 GB announced; the server answers 413 at once and closes, so the
        # client manages to push only what the socket buffers hold.
        start = time.monotonic()
        answer, sent = raw_exchange(self.server.port, b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\n"
                                    b"Content-Length: 1000000000\r\n\r\n", keep_sending=1000000000, timeout=10)
        self.assertTrue(status_line(answer).startswith("HTTP/1.1 413"), answer[:200])
        self.assertLess(sent, 64 * 1024 * 1024)
        self.assertLess(time.monotonic() - start, 10)

    def test_a_nul_in_a_job_path_cancels_nothing(self):
        status, headers, _ = self.server.request("POST", "/eSCL/ScanJobs", settings_xml(source="Feeder", dpi=100))
        self.assertEqual(status, 201)
        job = headers["location"]
        try:
            self.assertEqual(self.server.request("DELETE", job + "%00/anything")[0], 404)
            self.assertEqual(self.server.request("DELETE", job + "/anything")[0], 404)
            states = {j.find("pwg:JobUuid", NS).text: j.find("pwg:JobState", NS).text
                      for j in ET.fromstring(self.server.request("GET", "/eSCL/ScannerStatus")[2])
                      .findall("scan:Jobs/scan:JobInfo", NS)}
            self.assertEqual(states[job.rsplit("/", 1)[1]], "Processing")
        finally:
            self.assertEqual(self.server.request("DELETE", job)[0], 200)
        self.server.wait_idle()

    def test_documents_of_real_clients_start_jobs_and_unknown_elements_are_logged_once(self):
        vendor = settings_xml().replace(
            b"<pwg:Version>", b"<scan:MultipickDetection>true</scan:MultipickDetection>"
            b"<scan:AutoCrop>false</scan:AutoCrop><scan:Overscan>false</scan:Overscan><pwg:Version>")
        for _ in range(2):
            status, headers, body = self.server.request("POST", "/eSCL/ScanJobs", vendor)
            self.assertEqual(status, 201, body)
            self.assertEqual(self.server.request("DELETE", headers["location"])[0], 200)
            self.server.wait_idle()
        # A region larger than the platen that may be clipped.
        clipped = settings_xml(width=9000, height=9000).replace(
            b"<pwg:ScanRegions>", b'<pwg:ScanRegions pwg:MustHonor="false">')
        status, headers, body = self.server.request("POST", "/eSCL/ScanJobs", clipped)
        self.assertEqual(status, 201, body)
        self.assertEqual(self.server.request("DELETE", headers["location"])[0], 200)
        self.assertEqual(self.server.request("POST", "/eSCL/ScanJobs", settings_xml(width=9000, height=9000))[0],
                         409)
        self.server.wait_idle()
        log = self.server.log()
        for name in ("MultipickDetection", "AutoCrop", "Overscan"):
            self.assertEqual(log.count(f"element {name},"), 1, log)

    def test_the_log_has_a_line_per_request_and_per_job(self):
        status, headers, _ = self.server.request("POST", "/eSCL/ScanJobs", settings_xml(dpi=75))
        self.assertEqual(status, 201)
        page = self.server.next_document(headers["location"])[2]
        self.server.wait_idle()
        uuid = headers["location"].rsplit("/", 1)[1]
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ "
        # A request is logged once its answer has left, which may be after
        # the client has read it.
        self.server.wait_for_log(stamp + r"127\.0\.0\.1 POST /eSCL/ScanJobs 201 0 B [\d.]+ ms\n")
        log = self.server.wait_for_log(stamp + r"127\.0\.0\.1 GET " + re.escape(path_of(headers["location"])) +
                                       rf"/NextDocument 200 {len(page)} B [\d.]+ ms\n")
        self.assertRegex(log, stamp + f"job {uuid} started: 1 page of 75 x 75 px, 75 dpi color, image/png")
        self.assertRegex(log, stamp + f"job {uuid} Completed: 1 of 1 pages delivered")
        # A path with bytes that are no printable ASCII is logged harmlessly.
        raw_exchange(self.server.port, b"GET /eSCL/\x1b[31mX%0a HTTP/1.1\r\nHost: localhost\r\n\r\n")
        self.assertNotIn("\x1b", self.server.wait_for_log(r"GET /eSCL/\?\[31mX%0a \d{3} "))


class RequestStormTest(unittest.TestCase):
    """Mutated requests (bytes changed, inserted, cut, doubled; NULs,
    chunking, 100-continue and lengths spliced in) from a fixed seed, each on
    its own connection: every answer is a status line of a client error or a
    success, never the HTTP library's 500, and the server serves after."""
    REQUESTS = 500

    def test_mutated_requests_get_well_formed_answers(self):
        seeds = [b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n\r\n",
                 b"GET /eSCL/ScannerCapabilities HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
                 b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\nContent-Length: %d\r\n\r\n" % len(settings_xml())
                 + settings_xml(),
                 b"DELETE /eSCL/ScanJobs/0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b HTTP/1.1\r\nHost: localhost\r\n\r\n"]
        splices = [b"%00", b"\r\n", b"Content-Length: 5\r\n", b"Content-Length: x\r\n",
                   b"Transfer-Encoding: chunked\r\n", b"Expect: 100-continue\r\n", b":", b" HTTP/1.0"]
        rng = random.Random(24)
        requests = self.REQUESTS // 2 if SANITIZED else self.REQUESTS
        storm = []
        for _ in range(requests):
            data = bytearray(rng.choice(seeds))
            for _ in range(rng.randint(1, 4)):
                op, at = rng.randrange(5), rng.randrange(len(data) + 1)
                if op == 0 and data:
                    data[min(at, len(data) - 1)] = rng.randrange(256)
                elif op == 1:
                    data[at:at] = bytes([rng.randrange(256)]) * rng.choice([1, 2, 100, 5000])
                elif op == 2:
                    del data[at:at + rng.randint(1, 20)]
                elif op == 3:
                    data[at:at] = rng.choice(splices)
                else:
                    data.extend(bytes(data))
            storm.append(bytes(data))

        def exchange(data):
            """Everything the server sends until it closes; a request cut
            short (or a connection kept alive) waits for the client's
            time-out. (A connection its client half-closed after an answer
            kept alive stays open on the server until the request deadline;
            at the address's cap the newest connection evicts it, so the
            request after the storm is served.)"""
            with socket.create_connection(("127.0.0.1", server.port), timeout=1) as raw:
                answer = b""
                try:
                    raw.sendall(data)
                    raw.shutdown(socket.SHUT_WR)
                    while chunk := raw.recv(65536):
                        answer += chunk
                except (socket.timeout, OSError):
                    pass
                return answer

        seen = collections.Counter()
        with Server(KORVAL, "--pages", "1", "--job-timeout", "1", time_limit=200) as server:
            # The storm's clients at once, so the time-outs of the requests
            # cut short are waited out side by side.
            with concurrent.futures.ThreadPoolExecutor(max_workers=STORM_CLIENTS) as clients:
                for data, answer in zip(storm, clients.map(exchange, storm)):
                    for line in re.findall(rb"HTTP/1\.[01] (\d{3})", answer[:200]):
                        seen[int(line)] += 1
                    if answer:
                        self.assertRegex(answer[:12], rb"^HTTP/1\.[01] \d{3}", data[:200])
            print("storm:", dict(sorted(seen.items())))
            self.assertNotIn(500, seen)
            self.assertGreater(seen[400] + seen[404], requests / 4)
            self.assertEqual(server.request("GET", "/eSCL/ScannerStatus")[0], 200)
            self.assertEqual(server.stop(), 0, server.output)


class SlowClientTest(unittest.TestCase):
    def test_a_real_client_is_served_while_200_slow_ones_drip(self):
        with Server(KORVAL) as server:
            drippers = []
            stop = threading.Event()
            try:
                for i in range(SLOW_CLIENTS):
                    source = DRIP_ADDRESSES[i % len(DRIP_ADDRESSES)]
                    raw = socket.create_connection(("127.0.0.1", server.port), timeout=5, source_address=(source, 0))
                    raw.sendall(b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\nX-Slow: ")
                    drippers.append(raw)
                opened = time.monotonic()

                def drip():
                    while not stop.wait(0.5):
                        for raw in drippers:
                            try:
                                raw.send(b"a")
                            except OSError:
                                pass

                dripping = threading.Thread(target=drip)
                dripping.start()
                times = []
                for _ in range(5):
                    start = time.monotonic()
                    status = server.request("GET", "/eSCL/ScannerStatus")[0]
                    times.append(time.monotonic() - start)
                    self.assertEqual(status, 200)
                    time.sleep(0.2)
                print(f"slow clients: {len(drippers)} held; the real client served in "
                      f"{max(times) * 1000:.1f} ms at most ({min(times) * 1000:.1f} ms at least)")
                # Queued behind the slow ones it would wait for their
                # deadline; half of that leaves a loaded machine its time.
                self.assertLess(max(times), REQUEST_DEADLINE / 2)

                # However slowly they drip, their requests' deadline ends them.
                closed = 0
                for raw in drippers:
                    raw.settimeout(max(0.1, opened + REQUEST_DEADLINE + 5 - time.monotonic()))
                    try:
                        while raw.recv(4096):
                            pass
                        closed += 1
                    except ConnectionResetError:
                        closed += 1
                    except socket.timeout:
                        pass
                waited = time.monotonic() - opened
                print(f"slow clients: {closed} of {len(drippers)} closed by the request deadline after {waited:.1f} s")
                self.assertEqual(closed, len(drippers))
            finally:
                stop.set()
                for raw in drippers:
                    raw.close()
            self.assertEqual(server.stop(), 0, server.output)


class AccessTest(unittest.TestCase):
    def test_allow_admits_its_ranges_and_loopback_always(self):
        # Every loopback address is the machine itself: admitted whatever
        # --allow says (guard_test refuses addresses of other hosts, from
        # a network namespace of its own).
        with Server(KORVAL, "--allow", "127.0.0.2/32", "--allow", "192.0.2.0/24") as server:
            for source in ["127.0.0.2", "127.0.1.77", "127.0.0.1", "127.0.0.3"]:
                with self.subTest(source=source):
                    answer, _ = raw_exchange(server.port, b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n\r\n",
                                             source=source)
                    self.assertTrue(status_line(answer).startswith("HTTP/1.1 200"), answer[:200])
            self.assertEqual(server.stop(), 0, server.output)
            self.assertRegex(server.log(), r"127\.0\.0\.3 GET /eSCL/ScannerStatus 200 ")

    def test_listen_takes_names_and_ipv6(self):
        for listen, scheme_host in [("localhost:0", "127.0.0.1"), ("[::1]:0", "[::1]")]:
            with self.subTest(listen=listen), Server(KORVAL, listen=listen) as server:
                family = socket.AF_INET6 if "::" in scheme_host else socket.AF_INET
                conn = http.client.HTTPConnection(scheme_host.strip("[]"), server.port, timeout=10)
                conn.request("GET", "/eSCL/ScannerStatus")
                self.assertEqual(conn.getresponse().status, 200)
                self.assertEqual(conn.sock.family, family)
                conn.close()
                self.assertEqual(server.stop(), 0, server.output)

    def test_a_busy_port_is_reported_with_a_hint(self):
        with Server(KORVAL) as server:
            result = subprocess.run([KORVAL, "serve", "--listen", f"127.0.0.1:{server.port}", "--no-announce",
                                     "--time-limit", "1"], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 1)
            self.assertIn("Address already in use", result.stderr)
            self.assertIn("choose another port", result.stderr)
            self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)

    def test_usage_errors_of_the_network_options(self):
        for args in [("--allow", "10.0.0.1/33"), ("--allow", "10.0.0.1/8"), ("--allow", "nowhere"),
                     ("--tls-cert", "c.pem"), ("--tls-key", "k.pem"), ("--quiet", "--log", "x.log"),
                     ("--job-timeout", "0")]:
            with self.subTest(args=args):
                result = subprocess.run([KORVAL, "serve", *args], capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)


class TlsTest(unittest.TestCase):
    def test_https_serves_the_certificate_made_here(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, key = make_certificate(folder)
            with Server(KORVAL, "--tls-cert", cert, "--tls-key", key, scheme="https") as server:
                context = ssl.create_default_context(cafile=cert)
                conn = http.client.HTTPSConnection("127.0.0.1", server.port, timeout=10, context=context)
                conn.request("GET", "/eSCL/ScannerCapabilities")
                response = conn.getresponse()
                self.assertEqual(response.status, 200)
                self.assertIn(b"ScannerCapabilities", response.read())
                conn.close()
                # Framing faults are refused the same way inside TLS.
                answer, closed = exchange_until_closed(
                    server.port, [b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n"
                                  b"Content-Length: 6\r\n\r\nhello"], tls=context)
                self.assertTrue(closed)
                self.assertEqual([status for status, _, _ in split_responses(answer)], ["400"])
                # Plain HTTP on the HTTPS port gets no eSCL answer.
                answer, _ = raw_exchange(server.port, b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\n\r\n")
                self.assertNotIn(b"ScannerStatus", answer)
                self.assertEqual(server.stop(), 0, server.output)

    def test_a_key_that_is_no_key_fails_to_start(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, _ = make_certificate(folder)
            result = subprocess.run([KORVAL, "serve", "--listen", "127.0.0.1:0", "--no-announce", "--time-limit", "1",
                                     "--tls-cert", cert, "--tls-key", cert], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 1)
            self.assertIn("HTTPS", result.stderr)


class JobLifetimeTest(unittest.TestCase):
    def test_a_job_nobody_fetches_is_cancelled_on_time_and_its_pages_freed(self):
        with Server(KORVAL, "--pages", "3", "--job-timeout", "2") as server:
            server.wait_idle()
            base = rss_bytes(server.process.pid)
            # Three 300 dpi A4 colour pages, 26 MB each, which the scanner
            # holds (two ahead of the transfers) while nobody fetches.
            status, headers, _ = server.request(
                "POST", "/eSCL/ScanJobs", settings_xml(source="Feeder", dpi=300, width=2480, height=3507))
            self.assertEqual(status, 201)
            started = time.monotonic()
            peak = base
            while time.monotonic() - started < 1.8:
                peak = max(peak, rss_bytes(server.process.pid))
                time.sleep(0.05)
            root = server.wait_idle(timeout=10)
            cancelled_after = time.monotonic() - started
            after = rss_bytes(server.process.pid)
            state = {j.find("pwg:JobUuid", NS).text: j.find("pwg:JobState", NS).text
                     for j in root.findall("scan:Jobs/scan:JobInfo", NS)}
            self.assertEqual(state[headers["location"].rsplit("/", 1)[1]], "Canceled")
            self.assertGreater(cancelled_after, 1.9)
            self.assertLess(cancelled_after, 6)
            if not SANITIZED:  # AddressSanitizer keeps freed memory in quarantine
                self.assertGreater(peak - base, 40 * 1024 * 1024)
                self.assertLess(after - base, (peak - base) / 3, f"base {base}, peak {peak}, after {after}")
            self.assertEqual(server.stop(), 0, server.output)
            self.assertIn("no page fetched for 2 s", server.log())

    def test_a_page_cut_off_by_sigterm_counts_as_dropped(self):
        # Paced, the 600 dpi page takes half a minute: SIGTERM comes while
        # it streams (unpaced, its PNG of under 1 MB could be sent whole
        # into the connection's buffers first).
        with Server(KORVAL, "--pages", "2", "--pacing", "6ppm@300") as server:
            status, headers, _ = server.request(
                "POST", "/eSCL/ScanJobs", settings_xml(source="Feeder", dpi=600, width=2480, height=3507))
            self.assertEqual(status, 201)
            conn, response = server.open_next_document(headers["location"])
            self.assertEqual(response.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertEqual(server.stop(), 0, server.output)
            self.assertIn("0 pages delivered, 1 dropped", server.output)
            conn.close()

    def test_a_job_too_large_for_memory_spills_to_segment_files(self):
        with Server(KORVAL, "--pages", "3") as server:
            # 600 dpi colour, 8.5 x 14 inches (the feeder's whole area):
            # 128 MB a page, three above the memory bound.
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", settings_xml(
                source="Feeder", mode="RGB24", dpi=600, width=2550, height=4200))
            self.assertEqual(status, 201)
            # The library unlinks its segment files as it opens them: they
            # are seen among the server's open files, in its private folder.
            def segments():
                found = []
                for fd in os.listdir(f"/proc/{server.process.pid}/fd"):
                    try:
                        target = os.readlink(f"/proc/{server.process.pid}/fd/{fd}")
                    except OSError:
                        continue
                    if re.search(r"/korval-serve-\d+-[^/]+/", target):
                        found.append(target)
                return found
            deadline = time.monotonic() + 30
            while not segments() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(segments(), "no segment file in the private folder")
            self.assertEqual(server.request("DELETE", headers["location"])[0], 200)
            server.wait_idle()
            self.assertEqual(segments(), [])
            self.assertEqual(server.stop(), 0, server.output)
            self.assertIn("kept in segment files", server.log())


class KilledServerTest(unittest.TestCase):
    def test_the_next_start_removes_the_folders_of_killed_servers(self):
        with tempfile.TemporaryDirectory() as tmpdir:
            env = dict(os.environ, TMPDIR=tmpdir)
            # Someone else's folder of a live process stays.
            foreign = os.path.join(tmpdir, f"korval-serve-{os.getpid()}-abcdef")
            os.mkdir(foreign)
            command = [KORVAL, "serve", "--listen", "127.0.0.1:0", "--no-announce", "--quiet", "--time-limit", "60"]
            killed = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
            killed.stdout.readline()
            left = [name for name in os.listdir(tmpdir) if name.startswith(f"korval-serve-{killed.pid}-")]
            self.assertEqual(len(left), 1, os.listdir(tmpdir))
            device = [name for name in os.listdir(tmpdir) if name.startswith(f"korval-device-{killed.pid}-")]
            self.assertEqual(len(device), 1, os.listdir(tmpdir))
            with open(os.path.join(tmpdir, left[0], "segment-1"), "w") as f:
                f.write("page data")
            killed.send_signal(signal.SIGKILL)
            killed.wait()
            self.assertTrue(os.path.isdir(os.path.join(tmpdir, left[0])))
            following = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
            try:
                following.stdout.readline()
                names = os.listdir(tmpdir)
                self.assertNotIn(left[0], names)
                self.assertNotIn(device[0], names)
                self.assertIn(os.path.basename(foreign), names)
                self.assertEqual(len([n for n in names if n.startswith(f"korval-serve-{following.pid}-")]), 1)
            finally:
                following.send_signal(signal.SIGTERM)
                following.communicate(timeout=30)
            self.assertEqual(os.listdir(tmpdir), [os.path.basename(foreign)])


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    with open(KORVAL, "rb") as binary:
        SANITIZED = b"AddressSanitizer" in binary.read()
    unittest.main(verbosity=2)
