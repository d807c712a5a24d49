#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` driven by a real eSCL client: Debian's sane-airscan backend
through scanimage, with discovery off and the server listed by address, over
HTTP and again over HTTPS with a certificate the test makes.
Pictures are compared pixel for pixel with what `korval scan` writes for the
same settings.

    airscan_test.py KORVAL_BINARY
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pdf_readback  # noqa: E402
from hang_report import explain_hang, run_bounded  # noqa: E402
from serve_support import NS, Server, korval_scan, make_certificate  # noqa: E402

KORVAL = None
DEVICE = "airscan:e0:KORVAL DS-1"
# The device's platen in 1/300 inch (216 x 297 mm): scanimage asks for the
# whole area announced (2551 x 3508, rounded to the nearest unit), which the
# server cuts at the platen's 297 mm.
PLATEN = (2551, 297 / 25.4 * 300)
# The feeder's (216 x 356 mm, 4205 announced) and the duplex feeder's (216 x 297 mm).
FEEDER = (2551, 356 / 25.4 * 300)
DUPLEX = (2551, 297 / 25.4 * 300)
FEEDER_PAGES = 3


def same_pixels(test, ours, theirs):
    a, b = Image.open(ours), Image.open(theirs)
    test.assertEqual(a.size, b.size, f"{ours} vs {theirs}")
    test.assertEqual(a.mode, b.mode, f"{ours} vs {theirs}")
    test.assertTrue(a.tobytes() == b.tobytes(), f"{ours} and {theirs} differ")


