#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The user's documents through every front end: fixtures written by Pillow
and ImageMagick (PNG, JPEG, PNM, multi-page TIFF and PDF) are scanned with
`korval scan --document`, with scanimage through the SANE backend
(KORVAL_DOCUMENTS) and with scanimage through sane-airscan against
`korval serve --documents`, in colour, grey and line art at two
resolutions. Each scan is compared with the document resampled by Pillow
(box filter), and the front ends with each other pixel for pixel. Broken
documents end that scan with each front end's error; the next scan works.
Every scanimage run is bounded: one that hangs fails within a minute with
the thread stacks of scanimage and of the server it talks to (and the name
of sane-airscan's hang in sane_close, see tests/support/hang_report.py).

    documents_frontends_test.py KORVAL_TOOL BACKEND_DIR [--preload RUNTIME | --sanitized]

With --sanitized the SANE cases are skipped (scanimage cannot load an
instrumented backend); the tool and server cases still run.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops, ImageDraw, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
import damaged_documents  # noqa: E402
from hang_report import run_bounded  # noqa: E402
from pnm import read_pnm  # noqa: E402
from sane_env import korval_only_sane_env  # noqa: E402
from serve_support import NS, Server  # noqa: E402

KORVAL = None
BACKEND_DIR = None
PRELOAD = None
SANE = True
SCANIMAGE = "/usr/bin/scanimage"
CONVERT = "/usr/bin/convert"
AIRSCAN_DEVICE = "airscan:e0:KORVAL DS-1"
# The area every front end scans: 8 x 10 inches, whole pixels at both
# resolutions and whole 1/300 inch for eSCL.
AREA_MM = (203.2, 254.0)
RESOLUTIONS = (100, 150)  # the fixtures are 300 dpi: whole reductions by 3 and 2
MODES = {  # korval scan mode: the SANE mode
    "color": "Color",
    "gray": "Gray",
    "bw": "Lineart",
}
# sane-airscan offers no line art (Color and Gray only), whatever the
# server's capabilities say.
AIRSCAN_MODES = ("color", "gray")
AREA = ("-x", repr(AREA_MM[0]), "-y", repr(AREA_MM[1]))
# Tolerances against Pillow, in 8-bit levels (mean and max absolute
# difference over every sample) and, for line art, the share of pixels that
# differ. Rasters are reduced by the same box average (rounding apart);
# poppler draws a PDF's picture with its own filter and the picture went
# through JPEG once more, so a PDF may differ a little more.
TOLERANCE = {"raster": (0.1, 1, 0.001), "pdf": (0.5, 4, 0.002)}
# Far longer than any scanimage run here takes, sanitized and on a loaded
# machine.
SCAN_SECONDS = 60


def blocks(width=480, height=384):
    """Flat coloured blocks on 48-pixel edges (on the 16-pixel JPEG grid and
    whole pixels at 100 and 150 dpi), the lowest two rows transparent."""
    picture = Image.new("RGBA", (width, height), (255, 255, 255, 255))
    draw = ImageDraw.Draw(picture)
    colours = [(200, 30, 60), (10, 200, 90), (40, 60, 220), (250, 220, 0), (90, 90, 90), (0, 0, 0)]
    for by in range(0, height, 48):
        for bx in range(0, width, 48):
            draw.rectangle((bx, by, bx + 47, by + 47), fill=colours[(bx // 48 + by // 48) % len(colours)] + (255,))
    # The last two rows of blocks: half transparent, then fully.
    alpha = picture.getchannel("A")
    ImageDraw.Draw(alpha).rectangle((0, height - 96, width - 1, height - 49), fill=128)
    ImageDraw.Draw(alpha).rectangle((0, height - 48, width - 1, height - 1), fill=0)
    picture.putalpha(alpha)
    return picture


class DocumentFrontEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="korval-documents-")
        cls.tmp = os.path.join(cls.work, "tmp")
        cls.docs = os.path.join(cls.work, "docs")
        os.makedirs(cls.tmp)
        os.makedirs(cls.docs)
        first = blocks()
        # The second page of the multi-page files: another picture.
        second = first.rotate(180)
        cls.pictures = {1: first.convert("RGB"), 2: second.convert("RGB")}
        # (argument, reference picture, tolerance class) for each format.
        cls.cases = []
        # Pillow writes no resolution into these: they count as 300 dpi.
        first.save(os.path.join(cls.docs, "alpha.png"))  # RGBA: composited on white
        cls.cases.append(("alpha.png", cls.flattened(first), "raster"))
        cls.pictures[1].save(os.path.join(cls.docs, "page.ppm"))
        cls.cases.append(("page.ppm", cls.pictures[1], "raster"))
        cls.pictures[1].save(os.path.join(cls.docs, "page.jpg"), quality=92)
        with Image.open(os.path.join(cls.docs, "page.jpg")) as decoded:
            cls.cases.append(("page.jpg", decoded.convert("RGB"), "raster"))
        # ImageMagick: a two-page TIFF at a recorded 300 dpi.
        for n in (1, 2):
            cls.pictures[n].save(os.path.join(cls.work, f"p{n}.png"))
        subprocess.run([CONVERT, "-units", "PixelsPerInch", "-density", "300", os.path.join(cls.work, "p1.png"),
                        os.path.join(cls.work, "p2.png"), os.path.join(cls.docs, "pages.tif")], check=True)
        cls.cases.append(("pages.tif:2", cls.pictures[2], "raster"))
        # Pillow: a two-page PDF whose pages are the pictures at 300 dpi.
        cls.pictures[1].save(os.path.join(cls.docs, "pages.pdf"), save_all=True, append_images=[cls.pictures[2]],
                             resolution=300, quality=95, subsampling=0)
        cls.cases.append(("pages.pdf:2", cls.pictures[2], "pdf"))
        cls.sane_config = os.path.join(cls.work, "sane.d")
        cls.sane_env = korval_only_sane_env(cls.sane_config, BACKEND_DIR, cls.tmp, PRELOAD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def tearDown(self):
        self.assertEqual(os.listdir(self.tmp), [], "a temporary file was left")

    @staticmethod
    def flattened(picture):
        paper = Image.new("RGB", picture.size, (255, 255, 255))
        paper.paste(picture, mask=picture.split()[3])
        return paper

    def korval_scan(self, document, mode, dpi, expect_ok=True):
        out = tempfile.mkdtemp(dir=self.work)
        result = subprocess.run(
            [KORVAL, "scan", "--quiet", "--transfer", "memory", "--pages", "1", "--dpi", str(dpi), "--mode", mode,
             "--size", f"{AREA_MM[0]!r}x{AREA_MM[1]!r}", "--document", document, "--out", out],
            capture_output=True, text=True, timeout=60, env=dict(os.environ, TMPDIR=self.tmp))
        if not expect_ok:
            return result
        self.assertEqual(result.returncode, 0, result.stderr)
        pages = sorted(os.listdir(out))
        self.assertEqual(len(pages), 1, pages)
        return os.path.join(out, pages[0])

    @staticmethod
    def run_scanimage(args, env, server=None):
        """scanimage with `args`, bounded (see SCAN_SECONDS); `server` is
        the `korval serve` it reaches through sane-airscan, if any."""
        if server is None:
            return run_bounded([SCANIMAGE, *args], env, SCAN_SECONDS, text=True)
        return run_bounded([SCANIMAGE, *args], env, SCAN_SECONDS, others={"server": server.process.pid},
                           airscan_trace=os.path.join(env["SANE_CONFIG_DIR"], "trace"), text=True)

    def scanimage(self, env, device, mode, dpi, picture, *extra, server=None):
        return self.run_scanimage(["-d", device, "--format=pnm", "--resolution", str(dpi), "--mode", MODES[mode],
                                   *extra, "-o", picture], env, server)

    def assert_like_pillow(self, scanned, reference, mode, dpi, tolerance):
        mean_limit, max_limit, share_limit = TOLERANCE[tolerance]
        with Image.open(scanned) as page:
            page.load()
        width, height = reference.width * dpi // 300, reference.height * dpi // 300
        grey = reference.convert("L")
        expected = {"color": reference, "gray": grey, "bw": grey}[mode].resize((width, height), Image.BOX)
        if mode == "bw":
            expected = expected.point(lambda v: 255 if v >= 128 else 0)
            page = page.convert("L")
        part = page.crop((0, 0, width, height))
        difference = ImageChops.difference(part, expected)
        if mode == "bw":
            share = sum(difference.histogram()[1:]) / (width * height)
            self.assertLessEqual(share, share_limit)
        else:
            means = ImageStat.Stat(difference).mean
            largest = max(high for _, high in difference.getextrema()) if mode == "color" else \
                difference.getextrema()[1]
            self.assertLessEqual(max(means), mean_limit, f"mean difference {means}")
            self.assertLessEqual(largest, max_limit)
        # Beside and below the document: white paper.
        for box in ((width, 0, page.width, page.height), (0, height, width, page.height)):
            extrema = page.crop(box).convert("L").getextrema()
            self.assertEqual(extrema, (255, 255), f"not white paper around the document: {box}")

    def assert_same_samples(self, ours, theirs):
        a, b = read_pnm(ours), read_pnm(theirs)
        self.assertEqual(a[:4], b[:4], f"{ours} and {theirs}: other kinds of picture")
        if a[4] != b[4]:
            first = next(i for i, (x, y) in enumerate(zip(a[4], b[4])) if x != y)
            self.fail(f"{ours} and {theirs} differ from sample byte {first}")

    def test_every_format_mode_and_resolution_through_every_front_end(self):
        for document, reference, tolerance in self.cases:
            path = os.path.join(self.docs, document)
            airscan = self.airscan_config(document)
            with Server(KORVAL, "--documents", path) as server:
                self.write_airscan_config(airscan, server.port)
                for mode in MODES:
                    for dpi in RESOLUTIONS:
                        with self.subTest(document=document, mode=mode, dpi=dpi):
                            tool_page = self.korval_scan(path, mode, dpi)
                            self.assert_like_pillow(tool_page, reference, mode, dpi, tolerance)
                            if SANE:
                                picture = os.path.join(self.work, f"sane-{mode}-{dpi}.pnm")
                                result = self.scanimage(dict(self.sane_env, KORVAL_DOCUMENTS=path), "korval:sim",
                                                        mode, dpi, picture, *AREA)
                                self.assertEqual(result.returncode, 0, result.stderr)
                                self.assert_same_samples(picture, tool_page)
                            if mode not in AIRSCAN_MODES:
                                continue
                            picture = os.path.join(self.work, f"airscan-{mode}-{dpi}.pnm")
                            result = self.scanimage(dict(os.environ, SANE_CONFIG_DIR=airscan), AIRSCAN_DEVICE,
                                                    mode, dpi, picture, *AREA, server=server)
                            self.assertEqual(result.returncode, 0, result.stderr)
                            self.assert_same_samples(picture, tool_page)
                self.assertEqual(server.stop(), 0, server.output)

    def airscan_config(self, name):
        folder = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(folder, "dll.conf"), "w") as f:
            f.write("airscan\n")
        return folder

    @staticmethod
    def write_airscan_config(folder, port):
        # sane-airscan's trace names its hang, should one come.
        with open(os.path.join(folder, "airscan.conf"), "w") as f:
            f.write("[options]\ndiscovery = disable\n\n[devices]\n"
                    f'"KORVAL DS-1" = http://127.0.0.1:{port}/eSCL, eSCL\n\n'
                    f"[debug]\ntrace = {os.path.join(folder, 'trace')}\n")

    def test_korval_conf_names_the_documents_and_the_environment_overrides_them(self):
        if not SANE:
            self.skipTest("scanimage cannot load a sanitized backend")
        config = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(config, "dll.conf"), "w") as f:
            f.write("korval\n")
        with open(os.path.join(config, "korval.conf"), "w") as f:
            f.write(f"documents {self.docs}/pages.tif:2\n")
        env = dict(self.sane_env, SANE_CONFIG_DIR=config)
        for override, document in [(None, "pages.tif:2"), ("page.ppm", "page.ppm")]:
            with self.subTest(override=override):
                run_env = dict(env, KORVAL_DOCUMENTS=os.path.join(self.docs, override)) if override else env
                picture = os.path.join(self.work, "conf.pnm")
                result = self.scanimage(run_env, "korval:sim", "gray", 100, picture, *AREA)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_same_samples(picture, self.korval_scan(os.path.join(self.docs, document), "gray", 100))

    def feeder_pages(self, folder):
        """The mean grey level of each page in `folder`, in file order."""
        levels = []
        for name in sorted(os.listdir(folder)):
            with Image.open(os.path.join(folder, name)) as page:
                levels.append(round(ImageStat.Stat(page.convert("L")).mean[0]))
        return levels

    def test_the_feeder_takes_a_folder_in_natural_order_until_it_is_empty(self):
        # Three flat sheets whose names sort differently by text and by
        # number; 300 dpi, one inch square.
        stack = os.path.join(self.work, "stack")
        os.makedirs(stack)
        for name, level in (("sheet10.png", 200), ("sheet2.png", 120), ("sheet1.png", 40)):
            Image.new("L", (300, 300), level).save(os.path.join(stack, name), dpi=(300, 300))
        # Simplex: one page a sheet. Duplex: front and back of each sheet, the
        # last sheet's back blank; then the feeder is empty.
        expected = {"adf": [40, 120, 200], "duplex": [40, 120, 200, 255]}
        area = ("-x", "25.4", "-y", "25.4")
        for source, sane_source in (("adf", "ADF"), ("duplex", "ADF Duplex")):
            with self.subTest(front_end="korval scan", source=source):
                out = tempfile.mkdtemp(dir=self.work)
                result = subprocess.run(
                    [KORVAL, "scan", "--quiet", "--source", source, "--pages", "10", "--dpi", "100", "--mode",
                     "gray", "--size", "25.4x25.4", "--format", "png", "--document", stack, "--out", out],
                    capture_output=True, text=True, timeout=60, env=dict(os.environ, TMPDIR=self.tmp))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.feeder_pages(out), expected[source])
            if SANE:
                with self.subTest(front_end="scanimage", source=source):
                    out = tempfile.mkdtemp(dir=self.work)
                    result = self.run_scanimage(
                        ["-d", "korval:sim", "--source", sane_source, "--resolution", "100", "--mode", "Gray", *area,
                         "--format=pnm", f"--batch={out}/page-%03d.pnm"], dict(self.sane_env, KORVAL_DOCUMENTS=stack))
                    self.assertIn("Document feeder out of documents", result.stderr)  # NO_DOCS ends the batch
                    self.assertEqual(self.feeder_pages(out), expected[source])
            with self.subTest(front_end="sane-airscan", source=source):
                airscan = self.airscan_config("stack")
                with Server(KORVAL, "--documents", stack) as server:
                    self.write_airscan_config(airscan, server.port)
                    # Each job finds the whole stack in the feeder again.
                    for _ in range(2):
                        out = tempfile.mkdtemp(dir=self.work)
                        result = self.run_scanimage(
                            ["-d", AIRSCAN_DEVICE, "--source", sane_source, "--resolution", "100", "--mode", "Gray",
                             *area, "--format=pnm", f"--batch={out}/page-%03d.pnm"],
                            dict(os.environ, SANE_CONFIG_DIR=airscan), server)
                        self.assertIn("Document feeder out of documents", result.stderr)
                        self.assertEqual(self.feeder_pages(out), expected[source])
                    self.assertEqual(server.stop(), 0, server.output)
        # A sheet count ends the feeder too, before the stack does.
        with self.subTest(front_end="korval scan", sheets=2):
            out = tempfile.mkdtemp(dir=self.work)
            result = subprocess.run(
                [KORVAL, "scan", "--quiet", "--source", "adf", "--feeder-sheets", "2", "--pages", "10", "--dpi",
                 "100", "--mode", "gray", "--size", "25.4x25.4", "--format", "png", "--document", stack, "--out", out],
                capture_output=True, text=True, timeout=60, env=dict(os.environ, TMPDIR=self.tmp))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.feeder_pages(out), [40, 120])
        if SANE:
            with self.subTest(front_end="scanimage", sheets=2):
                out = tempfile.mkdtemp(dir=self.work)
                result = self.run_scanimage(
                    ["-d", "korval:sim", "--source", "ADF", "--resolution", "100", "--mode", "Gray", *area,
                     "--format=pnm", f"--batch={out}/page-%03d.pnm"],
                    dict(self.sane_env, KORVAL_DOCUMENTS=stack, KORVAL_FEEDER_SHEETS="2"))
                self.assertIn("Document feeder out of documents", result.stderr)
                self.assertEqual(self.feeder_pages(out), [40, 120])

    def test_documents_and_a_sane_device_exclude_each_other(self):
        path = os.path.join(self.docs, "page.ppm")
        for command, option in (("scan", "--document"), ("serve", "--documents")):
            with self.subTest(command=command):
                result = subprocess.run([KORVAL, command, option, path, "--sane-device", "test:0"],
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f"{option} is paper for the simulated scanner", result.stderr)

    def test_sixteen_bit_modes_keep_sixteen_bit_samples(self):
        # A grey ramp of 16-bit levels that no 8-bit source could give.
        ramp = Image.new("I;16", (300, 30))
        ramp.putdata([1000 + 211 * x for _ in range(30) for x in range(300)])
        path = os.path.join(self.docs, "ramp16.png")
        ramp.save(path)
        page = self.korval_scan(path, "gray16", 300)
        _, _, _, maxval, pixels = read_pnm(page)
        self.assertEqual(maxval, 65535)
        first_row = [int.from_bytes(pixels[2 * x:2 * x + 2], "big") for x in range(300)]
        self.assertEqual(first_row, [1000 + 211 * x for x in range(300)])

    def test_broken_documents_end_the_scan_with_each_front_ends_error(self):
        good = os.path.join(self.docs, "page.ppm")
        with open(os.path.join(self.docs, "alpha.png"), "rb") as f:
            png = f.read()
        broken = os.path.join(self.work, "broken")
        os.makedirs(broken, exist_ok=True)

        def write(name, data):
            path = os.path.join(broken, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        unreadable = write("unreadable.png", png)
        os.chmod(unreadable, 0)
        empty_pdf = write("empty.pdf", b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                       b"2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")
        # A PNG header declaring 100000 x 100000 pixels.
        huge = bytearray(png[:33])
        huge[16:24] = (100000).to_bytes(4, "big") * 2
        # A JPEG whose frame header was patched to 20000 x 20000 pixels: its
        # data fills a few blocks of that.
        with open(os.path.join(self.docs, "page.jpg"), "rb") as f:
            patched = bytearray(f.read())
        frame = patched.find(b"\xff\xc0")
        patched[frame + 5:frame + 9] = (20000).to_bytes(2, "big") * 2
        with open(good, "rb") as f:
            ppm = f.read()
        cases = [  # (file, words the message gives)
            (write("notes.txt", b"just some text\n"), "not a PNG, JPEG, TIFF, PDF or PNM"),
            (write("truncated.png", png[:len(png) // 2]), "the data ends early"),
            (write("truncated.ppm", ppm[:len(ppm) // 2]), "the data ends early"),
            # 31 bytes claiming 40984 x 48 ASCII samples: refused at once.
            (write("short-ascii.ppm", b"P3\n40984 48\n255\n1 2 3 4 5 6 7\n"), "the data ends early"),
            (write("patched.jpg", bytes(patched)), "the data ends early"),
            (write("corrupt.jpg", b"\xff\xd8\xff\xe0" + b"\x00" * 200), "corrupt.jpg"),
            # Damage in the data itself, found before the page's first line.
            (damaged_documents.corrupt_deflate_png(os.path.join(broken, "deflate.png")), "read error"),
            (damaged_documents.broken_strip_tiff(os.path.join(broken, "strip.tif")), "Decoding error"),
            (empty_pdf, "empty.pdf"),
            (write("huge.png", bytes(huge)), "huge.png"),
            (os.path.join(broken, "missing.png"), "No such file"),
            (os.path.join(self.docs, "pages.pdf:3"), "pages.pdf"),
        ]
        if os.geteuid() != 0:  # root reads any file
            cases.append((unreadable, "Permission denied"))
        airscan = self.airscan_config("broken")
        for path, words in cases:
            with self.subTest(document=os.path.basename(path)):
                result = self.korval_scan(path, "color", 100, expect_ok=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertIn(os.path.basename(path).split(":")[0], result.stderr)
                if SANE:
                    picture = os.path.join(self.work, "broken.pnm")
                    result = self.scanimage(dict(self.sane_env, KORVAL_DOCUMENTS=path), "korval:sim", "color", 100,
                                            picture)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn("Error during device I/O", result.stderr)
                    self.assertIn(words, result.stderr)
                with Server(KORVAL, "--documents", path) as server:
                    self.write_airscan_config(airscan, server.port)
                    picture = os.path.join(self.work, "broken-airscan.pnm")
                    result = self.scanimage(dict(os.environ, SANE_CONFIG_DIR=airscan), AIRSCAN_DEVICE, "color", 100,
                                            picture, server=server)
                    self.assertNotEqual(result.returncode, 0)
                    status = server.wait_idle()
                    newest = status.find("scan:Jobs/scan:JobInfo", NS)
                    self.assertEqual(newest.find("pwg:JobState", NS).text, "Aborted")
                    self.assertEqual(server.stop(), 0, server.output)
                    self.assertEqual(server.temp_files(), [])
        # The next scan works.
        self.korval_scan(good, "color", 100)


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--sanitized" in args:
        SANE = False
        args.remove("--sanitized")
    if "--preload" in args:
        at = args.index("--preload")
        PRELOAD = args[at + 1]
        del args[at:at + 2]
    KORVAL, BACKEND_DIR = args[:2]
    sys.argv = sys.argv[:1] + args[2:]
    unittest.main(verbosity=2)
