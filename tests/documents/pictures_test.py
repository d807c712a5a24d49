#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Pictures as every viewer shows them, through `korval scan --document`
(the front ends give the same pixels, see documents_frontends_test.py):

- each raster format saved at 150, 200, 300 and 600 dpi (PNG by Pillow,
  which stores pixels per metre; JPEG and TIFF by ImageMagick; PNM, which
  records none, at the 300 dpi assumed) and scanned at its own resolution
  equals the decoded source, one-pixel lines included;
- the eight EXIF orientations come out as Pillow's exif_transpose shows
  them;
- a JPEG and a PNG with an embedded wide-gamut profile (and a grey PNG
  with a grey profile) come out as Pillow's ImageCms converts them to sRGB;
  without a profile the samples are kept.

The ICC profiles are written here (version 2 matrix/TRC profiles: Adobe
RGB primaries with gamma 2.2, and grey with gamma 1.8).

    pictures_test.py KORVAL_TOOL
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops, ImageCms, ImageDraw, ImageOps, ImageStat

KORVAL = None
CONVERT = "/usr/bin/convert"


def s15(value):
    return struct.pack(">i", round(value * 65536))


def icc_profile(colour_space, tags):
    """A version 2 display profile of `colour_space` ('RGB ' or 'GRAY')
    holding `tags` ({signature: bytes})."""
    def text_desc(text):
        ascii_ = text.encode() + b"\0"
        return b"desc" + bytes(4) + struct.pack(">I", len(ascii_)) + ascii_ + bytes(4) + bytes(4) + bytes(3) + \
            bytes(67)
    tags = dict(tags)
    tags[b"desc"] = text_desc("korval test profile")
    tags[b"cprt"] = b"text" + bytes(4) + b"no copyright\0"
    tags[b"wtpt"] = b"XYZ " + bytes(4) + s15(0.9642) + s15(1.0) + s15(0.8249)
    table = b""
    data = b""
    offset = 128 + 4 + 12 * len(tags)
    for signature, body in tags.items():
        body += bytes(-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = struct.pack(">I", size) + bytes(4) + bytes([2, 0x10, 0, 0]) + b"mntr" + colour_space + b"XYZ " + \
        bytes(12) + b"acsp" + bytes(4) + bytes(4) + bytes(4) + bytes(4) + bytes(8) + bytes(4) + \
        s15(0.9642) + s15(1.0) + s15(0.8249) + bytes(4) + bytes(16) + bytes(28)
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + data


def curve(gamma):
    return b"curv" + bytes(4) + struct.pack(">IH", 1, round(gamma * 256)) + bytes(2)


def xyz(x, y, z):
    return b"XYZ " + bytes(4) + s15(x) + s15(y) + s15(z)


# Adobe RGB (1998) primaries adapted to D50.
WIDE_RGB = icc_profile(b"RGB ", {
    b"rXYZ": xyz(0.6097, 0.3111, 0.0195), b"gXYZ": xyz(0.2053, 0.6257, 0.0609), b"bXYZ": xyz(0.1492, 0.0632, 0.7446),
    b"rTRC": curve(2.2), b"gTRC": curve(2.2), b"bTRC": curve(2.2)})
GREY = icc_profile(b"GRAY", {b"kTRC": curve(1.8)})


def lines_picture(width=240, height=180):
    """Flat colours with one-pixel lines, on 16-pixel blocks (the JPEG grid)."""
    picture = Image.new("RGB", (width, height), (250, 250, 245))
    draw = ImageDraw.Draw(picture)
    colours = [(30, 159, 40), (200, 30, 60), (40, 60, 220), (250, 220, 0)]
    for k, colour in enumerate(colours):
        draw.rectangle((16 * k, 16, 16 * k + 15, 63), fill=colour)
    for x in range(80, width - 16, 5):
        draw.line((x, 80, x, height - 17), fill=(0, 0, 0))
    for y in range(80, height - 16, 4):
        draw.line((16, y, 70, y), fill=(20, 20, 120))
    return picture


class PicturesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="korval-pictures-")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def path(self, name):
        return os.path.join(self.work.name, name)

    def scan(self, document, dpi, size, mode="color"):
        """The scanned page of `document` at `dpi`, an area of `size` pixels."""
        out = tempfile.mkdtemp(dir=self.work.name)
        width_mm, height_mm = (size[0] * 25.4 / dpi, size[1] * 25.4 / dpi)
        result = subprocess.run(
            [KORVAL, "scan", "--quiet", "--pages", "1", "--dpi", str(dpi), "--mode", mode, "--format", "png",
             "--size", f"{width_mm!r}x{height_mm!r}", "--document", document, "--out", out],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        (name,) = os.listdir(out)
        with Image.open(os.path.join(out, name)) as page:
            page.load()
            return page.convert("RGB" if mode == "color" else "L")

    def assert_same(self, scanned, expected, mean_limit=0.0, max_limit=0):
        part = scanned.crop((0, 0, expected.width, expected.height))
        difference = ImageChops.difference(part, expected.convert(part.mode))
        means = ImageStat.Stat(difference).mean
        largest = max(high for _, high in difference.getextrema()) if part.mode == "RGB" else \
            difference.getextrema()[1]
        self.assertLessEqual(max(means), mean_limit, f"mean difference {means}")
        self.assertLessEqual(largest, max_limit, f"largest difference {largest}")

    def test_each_format_at_its_own_resolution_equals_the_decoded_source(self):
        source = lines_picture()
        cases = []  # (file, dpi)
        for dpi in (150, 200, 300, 600):
            png = self.path(f"lines{dpi}.png")
            source.save(png, dpi=(dpi, dpi))
            cases.append((png, dpi))
            source.save(self.path("plain.png"))
            for ext in ("jpg", "tif"):
                made = self.path(f"lines{dpi}.{ext}")
                subprocess.run([CONVERT, self.path("plain.png"), "-units", "PixelsPerInch", "-density", str(dpi),
                                "-quality", "95", made], check=True)
                cases.append((made, dpi))
        ppm = self.path("lines.ppm")
        source.save(ppm)
        cases.append((ppm, 300))
        for document, dpi in cases:
            with self.subTest(document=os.path.basename(document)):
                with Image.open(document) as decoded:
                    expected = decoded.convert("RGB")
                scanned = self.scan(document, dpi, (expected.width + 8, expected.height + 8))
                self.assert_same(scanned, expected)
                # Beside it: white paper.
                self.assertEqual(scanned.crop((expected.width, 0, scanned.width, scanned.height))
                                 .convert("L").getextrema(), (255, 255))

    def test_the_eight_exif_orientations_as_viewers_show_them(self):
        source = Image.new("RGB", (96, 64), (255, 255, 255))
        draw = ImageDraw.Draw(source)
        draw.rectangle((0, 0, 47, 31), fill=(200, 30, 60))   # top left: red
        draw.rectangle((48, 0, 95, 31), fill=(30, 159, 40))  # top right: green
        draw.rectangle((0, 32, 47, 63), fill=(40, 60, 220))  # bottom left: blue
        for orientation in range(1, 9):
            with self.subTest(orientation=orientation):
                exif = Image.Exif()
                exif[0x0112] = orientation
                path = self.path(f"exif{orientation}.jpg")
                source.save(path, quality=95, exif=exif.tobytes(), dpi=(300, 300))
                with Image.open(path) as decoded:
                    expected = ImageOps.exif_transpose(decoded).convert("RGB")
                self.assertEqual(expected.size, (64, 96) if orientation >= 5 else (96, 64))
                scanned = self.scan(path, 300, (100, 100))
                self.assert_same(scanned, expected)
                self.assertEqual(scanned.crop((expected.width, 0, 100, 100)).convert("L").getextrema(), (255, 255))

    def test_embedded_profiles_are_converted_to_srgb(self):
        picture = lines_picture()
        srgb = ImageCms.createProfile("sRGB")
        cases = []  # (file, mode, reference)
        for ext in ("jpg", "png"):
            path = self.path(f"wide.{ext}")
            picture.save(path, icc_profile=WIDE_RGB, dpi=(300, 300), **({"quality": 95} if ext == "jpg" else {}))
            with Image.open(path) as decoded:
                reference = ImageCms.profileToProfile(decoded.convert("RGB"), ImageCms.ImageCmsProfile(
                    io.BytesIO(WIDE_RGB)), srgb, renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
                raw = decoded.convert("RGB")
            cases.append((path, "color", reference, raw))
        grey = picture.convert("L")
        path = self.path("grey.png")
        grey.save(path, icc_profile=GREY, dpi=(300, 300))
        reference = ImageCms.profileToProfile(grey, ImageCms.ImageCmsProfile(io.BytesIO(GREY)), srgb,
                                              renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC,
                                              outputMode="RGB").getchannel(0)
        cases.append((path, "gray", reference, grey))
        plain = self.path("plain-profile-less.png")
        picture.save(plain, dpi=(300, 300))
        cases.append((plain, "color", picture, picture))
        for path, mode, reference, raw in cases:
            with self.subTest(document=os.path.basename(path)):
                scanned = self.scan(path, 300, reference.size, mode)
                # libvips's sRGB profile and LittleCMS's built-in one round a
                # little differently.
                self.assert_same(scanned, reference, mean_limit=0.5, max_limit=3)
                if reference is not raw:
                    # The profile makes a visible difference: not the raw samples.
                    diff = ImageChops.difference(scanned.crop((0, 0, raw.width, raw.height)),
                                                 raw.convert(scanned.mode)).getextrema()
                    self.assertGreater(max(high for _, high in diff) if mode == "color" else diff[1], 10)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
