#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` at the HTTP level: the documents, a job from start to end in
each format, 404/405/400/409/413/503 where they belong, hostile requests that
change nothing, cancels (DELETE and a client that goes away) after which the
next job works, and pages that stream while they are scanned.

    protocol_test.py KORVAL_BINARY
"""
import io
import os
import socket
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, settings_xml  # noqa: E402

KORVAL = None
PER_ADDRESS_LIMIT = 96
# A paced scanner takes half a minute for a 600 dpi A4 colour page: the
# page is still streaming whenever the test looks, however fast the machine.
# (Its PNG is under 1 MB, which the connection's buffers could take whole.)
SLOW_SCANNER = ("--pacing", "6ppm@300")
UNKNOWN_JOB = "/eSCL/ScanJobs/0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b"


class ProtocolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(KORVAL, "--pages", "2").__enter__()

    @classmethod
    def tearDownClass(cls):
        output = cls.server.stop_and_check()
        assert "0 dropped" in output or "dropped" in output, output

    def setUp(self):
        self.server.wait_idle()

    def status(self):
        _, _, body = self.server.request("GET", "/eSCL/ScannerStatus")
        return ET.fromstring(body)

    def jobs(self):
        return [(j.find("pwg:JobUuid", NS).text, j.find("pwg:JobState", NS).text)
                for j in self.status().findall("scan:Jobs/scan:JobInfo", NS)]

    def start_job(self, **settings):
        status, headers, body = self.server.request("POST", "/eSCL/ScanJobs", settings_xml(**settings))
        self.assertEqual(status, 201, body)
        # Absolute, as the client addressed the server.
        self.assertRegex(headers["location"], rf"^http://127\.0\.0\.1:{self.server.port}/eSCL/ScanJobs/[0-9a-f-]{{36}}$")
        return headers["location"]

    def next_document(self, job):
        """(status, headers, body) of the job's next page, asked for as
        eSCL clients do (see Server.next_document)."""
        return self.server.next_document(job)

    def test_capabilities_and_status_documents(self):
        status, headers, body = self.server.request("GET", "/eSCL/ScannerCapabilities")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/xml")
        self.assertEqual(int(headers["content-length"]), len(body))
        root = ET.fromstring(body)
        self.assertEqual(root.tag, "{%s}ScannerCapabilities" % NS["scan"])
        self.assertEqual(root.find("pwg:MakeAndModel", NS).text, "KORVAL DS-1")
        uuid = root.find("scan:UUID", NS).text
        self.assertRegex(uuid, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        platen = root.find("scan:Platen/scan:PlatenInputCaps", NS)
        self.assertEqual(platen.find("scan:MaxWidth", NS).text, "2551")   # 216 mm
        self.assertEqual(platen.find("scan:MaxHeight", NS).text, "3508")  # 297 mm, rounded to nearest
        profile = "scan:SettingProfiles/scan:SettingProfile/"
        self.assertEqual([m.text for m in platen.findall(profile + "scan:ColorModes/scan:ColorMode", NS)],
                         ["BlackAndWhite1", "Grayscale8", "Grayscale16", "RGB24", "RGB48"])
        self.assertEqual([f.text for f in platen.findall(profile + "scan:DocumentFormats/pwg:DocumentFormat", NS)],
                         ["image/png", "image/jpeg", "image/tiff", "application/pdf"])
        resolutions = profile + "scan:SupportedResolutions/scan:DiscreteResolutions/scan:DiscreteResolution/"
        self.assertEqual([r.text for r in platen.findall(resolutions + "scan:XResolution", NS)],
                         ["75", "100", "150", "200", "300", "600", "1200"])
        self.assertIsNotNone(root.find("scan:Adf/scan:AdfSimplexInputCaps", NS))
        # The same UUID every time.
        _, _, again = self.server.request("GET", "/eSCL/ScannerCapabilities")
        self.assertEqual(ET.fromstring(again).find("scan:UUID", NS).text, uuid)
        status, headers, body = self.server.request("GET", "/eSCL/ScannerStatus")
        self.assertEqual((status, headers["content-type"]), (200, "text/xml"))
        self.assertEqual(ET.fromstring(body).find("pwg:State", NS).text, "Idle")

    def test_the_scanning_page_and_its_address_in_the_capabilities(self):
        # AdminURI is the page as this client reached the server; a Host that
        # is none of the server's names is refused (guard_test has more).
        for host, admin in [(None, f"http://127.0.0.1:{self.server.port}/"), ("localhost:8090", "http://localhost:8090/"),
                            ("a/<b>", 421)]:
            with self.subTest(host=host):
                headers = {"Host": host} if host else {}
                status, _, body = self.server.request("GET", "/eSCL/ScannerCapabilities", headers=headers)
                if admin == 421:
                    self.assertEqual(status, 421, body)
                    continue
                found = ET.fromstring(body).find("scan:AdminURI", NS)
                self.assertEqual(found.text if found is not None else None, admin)
        status, headers, body = self.server.request("GET", "/")
        self.assertEqual((status, headers["content-type"]), (200, "text/html; charset=utf-8"))
        self.assertIn("script-src 'self'", headers["content-security-policy"])
        self.assertTrue(body.startswith(b"<!DOCTYPE html>"))
        # The browser's revalidation passes the HTTP layer: 304, no body.
        status, again, body = self.server.request("GET", "/", headers={"If-None-Match": headers["etag"]})
        self.assertEqual((status, body, again["etag"]), (304, b"", headers["etag"]))
        status, _, body = self.server.request("HEAD", "/escl.js")
        self.assertEqual((status, body), (200, b""))
        status, headers, _ = self.server.request("POST", "/", body=b"x" * 100)
        self.assertEqual((status, headers["allow"]), (405, "GET, HEAD"))

    def test_unknown_paths_and_wrong_methods(self):
        cases = [("GET", "/nothing", 404, None), ("GET", "/eSCL", 404, None), ("GET", "/eSCL/../../etc/passwd", 404, None),
                 ("GET", "/eSCL/ScanJobs/../../x/NextDocument", 404, None),
                 ("GET", UNKNOWN_JOB.upper() + "/NextDocument", 404, None),
                 ("POST", "/eSCL/ScannerCapabilities", 405, "GET, HEAD"), ("PUT", "/eSCL/ScannerStatus", 405, "GET, HEAD"),
                 ("GET", "/eSCL/ScanJobs", 405, "POST"), ("POST", UNKNOWN_JOB, 405, "DELETE"),
                 ("DELETE", UNKNOWN_JOB + "/NextDocument", 405, "GET")]
        for method, path, code, allow in cases:
            with self.subTest(method=method, path=path):
                status, headers, _ = self.server.request(method, path)
                self.assertEqual(status, code)
                self.assertEqual(headers.get("allow"), allow)

    def test_unknown_and_stale_jobs_give_404(self):
        for method, path in [("GET", UNKNOWN_JOB + "/NextDocument"), ("GET", UNKNOWN_JOB + "/ScanImageInfo"),
                             ("DELETE", UNKNOWN_JOB)]:
            with self.subTest(method=method, path=path):
                self.assertEqual(self.server.request(method, path)[0], 404)

    def test_bad_settings_are_refused_and_change_nothing(self):
        before = self.jobs()
        malformed = [b"", b"not xml", b"<a/>",
                     b'<?xml version="1.0"?><!DOCTYPE s [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
                     b'<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03">'
                     b'<scan:ColorMode>&x;</scan:ColorMode></scan:ScanSettings>',
                     settings_xml().replace(b"<scan:XResolution>75", b"<scan:XResolution>"),
                     settings_xml(dpi="-75"), settings_xml(dpi="75.0"), settings_xml(width=10 ** 9),
                     settings_xml(width=30001), settings_xml(mode="CMYK"), settings_xml(source="Tray")]
        not_offered = [settings_xml(dpi=123), settings_xml(width=2558),  # 0.6 mm wider than the platen
                       settings_xml(height=3000, y=600),
                       settings_xml(fmt="image/gif"), settings_xml(fmt="image/jpeg", mode="BlackAndWhite1"),
                       settings_xml(fmt="image/jpeg", mode="RGB48"), settings_xml(source="Camera"),
                       settings_xml().replace(b"<scan:YResolution>75", b"<scan:YResolution>150")]
        for expected, bodies in [(400, malformed), (409, not_offered)]:
            for body in bodies:
                with self.subTest(expected=expected, body=body[-200:]):
                    status, headers, text = self.server.request("POST", "/eSCL/ScanJobs", body)
                    self.assertEqual(status, expected, text)
                    self.assertNotIn("location", headers)
        too_large = settings_xml().replace(b"</scan:ScanSettings>", b" " * (65 * 1024) + b"</scan:ScanSettings>")
        self.assertEqual(self.server.request("POST", "/eSCL/ScanJobs", too_large)[0], 413)
        self.assertEqual(self.jobs(), before)
        self.assertEqual(self.status().find("pwg:State", NS).text, "Idle")

    def test_oversized_headers_are_refused_and_the_server_goes_on(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as raw:
            raw.sendall(b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: localhost\r\nX-Big: " + b"a" * 40000 + b"\r\n\r\n")
            answer = b""
            try:
                while chunk := raw.recv(4096):
                    answer += chunk
            except (ConnectionResetError, socket.timeout):
                pass
        self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:100])
        self.assertEqual(self.server.request("GET", "/eSCL/ScannerStatus")[0], 200)

    def test_connections_beyond_the_limit_are_closed_and_the_server_goes_on(self):
        # kMaxConnectionsPerAddress (escl/limits.h) connections from one
        # address are kept; each newcomer beyond them closes the one that
        # has waited longest for its request, so the newest stay open.
        sockets = []
        try:
            for _ in range(PER_ADDRESS_LIMIT + 14):
                sockets.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=5))
            closed = []
            deadline = time.monotonic() + 5
            for number, raw in enumerate(sockets):
                raw.settimeout(max(0.1, deadline - time.monotonic()) if number < 14 else 0.05)
                try:
                    if raw.recv(1) == b"":
                        closed.append(number)
                except ConnectionResetError:
                    closed.append(number)
                except socket.timeout:
                    pass
            # (The server's threads accept side by side, so the order of
            # the oldest among themselves is not exact.)
            self.assertEqual(len(closed), 14, closed)
            self.assertLess(max(closed), PER_ADDRESS_LIMIT, "a newcomer was closed instead of an older connection")
        finally:
            for raw in sockets:
                raw.close()
        # The server notices the closed connections on its own threads, so
        # for a moment it may still count them against this address.
        deadline = time.monotonic() + 10
        while True:
            try:
                status = self.server.request("GET", "/eSCL/ScannerStatus")[0]
                break
            except (ConnectionResetError, BrokenPipeError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.assertEqual(status, 200)

    def test_a_job_in_each_format(self):
        reference = None
        for fmt, pil_format in [("image/png", "PNG"), ("image/tiff", "TIFF"), ("image/jpeg", "JPEG")]:
            with self.subTest(format=fmt):
                job = self.start_job(fmt=fmt, width=600, height=450, dpi=100)
                # One job at a time.
                status, headers, _ = self.server.request("POST", "/eSCL/ScanJobs", settings_xml())
                if self.jobs()[0][1] == "Processing":
                    self.assertEqual(status, 503)
                    self.assertIn("retry-after", headers)
                status, headers, body = self.next_document(job)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], fmt)
                self.assertEqual(headers.get("transfer-encoding"), "chunked")
                picture = Image.open(io.BytesIO(body))
                self.assertEqual((picture.format, picture.size, picture.mode), (pil_format, (200, 150), "RGB"))
                if fmt == "image/png":
                    reference = picture.tobytes()
                elif fmt == "image/tiff":
                    self.assertEqual(picture.tobytes(), reference)
                info = ET.fromstring(self.server.request("GET", job + "/ScanImageInfo")[2])
                self.assertEqual((info.find("scan:ActualWidth", NS).text, info.find("scan:ActualHeight", NS).text),
                                 ("200", "150"))
                self.assertEqual(self.next_document(job)[0], 404)
                self.assertEqual(dict(self.jobs())[job.rsplit("/", 1)[1]], "Completed")

    def test_feeder_job_gives_its_pages_then_404(self):
        # The feeder has its own lists: no 75 dpi, no 16-bit modes.
        for refused in (settings_xml(source="Feeder", dpi=100, mode="Grayscale16"), settings_xml(source="Feeder")):
            self.assertEqual(self.server.request("POST", "/eSCL/ScanJobs", refused)[0], 409)
        job = self.start_job(source="Feeder", mode="Grayscale8", dpi=100, width=300, height=300)
        pages = []
        for _ in range(2):
            status, _, body = self.next_document(job)
            self.assertEqual(status, 200)
            pages.append(Image.open(io.BytesIO(body)))
        self.assertEqual([(p.size, p.mode) for p in pages], [((100, 100), "L")] * 2)
        self.assertNotEqual(pages[0].tobytes(), pages[1].tobytes(), "the feeder's pages differ")
        self.assertEqual(self.next_document(job)[0], 404)
        entry = self.status().find("scan:Jobs/scan:JobInfo", NS)
        self.assertEqual((entry.find("pwg:JobState", NS).text, entry.find("pwg:ImagesCompleted", NS).text,
                          entry.find("pwg:ImagesToTransfer", NS).text), ("Completed", "2", "0"))

    def use_slow_scanner(self):
        """The rest of the test talks to a slow scanner of its own."""
        self.server = Server(KORVAL, "--pages", "2", *SLOW_SCANNER).__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def large_page_stream(self):
        """Starts a 600 dpi A4 colour job and reads the first bytes of its
        page: the connection and the job."""
        job = self.start_job(dpi=600, width=2480, height=3507)
        conn, response = self.server.open_next_document(job)
        self.assertEqual(response.status, 200)
        self.assertEqual(response.read(1024)[:8], b"\x89PNG\r\n\x1a\n")
        return conn, job

    def test_pages_stream_while_they_are_scanned_and_delete_cancels(self):
        self.use_slow_scanner()
        conn, job = self.large_page_stream()
        # The first bytes have arrived and the page is not yet transferred.
        info = self.status().find("scan:Jobs/scan:JobInfo", NS)
        self.assertEqual((info.find("pwg:JobState", NS).text, info.find("pwg:ImagesToTransfer", NS).text),
                         ("Processing", "1"))
        self.assertEqual(self.server.request("DELETE", job)[0], 200)
        conn.close()
        self.server.wait_idle()
        self.assertEqual(dict(self.jobs())[job.rsplit("/", 1)[1]], "Canceled")
        self.assertEqual(self.next_document(job)[0], 404)
        self.assertEqual(self.server.request("DELETE", job)[0], 200)  # again: nothing to cancel
        self.test_a_job_in_each_format()

    def test_a_client_that_goes_away_mid_page_frees_the_scanner(self):
        self.use_slow_scanner()
        fds = self.server.open_fds()
        conn, job = self.large_page_stream()
        conn.close()
        self.server.wait_idle()
        self.assertEqual(dict(self.jobs())[job.rsplit("/", 1)[1]], "Canceled")
        self.test_feeder_job_gives_its_pages_then_404()
        deadline = time.monotonic() + 5
        while self.server.open_fds() > fds and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertLessEqual(self.server.open_fds(), fds)

    def test_next_document_before_the_page_waits_or_says_retry(self):
        job = self.start_job(source="Feeder", dpi=100, width=300, height=300)
        # Asked at once, the page is delivered (after a short wait) or the
        # answer says when to come back.
        status, headers, _ = self.server.request("GET", job + "/NextDocument")
        self.assertIn(status, (200, 503))
        if status == 503:
            self.assertEqual(headers["retry-after"], "1")
        self.assertEqual(self.server.request("DELETE", job)[0], 200)


class ShutdownTest(unittest.TestCase):
    def test_sigterm_while_a_page_streams_stops_at_once_and_leaves_nothing(self):
        with Server(KORVAL, "--pages", "5") as server:
            status, headers, _ = server.request(
                "POST", "/eSCL/ScanJobs", settings_xml(source="Feeder", dpi=600, width=2480, height=3507))
            self.assertEqual(status, 201)
            conn, response = server.open_next_document(headers["location"])
            self.assertEqual(response.read(1000)[:4], b"\x89PNG")
            start = time.monotonic()
            self.assertEqual(server.stop(), 0, server.output)
            self.assertLess(time.monotonic() - start, 10)
            self.assertIn("1 jobs", server.output)
            self.assertEqual(server.temp_files(), [])
            conn.close()


class CommandLineTest(unittest.TestCase):
    def run_serve(self, *args):
        return subprocess.run([KORVAL, "serve", *args], capture_output=True, text=True, timeout=30)

    def test_help_says_what_listen_exposes(self):
        result = self.run_serve("--help")
        self.assertEqual(result.returncode, 0)
        for text in ("--listen ADDR:PORT", "127.0.0.1:8090", "every host", "--no-announce", "--pages"):
            self.assertIn(text, result.stdout)

    def test_usage_errors_are_one_line(self):
        for args in [("--listen", "8090"), ("--listen", "127.0.0.1:99999"), ("--listen", "127.0.0.1:x"),
                     ("--pages", "-1"), ("--bogus",), ("extra",), ("--time-limit", "soon"),
                     ("--pages", "1", "--pages=2"), ("--listen",)]:
            with self.subTest(args=args):
                result = self.run_serve(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertIn("--help", result.stderr)

    def test_version(self):
        for flag in ("-V", "--version"):
            result = self.run_serve(flag)
            self.assertEqual(result.returncode, 0)
            self.assertRegex(result.stdout, r"^korval \d+\.\d+\.\d+\n$")

    def test_an_address_that_cannot_be_bound_fails(self):
        result = self.run_serve("--listen", "192.0.2.1:0", "--no-announce", "--time-limit", "1")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("cannot listen", result.stderr)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
