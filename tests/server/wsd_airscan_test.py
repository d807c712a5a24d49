#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` driven through WS-Scan by a real WSD client: Debian's
sane-airscan backend through scanimage, with the server configured by its
WSD address on loopback (discovery off). Pages equal those the same server
gives over eSCL for the same settings (and `korval scan`'s); a stack of
documents comes out of the feeder page for page; duplex gives front and
back; a jam, an open cover, a busy or gone device and an empty feeder reach
scanimage as their SANE statuses; and scans interrupted while their page
streams or between the pages of a feeder batch end every time, the job
cancelled.

    wsd_airscan_test.py KORVAL_BINARY SHEETFED_DEVICE_IPM [--no-documents]

--no-documents (the ThreadSanitizer build) leaves out the stack of
documents: libvips, which reads them, runs a thread pool ThreadSanitizer
cannot see into, as for the documents tests, which are not run there.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from airscan_test import PLATEN, same_pixels  # noqa: E402
from hang_report import airscan_states, explain_hang, run_bounded  # noqa: E402
from serve_support import NS, Server, korval_scan  # noqa: E402

KORVAL = None
SHEETFED = None
DOCUMENTS = True
FEEDER_PAGES = 3
CONTROL = "/korval/control"
# sane-airscan's trace line once a RetrieveImage answer has begun.
PAGE_STREAMING = "got response headers (200)"


def write_config(folder, port):
    """A private SANE configuration in `folder` in which sane-airscan
    reaches the server both over WSD and over eSCL: the environment."""
    config = os.path.join(folder, "sane.d")
    os.makedirs(os.path.join(config, "trace"))
    with open(os.path.join(config, "dll.conf"), "w") as f:
        f.write("airscan\n")
    with open(os.path.join(config, "airscan.conf"), "w") as f:
        f.write("[options]\ndiscovery = disable\n\n[devices]\n"
                f'"KORVAL WSD" = http://127.0.0.1:{port}/wsd, WSD\n'
                f'"KORVAL eSCL" = http://127.0.0.1:{port}/eSCL, eSCL\n\n'
                f"[debug]\ntrace = {config}/trace\n")
    return dict(os.environ, SANE_CONFIG_DIR=config)


class Scanner:
    """A server and the scanimage that reaches it through sane-airscan."""

    def __init__(self, test, *options, time_limit=200):
        self.test = test
        self.folder = tempfile.mkdtemp(dir=test.work.name)
        self.server = Server(KORVAL, *options, time_limit=time_limit).__enter__()
        test.addCleanup(self.server.__exit__, None, None, None)
        self.env = write_config(self.folder, self.server.port)
        self.trace = os.path.join(self.env["SANE_CONFIG_DIR"], "trace")
        self.devices = None

    def device(self, protocol):
        """sane-airscan's name of the WSD or eSCL device, from scanimage -L."""
        if self.devices is None:
            listed = self.run("-L").stdout
            self.devices = {}
            for line in listed.splitlines():
                if "`airscan:" in line:
                    name = line.split("`", 1)[1].split("'", 1)[0]
                    self.devices["WSD" if name.endswith("KORVAL WSD") else "eSCL"] = name
        return self.devices[protocol]

    def run(self, *args, expect=0):
        result = run_bounded(["scanimage", *args], self.env, 90, others={"server": self.server.process.pid},
                             airscan_trace=self.trace, text=True)
        if expect is not None:
            self.test.assertEqual(result.returncode, expect, result.stderr[-2000:])
        return result

    def scan(self, protocol, *args, expect=0):
        return self.run("-d", self.device(protocol), *args, expect=expect)

    def batch(self, protocol, source, *args, expect=0):
        """A feeder batch: (result, the pages in order)."""
        folder = tempfile.mkdtemp(dir=self.folder)
        result = self.scan(protocol, "--source", source, "--format=png", f"--batch={folder}/page-%d.png", *args,
                           expect=expect)
        pages = sorted(os.listdir(folder), key=lambda name: int(name[5:-4]))
        return result, [os.path.join(folder, name) for name in pages]


class WsdAirscanTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="korval-wsd-airscan-")
        self.addCleanup(self.work.cleanup)

    def test_lists_the_device_over_wsd(self):
        scanner = Scanner(self, "--pages", str(FEEDER_PAGES))
        listed = scanner.run("-L").stdout
        self.assertIn("`airscan:w", listed)
        self.assertIn("is a WSD KORVAL WSD", listed)
        scanner.server.stop_and_check()

    def test_platen_pages_equal_escl_and_korval_scan(self):
        scanner = Scanner(self, "--pages", str(FEEDER_PAGES))
        for sane_mode, tool_mode, dpi in [("Color", "color", 75), ("Gray", "gray", 100)]:
            with self.subTest(mode=sane_mode, dpi=dpi):
                pictures = {}
                for protocol in ["WSD", "eSCL"]:
                    pictures[protocol] = os.path.join(scanner.folder, f"{protocol}-{sane_mode}.png")
                    scanner.scan(protocol, "--format=png", "--resolution", str(dpi), "--mode", sane_mode,
                                 "-o", pictures[protocol])
                    scanner.server.wait_idle()
                same_pixels(self, pictures["WSD"], pictures["eSCL"])
                expected = korval_scan(KORVAL, tempfile.mkdtemp(dir=self.work.name), 1, dpi, tool_mode, *PLATEN)
                same_pixels(self, pictures["WSD"], expected[0])
        scanner.server.stop_and_check()

    def test_a_stack_of_documents_comes_out_of_the_feeder_page_for_page(self):
        if not DOCUMENTS:
            self.skipTest("--no-documents: libvips' thread pool is not instrumented")
        stack = os.path.join(self.work.name, "stack")
        os.mkdir(stack)
        for number, colour in enumerate([(200, 30, 30), (30, 160, 30), (30, 30, 200)], start=1):
            page = Image.new("RGB", (850, 1100), "white")
            ImageDraw.Draw(page).rectangle([100 * number, 100, 100 * number + 300, 500], fill=colour)
            page.save(os.path.join(stack, f"page{number}.png"), dpi=(100, 100))
        # The stack is the feeder's: a server each, so both start full.
        pages = {}
        for protocol in ["WSD", "eSCL"]:
            scanner = Scanner(self, "--documents", stack)
            _, pages[protocol] = scanner.batch(protocol, "ADF", "--resolution", "100", "--mode", "Color")
            scanner.server.stop_and_check()
        self.assertEqual(len(pages["WSD"]), 3)
        for ours, theirs in zip(pages["WSD"], pages["eSCL"]):
            same_pixels(self, ours, theirs)
        # Each page is its own document page: they differ.
        with Image.open(pages["WSD"][0]) as first, Image.open(pages["WSD"][1]) as second:
            self.assertNotEqual(first.tobytes(), second.tobytes())

    def test_duplex_gives_front_and_back(self):
        # The sheet-fed model's duplex unit takes the feeder's whole sheet;
        # sane-airscan offers WSD duplex only then (its ADFBack must be as
        # large as its ADFFront).
        scanner = Scanner(self, "--device", SHEETFED, "--pages", "2")
        pages = {}
        for protocol in ["WSD", "eSCL"]:
            _, pages[protocol] = scanner.batch(protocol, "ADF Duplex", "--resolution", "150", "--mode", "Gray")
            scanner.server.wait_idle()
        self.assertEqual(len(pages["WSD"]), 4)
        for ours, theirs in zip(pages["WSD"], pages["eSCL"]):
            same_rows(self, ours, theirs)
        scanner.server.stop_and_check()

    def test_device_conditions_reach_scanimage(self):
        # (server options, control command before the scan, scanimage's
        # exit status and words, pages written)
        cases = [
            (["--fault", "jam@2"], None, 6, "Document feeder jammed", 1),
            (["--fault", "cover-open@1"], None, 8, "Scanner cover is open", 0),
            (["--fault", "busy:3"], None, 3, "Device busy", 0),
            (["--fault", "device-gone@2:1"], None, 9, "Error during device I/O", 1),
            ([], b"refill 0", 7, "Document feeder out of documents", 0),
        ]
        for options, command, status, words, count in cases:
            with self.subTest(options=options, command=command):
                scanner = Scanner(self, "--pages", str(FEEDER_PAGES), *options)
                if command is not None:
                    self.assertEqual(scanner.server.request("POST", CONTROL, command)[0], 200)
                result, pages = scanner.batch("WSD", "ADF", "--resolution", "100", "--mode", "Color", expect=status)
                self.assertIn(words, result.stderr)
                # A page missing says from whom: what scanimage printed, the
                # states sane-airscan went through and what the server did.
                self.assertEqual(len(pages), count, "scanimage: " + result.stderr[-1500:] +
                                 "\nsane-airscan's states: " + " ".join(airscan_states(scanner.trace)) +
                                 "\nserver log:\n" + scanner.server.log()[-3000:])
                scanner.server.stop_and_check()

    def test_interrupted_scans_end_and_leave_the_job_cancelled(self):
        # A paced scanner: a 600 dpi platen page and a 300 dpi legal sheet
        # take seconds, and each interrupt comes once sane-airscan's trace
        # shows the page's answer arriving, so that its CancelJob meets a
        # RetrieveImage in flight. Every scanimage must end, its job
        # Canceled, the next scan working. (A batch interrupted after its
        # first page has been read whole is not one: scanimage goes on with
        # the batch, and sane-airscan starts a new job for it.)
        scanner = Scanner(self, "--pages", str(FEEDER_PAGES), "--pacing", "12ppm@600")
        platen = ["--format=png", "--resolution", "600", "--mode", "Color"]
        feeder = ["--source", "ADF", "--format=png", "--resolution", "300", "--mode", "Color"]
        # Each at once and a moment into the page (which takes seconds).
        runs = [(args, lag) for args in [platen, feeder] for lag in [0, 0, 0.3, 1.0]]
        for number, (args, lag) in enumerate(runs):
            with self.subTest(run=number, args=args, lag=lag):
                self.interrupt(scanner, args, lag)
                root = scanner.server.wait_idle(timeout=30)
                newest = root.find("scan:Jobs/scan:JobInfo", NS)
                self.assertEqual(newest.find("pwg:JobState", NS).text, "Canceled")
        picture = os.path.join(scanner.folder, "after.png")
        scanner.scan("WSD", "--format=png", "--resolution", "75", "--mode", "Color", "-o", picture)
        with Image.open(picture) as page:
            self.assertEqual(page.size, (638, 877))
        scanner.server.stop_and_check()

    def interrupt(self, scanner, args, lag):
        """scanimage over WSD, interrupted with SIGINT `lag` seconds after
        its first page has begun to arrive; it must end within 30 s, with
        no page."""
        for name in os.listdir(scanner.trace):
            os.remove(os.path.join(scanner.trace, name))
        out = tempfile.mkdtemp(dir=scanner.folder)
        batch = ["--batch=" + os.path.join(out, "page-%d.png")] if "ADF" in args else ["-o", os.path.join(out, "page.png")]
        process = subprocess.Popen(["scanimage", "-d", scanner.device("WSD"), *args, *batch], env=scanner.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 60
        while not page_streaming(scanner.trace):
            self.assertLess(time.monotonic(), deadline, "the page never began to stream")
            self.assertIsNone(process.poll(), "scanimage ended before the page was interrupted")
            time.sleep(0.01)
        time.sleep(lag)  # where in the page the interrupt lands, not a wait for anything
        self.assertIsNone(process.poll(), "the page ended before it was interrupted")
        process.send_signal(signal.SIGINT)
        try:
            process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            explain_hang("scanimage after SIGINT (30 s)", {"command": process.pid, "server": scanner.server.process.pid},
                         airscan_trace=scanner.trace)
        self.assertNotEqual(process.returncode, 0, "the scan was not interrupted")
        self.assertEqual(os.listdir(out) if "ADF" in args else [], [])


def same_rows(test, ours, theirs):
    """The same pixels, but for the one line sane-airscan may add or drop
    at the foot of a page: it fits each page to the window it computed in
    the protocol's units (1/1000 inch for WSD, 1/300 for eSCL), whose
    rounding may differ by a line; the server's pages are the same."""
    a, b = Image.open(ours), Image.open(theirs)
    test.assertEqual(a.width, b.width, f"{ours} vs {theirs}")
    test.assertLessEqual(abs(a.height - b.height), 1, f"{ours} vs {theirs}")
    height = min(a.height, b.height)
    test.assertTrue(a.crop((0, 0, a.width, height)).tobytes() == b.crop((0, 0, b.width, height)).tobytes(),
                    f"{ours} and {theirs} differ")


def page_streaming(trace):
    """Whether sane-airscan's trace in the folder `trace` shows a
    RetrieveImage answer arriving (its headers after a LOAD request)."""
    for name in os.listdir(trace):
        if name.endswith(".log") and not name.endswith("-zeroconf.log"):
            with open(os.path.join(trace, name), errors="replace") as log:
                text = log.read()
            load = text.find("PROTO_OP_LOAD: submitting")
            if load >= 0 and PAGE_STREAMING in text[load:]:
                return True
    return False


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    SHEETFED = sys.argv.pop(1)
    if "--no-documents" in sys.argv:
        sys.argv.remove("--no-documents")
        DOCUMENTS = False
    unittest.main(verbosity=2)
