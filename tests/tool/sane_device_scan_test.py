#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval scan --sane-device test:0`: SANE's test backend read through the
store, compared byte for byte with scanimage reading test:0 itself, in every
mode (1-bit, 8-bit and 16-bit samples); the summary gives the size the
device delivered; frames the store cannot carry are refused with their
reason.

    sane_device_scan_test.py KORVAL_BINARY
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hang_report import once_more_after_a_third_party_hang, run_bounded  # noqa: E402
from pnm import read_pnm  # noqa: E402

KORVAL = None
PATTERN = "Color pattern"


def direct_scanimage(args, env):
    """scanimage reading the test backend itself, the reference picture.
    The test backend cancels its reader thread asynchronously, which now and
    then leaves scanimage itself hanging at exit (about one run in 150): such
    a run is tried once more (see tests/support/hang_report.py)."""
    command = ["scanimage", *args]
    result = once_more_after_a_third_party_hang(lambda: run_bounded(command, env, 20, backend_host="command"))
    if result.returncode != 0:
        raise subprocess.CalledProcessError(result.returncode, command, result.stdout, result.stderr)


class SaneDeviceScanTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="korval-sane-scan-")
        config = os.path.join(cls.work.name, "sane.d")
        os.mkdir(config)
        with open(os.path.join(config, "dll.conf"), "w") as f:
            f.write("test\n")
        cls.env = dict(os.environ, SANE_CONFIG_DIR=config)
        # The test backend leaks its read buffers when a frame is cancelled,
        # from a module unloaded by then: a sanitized korval checks no leaks here.
        cls.env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def korval(self, *args):
        def scan():
            out = tempfile.mkdtemp(dir=self.work.name)
            result = run_bounded([KORVAL, "scan", "--quiet", "--sane-device", "test:0", "--out", out, *args],
                                 self.env, 20, backend_host="command", text=True)
            return result, sorted(os.path.join(out, name) for name in os.listdir(out))
        return scan()

    def test_pages_equal_scanimage_of_the_device(self):
        # korval's mode -> the test backend's mode and depth. 16-bit colour
        # is left out: after such frames the test backend now and then hangs
        # its front end at exit, scanimage as much as korval (a reader thread
        # cancelled while it holds the C library's loader lock).
        cases = [("bw", "Gray", "1"), ("gray", "Gray", "8"), ("gray16", "Gray", "16"), ("color", "Color", "8")]
        for mode, sane_mode, depth in cases:
            with self.subTest(mode=mode):
                result, pages = self.korval("--sane-options", "test-picture=" + PATTERN, "--mode", mode, "--dpi",
                                            "100", "--size", "50.8x30", "--pages", "1", "--format", "pnm")
                self.assertEqual(result.returncode, 0, result.stderr)
                direct = os.path.join(self.work.name, f"direct-{mode}.pnm")
                direct_scanimage(["-d", "test:0", "--test-picture", PATTERN, "--mode", sane_mode, "--depth", depth,
                                  "--resolution", "100", "-x", "50.8", "-y", "30", "--format=pnm", "-o", direct],
                                 self.env)
                ours, theirs = read_pnm(pages[0]), read_pnm(direct)
                self.assertEqual(ours[:3], theirs[:3])
                self.assertTrue(ours[3] == theirs[3], f"{pages[0]} and {direct} differ")

    def test_the_default_area_is_the_devices_own(self):
        # The test backend's area is 200 x 200 mm, smaller than A4: without
        # --size the scan takes the source's whole area, from -l/-t when given.
        for extra, millimetres in [([], (200, 200)), (["-l", "50", "-t", "20"], (150, 180)),
                                   (["-x", "40"], (40, 200))]:
            with self.subTest(args=extra):
                result, pages = self.korval("--mode", "gray", "--dpi", "50", "--pages", "1", "--format", "pnm",
                                            *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                _, width, height, _, _ = read_pnm(pages[0])
                # The test backend rounds pixels its own way (down, at most one less).
                for got, mm in zip((width, height), millimetres):
                    self.assertLessEqual(abs(got - mm / 25.4 * 50), 1, (width, height))

    def test_feeder_ends_with_the_devices_stack(self):
        # The test backend's feeder holds 10 sheets.
        for asked, delivered in [(3, 3), (25, 10)]:
            with self.subTest(pages=asked):
                result, pages = self.korval("--source", "adf", "--mode", "gray", "--dpi", "50", "--size", "20x20",
                                            "--pages", str(asked), "--format", "pnm")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(pages), delivered)

    def test_summary_gives_the_size_the_device_delivered(self):
        # The test backend rounds 21 mm at 100 dpi down to 82 pixels where
        # the size asked for is 83: the summary must name the pages' size.
        for extra in [["--pages", "1"], ["--source", "adf", "--pages", "2"]]:
            with self.subTest(args=extra):
                result, pages = self.korval("--mode", "gray", "--dpi", "100", "--size", "21x21", "--format", "pnm",
                                            *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                sizes = {read_pnm(page)[1:3] for page in pages}
                self.assertEqual(len(sizes), 1)
                width, height = sizes.pop()
                self.assertIn(f"delivered; {width}x{height} pixels, gray", result.stdout)

    def test_frames_the_store_cannot_carry_are_refused_with_their_reason(self):
        cases = [("hand-scanner=yes", "gray", "unknown length"),
                 ("mode=Color,three-pass=yes", "color", "three frames"),
                 ("korval-no-such-option=1", "gray", "no active option"),
                 ("read-return-value=SANE_STATUS_JAMMED", "gray", "Document feeder jammed")]
        for options, mode, reason in cases:
            with self.subTest(options=options):
                result, pages = self.korval("--sane-options", options, "--mode", mode, "--dpi", "50", "--size",
                                            "20x20", "--pages", "1", "--format", "pnm")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(pages, [])

    def test_korvals_own_device_is_never_a_source(self):
        for name in ["korval", "korval:sim"]:
            with self.subTest(name=name):
                result = subprocess.run([KORVAL, "scan", "--sane-device", name, "--out", self.work.name], env=self.env,
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn("cannot take its pages from itself", result.stderr)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
