#!/usr/bin/python3
"""End-to-end checks of `korval scan`: every output opens in Pillow with the
expected size and mode, the orientation mark sits where the orientation code
puts it, a cancel ends the run cleanly, and an unsupported resolution is
refused with the device's list.

    scan_demo_test.py KORVAL_BINARY
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

KORVAL = None

# Small pages keep the run short: 60 x 40 mm.
SMALL = ["--size", "60x40", "--dpi", "75"]


def scan_geometry(width_mm, height_mm, dpi):
    return round(width_mm / 25.4 * dpi), round(height_mm / 25.4 * dpi)


def mark_points(width, height):
    """Scan coordinates of the mark's two squares and of the place the small
    square would take after a transposition (which must stay white)."""
    shorter = min(width, height)
    margin = max(1, shorter // 20)
    mark = max(2, shorter // 8)
    small = mark // 2
    large_centre = (margin + mark // 2, margin + mark // 2)
    small_centre = (margin + mark + margin + small // 2, margin + small // 2)
    probe = (small_centre[1], small_centre[0])
    return large_centre, small_centre, probe


def place(code, x, y, stored_w, stored_h):
    """Column and row of scan pixel (x, y) in the picture of `code`."""
    return {
        0: (x, y),
        1: (stored_w - 1 - x, y),
        2: (x, stored_h - 1 - y),
        3: (stored_w - 1 - x, stored_h - 1 - y),
        4: (y, stored_h - 1 - x),
        5: (stored_w - 1 - y, stored_h - 1 - x),
        6: (stored_w - 1 - y, x),
        7: (y, x),
    }[code]


def run_scan(out_dir, *args):
    return subprocess.run([KORVAL, "scan", "--out", out_dir, "--quiet", *args],
                          capture_output=True, text=True, timeout=120)


class ScanDemoTest(unittest.TestCase):
    def check_pages(self, out_dir, pages, extension, mode, orientation, scan_w, scan_h, pil_modes):
        names = sorted(n for n in os.listdir(out_dir) if not n.startswith("."))
        self.assertEqual(names, ["page-%03d.%s" % (p, extension) for p in range(1, pages + 1)])
        transposed = orientation >= 4
        stored_w, stored_h = (scan_h, scan_w) if transposed else (scan_w, scan_h)
        large, small, probe = mark_points(scan_w, scan_h)
        for name in names:
            with Image.open(os.path.join(out_dir, name)) as image:
                self.assertIn(image.mode, pil_modes, name)
                self.assertEqual(image.size, (stored_w, stored_h), name)
                grey = image.convert("L")
                dark = lambda point: grey.getpixel(place(orientation, *point, stored_w, stored_h)) < 64
                self.assertTrue(dark(large), "%s: large mark square missing" % name)
                self.assertTrue(dark(small), "%s: small mark square missing" % name)
                self.assertFalse(dark(probe), "%s: the page is transposed" % name)

    def test_each_transfer_storage_and_several_orientations(self):
        scan_w, scan_h = scan_geometry(60, 40, 75)
        cases = [
            # transfer, storage, mode, orientation, extension, Pillow modes
            ("file", "memory", "color", 0, "bmp", ("RGB",)),
            ("file", "segments", "gray", 3, "bmp", ("L", "P")),
            ("dib", "memory", "color", 5, "bmp", ("RGB",)),
            ("dib", "memory", "bw", 6, "bmp", ("1", "P", "L")),
            ("memory", "memory", "color", 1, "ppm", ("RGB",)),
            ("memory", "segments", "gray", 4, "pgm", ("L",)),
            ("memory", "memory", "bw", 7, "pbm", ("1",)),
            ("file", "memory", "color", 2, "bmp", ("RGB",)),
        ]
        for transfer, storage, mode, orientation, extension, pil_modes in cases:
            with self.subTest(transfer=transfer, storage=storage, mode=mode, orientation=orientation):
                with tempfile.TemporaryDirectory() as out:
                    result = run_scan(out, *SMALL, "--pages", "2", "--transfer", transfer, "--storage", storage,
                                      "--mode", mode, "--orientation", str(orientation))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.check_pages(out, 2, extension, mode, orientation, scan_w, scan_h, pil_modes)

    def test_sixteen_bit_pages_delivered_from_memory(self):
        scan_w, scan_h = scan_geometry(60, 40, 75)
        for mode, extension, pil_modes in (("gray16", "pgm", ("I;16", "I;16B", "I")), ("color48", "ppm", ("RGB",))):
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as out:
                result = run_scan(out, *SMALL, "--pages", "1", "--transfer", "memory", "--mode", mode)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.check_pages(out, 1, extension, mode, 0, scan_w, scan_h, pil_modes)

    def test_core_tiff_holds_the_first_page(self):
        scan_w, scan_h = scan_geometry(60, 40, 75)
        with tempfile.TemporaryDirectory() as out:
            result = run_scan(out, *SMALL, "--pages", "2", "--core-tiff", "--mode", "color")
            self.assertEqual(result.returncode, 0, result.stderr)
            with Image.open(os.path.join(out, "core-page-001.tif")) as core, \
                    Image.open(os.path.join(out, "page-001.bmp")) as page:
                self.assertEqual(core.size, (scan_w, scan_h))
                self.assertEqual(list(core.convert("RGB").getdata()), list(page.convert("RGB").getdata()))

    def test_dib_transfer_from_segments_is_refused_before_scanning(self):
        with tempfile.TemporaryDirectory() as out:
            result = run_scan(out, *SMALL, "--transfer", "dib", "--storage", "segments")
            self.assertEqual(result.returncode, 2)
            self.assertIn("--storage memory", result.stderr)
            self.assertEqual(os.listdir(out), [])

    def test_unsupported_resolution_is_refused_with_the_device_list(self):
        with tempfile.TemporaryDirectory() as out:
            result = run_scan(out, "--dpi", "123")
            self.assertEqual(result.returncode, 1)
            self.assertIn("123", result.stderr)
            self.assertIn("75, 100, 150, 200, 300, 600, 1200", result.stderr)
            self.assertEqual(os.listdir(out), [])

    def test_cancel_while_scanning_ends_cleanly(self):
        with tempfile.TemporaryDirectory() as out:
            process = subprocess.Popen([KORVAL, "scan", "--out", out, "--pages", "400", "--dpi", "300",
                                        "--size", "a4", "--transfer", "memory", "--batch-lines", "8"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Wait until the first page has been delivered, then cancel.
            deadline = time.time() + 60
            while time.time() < deadline and not any(n.startswith("page-") for n in os.listdir(out)):
                time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            stdout, stderr = process.communicate(timeout=60)
            self.assertEqual(process.returncode, 130, stderr)
            self.assertIn("cancelled", stderr)
            names = os.listdir(out)
            self.assertFalse([n for n in names if n.startswith(".")], "partial files left: %s" % names)
            self.assertLess(len(names), 400)
            for name in names:
                with Image.open(os.path.join(out, name)) as image:
                    image.load()


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
