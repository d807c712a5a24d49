#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""End-to-end checks of `korval scan`: every output opens in Pillow with the
expected size and mode, the orientation mark sits where the orientation code
puts it, every --format is read back by Pillow and ImageMagick with the
pixels of the PNM rows (JPEG within a PSNR bound), a cancel ends the run
cleanly, and an unsupported resolution is refused with the device's list.

    scan_demo_test.py KORVAL_BINARY
"""
import os
import random
import resource
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "encoders"))
import image_readback  # noqa: E402
import pdf_readback  # noqa: E402
from pnm import read_pnm  # noqa: E402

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


def run_scan(out_dir, *args, temp_dir=None):
    env = dict(os.environ, TMPDIR=temp_dir) if temp_dir else None
    return subprocess.run([KORVAL, "scan", "--out", out_dir, "--quiet", *args],
                          capture_output=True, text=True, timeout=120, env=env)


def pnm_rows(path):
    """The rows of a binary PNM in the encoders' layout (see image_readback):
    width, height, bits, channels, rows."""
    magic, width, height, maxval, payload = read_pnm(path)
    rows = bytearray(payload)
    if magic == b"P4":
        return width, height, 1, 1, bytes(b ^ 0xFF for b in rows)  # PBM 1 = black
    channels = 3 if magic == b"P6" else 1
    bits = 16 if maxval > 255 else 8
    if bits == 16:
        rows[0::2], rows[1::2] = rows[1::2], rows[0::2]  # big-endian to little-endian
    return width, height, bits, channels, bytes(rows)


class ScanDemoTest(unittest.TestCase):
    def check_same_pixels(self, out_dir, extension, settings, dpi, min_psnr=None):
        """Every page in `out_dir` holds, read by Pillow and by ImageMagick,
        the pixels the same settings give as PNM rows."""
        with tempfile.TemporaryDirectory() as reference:
            result = run_scan(reference, *settings, "--transfer", "memory", "--format", "pnm")
            self.assertEqual(result.returncode, 0, result.stderr)
            for name in sorted(os.listdir(reference)):
                width, height, bits, channels, rows = pnm_rows(os.path.join(reference, name))
                path = os.path.join(out_dir, os.path.splitext(name)[0] + "." + extension)
                want = image_readback.expected_samples(rows, width, height, bits, channels)
                (got, eight_bit), problem = image_readback.pillow_samples(path, width, height, bits, channels, dpi)
                self.assertIsNone(problem, path)
                self.assertIsNone(image_readback.compare("Pillow", got, want, min_psnr, eight_bit), path)
                got, problem = image_readback.magick_samples(path, width, height, channels)
                self.assertIsNone(problem, path)
                self.assertIsNone(image_readback.compare("ImageMagick", got, want, min_psnr), path)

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
            # transfer, storage, mode, orientation, extension, Pillow modes[, --format, min PSNR]
            ("file", "memory", "color", 0, "bmp", ("RGB",)),
            ("file", "segments", "gray", 3, "bmp", ("L", "P")),
            ("dib", "memory", "color", 5, "bmp", ("RGB",)),
            ("dib", "memory", "bw", 6, "bmp", ("1", "P", "L")),
            ("memory", "memory", "color", 1, "ppm", ("RGB",)),
            ("memory", "segments", "gray", 4, "pgm", ("L",)),
            ("memory", "memory", "bw", 7, "pbm", ("1",)),
            ("file", "memory", "color", 2, "bmp", ("RGB",)),
            # Every format from every transfer; the pixels are compared too.
            ("file", "memory", "color", 0, "png", ("RGB",), "png"),
            ("file", "segments", "gray", 3, "tif", ("L",), "tiff"),
            ("file", "memory", "bw", 6, "pbm", ("1",), "pnm"),
            ("file", "memory", "color", 1, "jpg", ("RGB",), "jpeg", 26),
            ("file", "memory", "gray", 0, "bmp", ("L", "P"), "bmp"),
            ("dib", "memory", "color", 5, "tif", ("RGB",), "tiff"),
            ("dib", "memory", "bw", 2, "png", ("1",), "png"),
            ("dib", "memory", "gray", 4, "jpg", ("L",), "jpeg", 30),
            ("dib", "memory", "color", 7, "ppm", ("RGB",), "pnm"),
            ("memory", "memory", "color", 1, "png", ("RGB",), "png"),
            ("memory", "segments", "bw", 4, "tif", ("1",), "tiff"),
            ("memory", "memory", "color", 0, "jpg", ("RGB",), "jpeg", 26),
            ("memory", "memory", "bw", 3, "bmp", ("1", "P", "L"), "bmp"),
            ("memory", "memory", "gray", 0, "bmp", ("L", "P"), "bmp"),
        ]
        for transfer, storage, mode, orientation, extension, pil_modes, *chosen in cases:
            output_format, min_psnr = (chosen + [None, None])[:2]
            with self.subTest(transfer=transfer, storage=storage, mode=mode, orientation=orientation,
                              format=output_format):
                with tempfile.TemporaryDirectory() as out:
                    settings = [*SMALL, "--pages", "2", "--mode", mode, "--orientation", str(orientation)]
                    format_args = ["--format", output_format] if output_format else []
                    result = run_scan(out, *settings, "--transfer", transfer, "--storage", storage, *format_args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.check_pages(out, 2, extension, mode, orientation, scan_w, scan_h, pil_modes)
                    if output_format:
                        self.check_same_pixels(out, extension, settings, 75, min_psnr)

    def test_sixteen_bit_pages_delivered_from_memory(self):
        scan_w, scan_h = scan_geometry(60, 40, 75)
        sixteen = ("I;16", "I;16B", "I;16L", "I")
        cases = [
            # mode, extension, Pillow modes[, transfer, --format, orientation]
            ("gray16", "pgm", sixteen),
            ("color48", "ppm", ("RGB",)),
            # 16 bits kept in every format that carries them; PNG is the
            # default where the transfer's own format would be BMP.
            ("gray16", "png", sixteen, "file", None, 0),
            ("color48", "png", ("RGB",), "dib", None, 5),
            ("color48", "tif", ("RGB",), "file", "tiff", 2),
            ("gray16", "tif", sixteen, "dib", "tiff", 0),
            ("color48", "png", ("RGB",), "memory", "png", 1),
            ("gray16", "pgm", sixteen, "dib", "pnm", 6),
        ]
        for mode, extension, pil_modes, *chosen in cases:
            transfer, output_format, orientation = (chosen + ["memory", None, 0])[:3] if chosen else ("memory", None, 0)
            with self.subTest(mode=mode, transfer=transfer, format=output_format), \
                    tempfile.TemporaryDirectory() as out:
                settings = [*SMALL, "--pages", "1", "--mode", mode, "--orientation", str(orientation)]
                format_args = ["--format", output_format] if output_format else []
                result = run_scan(out, *settings, "--transfer", transfer, *format_args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.check_pages(out, 1, extension, mode, orientation, scan_w, scan_h, pil_modes)
                if chosen:
                    self.check_same_pixels(out, extension, settings, 75)

    def test_core_tiff_holds_the_first_page(self):
        scan_w, scan_h = scan_geometry(60, 40, 75)
        # The library's own TIFF writer (the core image) against the page as
        # the library saves it, and as the tool's TIFF encoder writes it.
        for output_format, page_name in ((None, "page-001.bmp"), ("tiff", "page-001.tif")):
            with self.subTest(format=output_format), tempfile.TemporaryDirectory() as out:
                format_args = ["--format", output_format] if output_format else []
                result = run_scan(out, *SMALL, "--pages", "2", "--core-tiff", "--mode", "color", *format_args)
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(os.path.join(out, "core-page-001.tif")) as core, \
                        Image.open(os.path.join(out, page_name)) as page:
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

    def check_pdf(self, path, settings, dpi, min_psnr, pages=None):
        """`path` is one PDF whose pages hold, read back by poppler, the
        pixels the same settings give as PNM rows (the first `pages`)."""
        sizes, embedded = pdf_readback.page_sizes(path), pdf_readback.images(path)
        with tempfile.TemporaryDirectory() as reference:
            result = run_scan(reference, *settings, "--transfer", "memory", "--format", "pnm")
            self.assertEqual(result.returncode, 0, result.stderr)
            names = sorted(os.listdir(reference))[:pages]
            self.assertEqual(len(sizes), len(names), path)
            for index, name in enumerate(names, 1):
                width, height, bits, channels, rows = pnm_rows(os.path.join(reference, name))
                want = pdf_readback.image_of_rows(rows, width, height, bits, channels)
                problem = pdf_readback.check_page(path, index, width, height, dpi, pdf_readback.kind_of(bits, channels),
                                                  want, min_psnr, sizes, embedded)
                self.assertIsNone(problem, path)

    def test_pdf_holds_every_page_from_every_transfer(self):
        cases = [
            # transfer, storage, mode, orientation, min PSNR (line art exact)
            ("file", "memory", "color", 0, 26),
            ("file", "segments", "bw", 6, 0),
            ("dib", "memory", "gray", 5, 30),
            ("dib", "memory", "bw", 2, 0),
            ("memory", "segments", "color", 3, 26),
            ("memory", "memory", "gray", 4, 30),
        ]
        for transfer, storage, mode, orientation, min_psnr in cases:
            with self.subTest(transfer=transfer, storage=storage, mode=mode), tempfile.TemporaryDirectory() as out:
                settings = [*SMALL, "--pages", "3", "--mode", mode, "--orientation", str(orientation)]
                result = run_scan(out, *settings, "--transfer", transfer, "--storage", storage, "--format", "pdf")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.listdir(out), ["scan.pdf"])
                self.assertIn(os.path.join(out, "scan.pdf"), result.stdout)
                self.check_pdf(os.path.join(out, "scan.pdf"), settings, 75, min_psnr)

    def test_cancelled_pdf_keeps_the_pages_delivered(self):
        with tempfile.TemporaryDirectory() as out:
            settings = ["--pages", "400", "--dpi", "150", "--size", "a5", "--mode", "gray"]
            # Paced, the 400 pages take 8 s or more: the signal
            # comes while they are scanned, however fast the machine.
            process = subprocess.Popen([KORVAL, "scan", "--out", out, *settings, "--transfer", "memory",
                                        "--format", "pdf", "--pacing", "1000ppm"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            deadline = time.time() + 60
            while time.time() < deadline and "delivered page 2" not in process.stderr.readline():
                pass
            process.send_signal(signal.SIGINT)
            stdout, stderr = process.communicate(timeout=60)
            self.assertEqual(process.returncode, 130, stderr)
            delivered = int(re.search(r"(\d+) page\(s\) delivered", stderr).group(1))
            self.assertGreaterEqual(delivered, 2)
            self.assertEqual(os.listdir(out), ["scan.pdf"])
            self.check_pdf(os.path.join(out, "scan.pdf"), settings[2:] + ["--pages", str(delivered)], 150, 30)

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


    def test_refusals_before_scanning_say_why_in_one_line(self):
        cases = [
            # arguments, exit status, words of the message
            (["--size", "legal"], 1, "does not fit the platen of 216.0 x 297.0 mm"),
            (["--size=300x200"], 1, "does not fit the platen of 216.0 x 297.0 mm"),
            (["--dpi", "123"], 1, "its platen resolutions are 75, 100, 150, 200, 300, 600, 1200"),
            (["--device", "/nonexistent/device.ipm"], 1, "cannot open /nonexistent/device.ipm: No such file"),
            (["--mode", "gray16", "--format", "bmp"], 2, "bmp cannot carry 16-bit samples; use --format png, tiff or pnm"),
            (["--mode=color48", "--transfer=dib", "--format=bmp"], 2, "bmp cannot carry 16-bit samples"),
            (["--mode", "bw", "--format", "jpeg"], 2, "jpeg holds 8-bit gray and color only"),
            (["--format", "gif"], 2, "unknown format 'gif' (bmp, pnm, tiff, png, jpeg, pdf)"),
            (["--jpeg-quality", "50"], 2, "--jpeg-quality applies to --format jpeg and pdf only"),
            (["--mode", "gray16", "--format", "pdf"], 2, "pdf holds black-and-white, 8-bit gray and color only"),
            (["--format", "jpeg", "--jpeg-quality=101"], 2, "--jpeg-quality takes 1..100"),
            (["--pages", "2", "--pages=3"], 2, "--pages is given more than once"),
            (["--pages=two"], 2, "--pages takes 1..10000"),
            (["--quiet=yes"], 2, "--quiet takes no value"),
            (["--dpi"], 2, "--dpi needs a value"),
            (["--frobnicate"], 2, "unknown option '--frobnicate'"),
            (["stray"], 2, "unexpected argument 'stray'"),
            (["--", "--pages"], 2, "unexpected argument '--pages'"),
        ]
        for arguments, status, words in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as out, \
                    tempfile.TemporaryDirectory() as temp:
                result = run_scan(out, *arguments, temp_dir=temp)
                self.assertEqual(result.returncode, status, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(words, lines[0])
                if status == 2:
                    self.assertIn("(see 'korval scan --help')", lines[0])
                self.assertEqual(os.listdir(out), [])
                self.assertEqual(os.listdir(temp), [], "the example device's folder is left")

    def test_scanimage_style_options_that_contradict_are_refused_in_one_line(self):
        cases = [
            # arguments, words of the message
            (["--dpi", "100", "--resolution", "100"], "--dpi and --resolution are one option"),
            (["--size", "a4", "-x", "10"], "--size and -x/-y (or --area) both set the area's size"),
            (["--area", "1,2,3"], "--area takes LEFT,TOP,WIDTH,HEIGHT in millimetres"),
            (["--area", "1,2,3,4", "-l", "5"], "--area and -l, -t, -x, -y set the same area"),
            (["-t", "5", "--area", "1,2,3,4"], "--area and -l, -t, -x, -y set the same area"),
            (["-x", "ten"], "-x takes millimetres, 0 or more"),
            (["-l", "-3"], "-l takes millimetres, 0 or more"),
            (["--mode", "Halftone"], "unknown mode 'Halftone'"),
            (["-o", "a.png", "--batch=p%d.png"], "-o names one file and --batch one file a page"),
            (["-o", "a.png", "--out", "x"], "-o and --out both say where pages go"),
            (["--batch=p%d.png", "--out", "x"], "--batch and --out both say where pages go"),
            (["-o", "a.png", "--pages", "2"], "-o FILE holds one page; --batch=PATTERN writes one file a page"),
            (["-o", "a.png", "--format", "tiff"], "'a.png' names another format than --format"),
            (["-o", "-", "--format", "bmp"], "-o - writes pnm, png, tiff or jpeg to standard output"),
            (["-o", "-", "--core-tiff"], "--core-tiff writes a file beside the pages"),
            (["-o", ""], "-o takes a file, or - for standard output"),
            (["--batch=page.png"], "--batch needs %d where the page number goes"),
            (["--batch=p%d-%d.png"], "--batch holds the page number twice"),
            (["--batch=p%s.png"], "--batch takes %d for the page number"),
            (["--batch", "p%d.png"], "--batch takes its pattern as --batch=p%d.png"),
            (["--batch=p%d.pdf"], "--batch writes one file a page; a pdf holds them all: use -o FILE.pdf"),
            (["--batch-start", "3"], "--batch-start needs --batch"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as cwd:
                result = subprocess.run([os.path.abspath(KORVAL), "scan", *arguments], capture_output=True, text=True,
                                        timeout=60, cwd=cwd)
                self.assertEqual(result.returncode, 2, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(words, lines[0])
                self.assertEqual(os.listdir(cwd), [])

    def test_scanimage_style_names_and_formats(self):
        # (arguments, files written in an empty folder, the format of the first)
        cases = [
            (["-o", "one.tif"], ["one.tif"], "TIFF"),
            (["-o", "sub/one.JPG"], ["sub"], "JPEG"),
            (["-o", "noextension"], ["noextension"], "BMP"),
            (["-o", "all.pdf", "--pages", "3"], ["all.pdf"], "PDF"),
            (["--pages", "2", "--batch=p%d.png", "--batch-start", "0"], ["p0.png", "p1.png"], "PNG"),
            (["--pages", "2", "--batch"], ["out1.bmp", "out2.bmp"], "BMP"),
            (["--pages", "2", "--batch", "--format", "pnm"], ["out1.ppm", "out2.ppm"], "PPM"),
            (["--pages", "1", "--batch=100%%-%04d.png"], ["100%-0001.png"], "PNG"),
        ]
        for arguments, names, kind in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as cwd:
                result = subprocess.run([os.path.abspath(KORVAL), "scan", "--quiet", "--size", "30x20", "--dpi", "75",
                                         *arguments], capture_output=True, text=True, timeout=60, cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(cwd)), names)
                first = os.path.join(cwd, names[0])
                if os.path.isdir(first):
                    first = os.path.join(first, os.listdir(first)[0])
                if kind == "PDF":
                    with open(first, "rb") as f:
                        self.assertTrue(f.read(5) == b"%PDF-")
                else:
                    with Image.open(first) as image:
                        self.assertEqual(image.format, kind)

    def test_folders_that_cannot_be_used_are_named_with_the_reason(self):
        with tempfile.TemporaryDirectory() as base:
            a_file = os.path.join(base, "afile")
            open(a_file, "w").close()
            cases = [
                (a_file, "cannot create the folder %s: a file of that name exists" % a_file),
                (os.path.join(base, "no", "such"), "No such file or directory"),
                (os.path.join(base, os.fsdecode(b"\xc0\xafx")), "--out is not valid UTF-8: "),
            ]
            for out, words in cases:
                with self.subTest(out=out):
                    result = run_scan(out, *SMALL, "--pages", "1")
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(words, result.stderr)
                    self.assertEqual(sorted(os.listdir(base)), ["afile"])

    def test_file_size_limit_is_reported_and_nothing_is_left(self):
        # SIGXFSZ is ignored, so the write fails with EFBIG and the tool says
        # why instead of dying with its temporary files in place.
        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))

        for transfer, output_format in (("file", "bmp"), ("memory", "pnm"), ("dib", "tiff")):
            with self.subTest(transfer=transfer), tempfile.TemporaryDirectory() as out, \
                    tempfile.TemporaryDirectory() as temp:
                result = subprocess.run([KORVAL, "scan", "--out", out, "--quiet", "--pages", "2", "--transfer", transfer,
                                         "--format", output_format], capture_output=True, text=True, timeout=120,
                                        preexec_fn=limit_file_size, env=dict(os.environ, TMPDIR=temp))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(os.path.join(out, "page-001."), result.stderr)
                self.assertIn("File too large", result.stderr)
                self.assertEqual(os.listdir(out), [])
                self.assertEqual(os.listdir(temp), [], "temporary files left")

    def test_repeated_cancels_at_random_moments_count_exactly_the_complete_pages(self):
        # Each signal that cancels, at a random moment of a run, over every
        # transfer: the summary's count equals the pages left, each of them
        # complete, and nothing temporary stays behind. The moment is a
        # random number of finished pages (a run takes a fraction of a
        # second, so a delay in time would mostly miss it); the last runs
        # keep signalling until the tool has exited, so that signals also
        # land on its way out, after the summary.
        rng = random.Random(int(os.environ.get("KORVAL_TEST_SEED", "16")))
        kinds = [("file", "memory", "bmp"), ("file", "segments", "png"), ("dib", "memory", "bmp"),
                 ("memory", "segments", "pnm"), ("memory", "memory", "tiff"), ("dib", "memory", "jpeg")]
        signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
        pages = 80
        for run in range(18):
            transfer, storage, output_format = kinds[run % len(kinds)]
            sent = signals[run % len(signals)]
            until_exit = run >= 12
            after_pages = rng.randrange(pages)
            with self.subTest(run=run, transfer=transfer, signal=sent.name, after_pages=after_pages,
                              until_exit=until_exit), \
                    tempfile.TemporaryDirectory() as base, tempfile.TemporaryDirectory() as temp:
                out = os.path.join(base, "pages")
                process = subprocess.Popen([KORVAL, "scan", "--out", out, "--quiet", "--pages", str(pages),
                                            "--dpi", "100", "--size", "a5", "--batch-lines", "16",
                                            "--transfer", transfer, "--storage", storage, "--format", output_format],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                           env=dict(os.environ, TMPDIR=temp))
                # The tool makes the output folder once its handlers are in
                # place; a signal before that ends any process, tool or not.
                deadline = time.time() + 30
                while process.poll() is None and time.time() < deadline:
                    if os.path.isdir(out) and \
                            len([n for n in os.listdir(out) if not n.startswith(".")]) >= after_pages:
                        break
                    time.sleep(0.0005)
                process.send_signal(sent)
                while until_exit and process.poll() is None and time.time() < deadline:
                    process.send_signal(sent)
                    time.sleep(0.0002)
                stdout, stderr = process.communicate(timeout=60)
                self.assertIn(process.returncode, (0, 130), stderr)
                summary = re.search(r"(\d+) delivered", stdout)
                if summary is None:  # the signal came while the device was set up
                    self.assertIn("cancelled before scanning", stderr)
                delivered = int(summary.group(1)) if summary else 0
                names = sorted(os.listdir(out))
                self.assertFalse([n for n in names if n.startswith(".")], "partial files left: %s" % names)
                self.assertEqual(len(names), delivered, "summary: %s; files: %s" % (stdout, names))
                for name in names:
                    with Image.open(os.path.join(out, name)) as image:
                        image.load()  # a cut file fails here
                self.assertEqual(os.listdir(temp), [], "temporary files left")

if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