class AirscanTest(unittest.TestCase):
    SCHEME = "http"

    @classmethod
    def server_options(cls, folder):
        return []

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="korval-airscan-")
        cls.server, cls.env = cls.start_server(cls.work.name)

    @classmethod
    def start_server(cls, folder, *extra):
        """A server with `extra` options and the environment in which
        scanimage reaches it through sane-airscan (configured in `folder`)."""
        server = Server(KORVAL, "--pages", str(FEEDER_PAGES), *cls.server_options(folder), *extra,
                        scheme=cls.SCHEME).__enter__()
        config = os.path.join(folder, "sane.d")
        os.makedirs(os.path.join(config, "trace"))
        with open(os.path.join(config, "dll.conf"), "w") as f:
            f.write("airscan\n")
        with open(os.path.join(config, "airscan.conf"), "w") as f:
            # [debug] trace: every request and answer, for a failing run
            # (see man sane-airscan, DEBUGGING), and what names sane-airscan's
            # hang in sane_close, should one come (tests/support/hang_report.py).
            f.write("[options]\ndiscovery = disable\n\n[devices]\n"
                    f'"KORVAL DS-1" = {cls.SCHEME}://127.0.0.1:{server.port}/eSCL, eSCL\n\n'
                    f"[debug]\ntrace = {config}/trace\n")
        return server, dict(os.environ, SANE_CONFIG_DIR=config)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.server.stop_and_check()
        finally:
            cls.work.cleanup()

    def scanimage(self, *args):
        """scanimage through sane-airscan, bounded; a hang fails with the
        stacks and, if it is one of sane-airscan's in sane_close, the order
        of answers that led there (tests/support/hang_report.py)."""
        result = run_bounded(["scanimage", *args], self.env, 90, others={"server": self.server.process.pid},
                             airscan_trace=os.path.join(self.env["SANE_CONFIG_DIR"], "trace"), text=True)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result

    def out(self, name):
        return os.path.join(self.work.name, name)

    def test_lists_the_device(self):
        result = self.scanimage("-L")
        self.assertIn(f"`{DEVICE}'", result.stdout)
        self.assertIn("KORVAL DS-1", result.stdout)

    def test_pages_equal_korval_scan_pixel_for_pixel(self):
        for sane_mode, tool_mode, dpi in [("Color", "color", 75), ("Gray", "gray", 100)]:
            with self.subTest(mode=sane_mode, dpi=dpi):
                picture = self.out(f"flatbed-{sane_mode}.png")
                self.scanimage("-d", DEVICE, "--format=png", "--resolution", str(dpi), "--mode", sane_mode,
                               "-o", picture)
                expected = korval_scan(KORVAL, tempfile.mkdtemp(dir=self.work.name), 1, dpi, tool_mode, *PLATEN)
                same_pixels(self, picture, expected[0])

    def test_scanimage_writes_pdf_of_the_served_pages(self):
        # sane-airscan 0.99 fetches pages in a format it decodes (PNG here,
        # although the server offers PDF); scanimage writes the PDF. The
        # server's own PDF is read back in pdf_test.py. (scanimage 1.2
        # writes gray pages into PDF as if they were colour, so colour here.)
        document = self.out("flatbed.pdf")
        self.scanimage("-d", DEVICE, "--format=pdf", "--resolution", "75", "--mode", "Color", "-o", document)
        expected = korval_scan(KORVAL, tempfile.mkdtemp(dir=self.work.name), 1, 75, "color", *PLATEN)
        sizes = pdf_readback.page_sizes(document)
        self.assertEqual(len(sizes), 1)
        with Image.open(expected[0]) as want:
            # scanimage rounds the page size to whole points.
            self.assertAlmostEqual(sizes[0][0], want.width * 72 / 75, delta=1)
            self.assertAlmostEqual(sizes[0][1], want.height * 72 / 75, delta=1)
            got = pdf_readback.decoded_images(document, 1)[0].convert("RGB")
            self.assertEqual(got.size, want.size)
            self.assertGreater(pdf_readback.psnr(got, want.convert("RGB")), 30)

    def test_feeder_batch_gives_exactly_the_page_count(self):
        # Simplex: one page a sheet; duplex: front then back of each sheet.
        for sane_source, tool_source, region, count in [("ADF", "adf", FEEDER, FEEDER_PAGES),
                                                        ("ADF Duplex", "duplex", DUPLEX, 2 * FEEDER_PAGES)]:
            with self.subTest(source=sane_source):
                folder = tempfile.mkdtemp(dir=self.work.name)
                self.scanimage("-d", DEVICE, "--source", sane_source, "--format=png", "--resolution", "100",
                               "--mode", "Color", f"--batch={folder}/page-%d.png")
                pages = sorted(os.listdir(folder), key=lambda name: int(name[5:-4]))
                self.assertEqual(pages, [f"page-{n}.png" for n in range(1, count + 1)])
                # Each page is its own page of the feeder, as korval scan numbers them.
                expected = korval_scan(KORVAL, tempfile.mkdtemp(dir=self.work.name), count, 100, "color", *region,
                                       source=tool_source)
                for name, reference in zip(pages, expected):
                    same_pixels(self, os.path.join(folder, name), reference)
                self.server.wait_idle()

    def test_interrupted_scan_leaves_the_server_idle_and_ready(self):
        # A paced scanner of this test's own takes 7 s for the 600 dpi
        # colour page, and the interrupt comes once sane-airscan's trace
        # shows the page arriving: it lands while the page streams, however
        # fast the machine, and never in sane-airscan's own window between
        # its ScanJobs request and the job's address (where its cancel is
        # delayed). The test goes on with that server.
        self.interrupt_a_streaming_page()
        root = self.server.wait_idle()
        newest = root.find("scan:Jobs/scan:JobInfo", NS)
        self.assertEqual(newest.find("pwg:JobState", NS).text, "Canceled")
        # The next scan works and gives the right picture.
        self.test_pages_equal_korval_scan_pixel_for_pixel()
        self.assertEqual(self.server.stop(), 0, self.server.output)
        self.assertEqual(self.server.temp_files(), [])

    def interrupt_a_streaming_page(self):
        """A 600 dpi scan on a paced server of its own, interrupted with
        SIGINT while its page streams; scanimage must end within 30 s."""
        folder = tempfile.mkdtemp(dir=self.work.name)
        self.server, self.env = self.start_server(folder, "--pacing", "12ppm@600")
        self.addCleanup(self.server.__exit__, None, None, None)
        trace = os.path.join(self.env["SANE_CONFIG_DIR"], "trace")
        process = subprocess.Popen(["scanimage", "-d", DEVICE, "--format=png", "--resolution", "600", "--mode",
                                    "Color", "-o", self.out("interrupted.png")], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 30
        while not page_streaming(trace):
            self.assertLess(time.monotonic(), deadline, "the page never began to stream")
            self.assertIsNone(process.poll(), "scanimage ended before the page was interrupted")
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        try:
            process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            explain_hang("scanimage after SIGINT (30 s)", {"command": process.pid, "server": self.server.process.pid},
                         airscan_trace=trace)
        self.assertNotEqual(process.returncode, 0, "the scan was not interrupted")


def page_streaming(trace):
    """Whether sane-airscan's trace in the folder `trace` shows a page's
    answer arriving (NextDocument's 200 headers)."""
    for name in os.listdir(trace):
        if name.endswith(".log") and not name.endswith("-zeroconf.log"):
            with open(os.path.join(trace, name), errors="replace") as log:
                if "NextDocument: got response headers (200)" in log.read():
                    return True
    return False


class AirscanHttpsTest(AirscanTest):
    """The same scans over HTTPS, which sane-airscan takes from the
    https:// device URL."""
    SCHEME = "https"

    @classmethod
    def server_options(cls, folder):
        cert, key = make_certificate(folder)
        return ["--tls-cert", cert, "--tls-key", key]


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
