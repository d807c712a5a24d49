#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` stops cleanly on SIGTERM (what `systemctl stop` sends) and
SIGINT after it has scanned, whatever device it serves: the test page, the
user's documents, and SANE's test backend (test:0), which changes signal
dispositions once it has scanned, over HTTP and HTTPS. Each stop ends with
status 0, the summary line, and nothing left in the server's TMPDIR.

    stop_test.py KORVAL_BINARY
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from PIL import Image  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Server, make_certificate, settings_xml  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from hang_report import explain_hang  # noqa: E402

KORVAL = None
SCANS = 2
# Ten times what a stop takes, sanitized and on a loaded machine.
STOP_SECONDS = 30


class StopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="korval-stop-")
        folder = cls.work.name
        cls.certificate = make_certificate(folder)
        cls.document = os.path.join(folder, "letter.png")
        Image.new("RGB", (300, 300), (200, 30, 30)).save(cls.document)
        cls.sane_config = os.path.join(folder, "sane.d")
        os.mkdir(cls.sane_config)
        with open(os.path.join(cls.sane_config, "dll.conf"), "w") as f:
            f.write("test\n")
        # The test backend leaks its read buffers from a module unloaded by
        # the end: a sanitized server checks no leaks here.
        os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def serve(self, device, scheme):
        options = {"test page": [], "documents": ["--documents", self.document],
                   "SANE test:0": ["--sane-device", "test:0"]}[device]
        if scheme == "https":
            options += ["--tls-cert", self.certificate[0], "--tls-key", self.certificate[1]]
        saved = os.environ.get("SANE_CONFIG_DIR")
        os.environ["SANE_CONFIG_DIR"] = self.sane_config
        try:
            return Server(KORVAL, *options, scheme=scheme).__enter__()
        finally:
            if saved is None:
                del os.environ["SANE_CONFIG_DIR"]
            else:
                os.environ["SANE_CONFIG_DIR"] = saved

    def scan(self, server):
        status, headers, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(),
                                               {"Content-Type": "text/xml"})
        self.assertEqual(status, 201, body)
        job = headers["location"]
        job = job[job.index("/eSCL"):]
        try:
            status, _, page = server.next_document(job)
        except TimeoutError:
            # A page whose bytes stop for the read's whole time-out: the
            # server's stacks say whether SANE's test backend hung under it.
            explain_hang("a page that stopped coming", {"server": server.process.pid}, backend_host="server")
        self.assertEqual(status, 200, page[:200])
        self.assertEqual(page[:8], b"\x89PNG\r\n\x1a\n")
        server.wait_idle(30)

    def scans_then_stops(self, device, scheme, number):
        """Scans, then the signal: the server's output once it has stopped.
        A stop that does not come is explained by the server's stacks."""
        server = self.serve(device, scheme)
        try:
            for _ in range(SCANS):
                self.scan(server)
            server.process.send_signal(number)
            try:
                server.process.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                explain_hang(f"the stop of the server of {device} on {number.name}", {"server": server.process.pid},
                             backend_host="server")
            return server.stop_and_check()
        finally:
            server.__exit__(None, None, None)

    def test_a_signal_after_scans_stops_the_server_cleanly(self):
        for device in DEVICES:
            for scheme in ["http", "https"]:
                for number in [signal.SIGTERM, signal.SIGINT]:
                    with self.subTest(device=device, scheme=scheme, signal=number.name):
                        output = self.scans_then_stops(device, scheme, number)
                        self.assertIn("stopped; ", output)
                        self.assertIn(f"{SCANS} jobs, {SCANS} pages delivered", output)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    DEVICES = ["test page", "documents", "SANE test:0"]
    unittest.main()
