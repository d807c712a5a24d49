# SPDX-License-Identifier: MIT
"""Reads PDF documents back with poppler's tools (pdfinfo, pdfimages,
pdftocairo), for the tests of what korval writes and serves.

As a program it checks a document against the rows of its pages:

    pdf_readback.py PDF PAGE...

each PAGE "WIDTH,HEIGHT,BITS,CHANNELS,DPI,RAW,MIN_PSNR" (RAW a file of the
rows as the encoders take them; MIN_PSNR 0 for exact pixels). Exits 0 when
the page count, page sizes, embedded images and pixels agree, 1 otherwise
with the reason on standard error.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

POINTS_PER_INCH = 72.0


def page_sizes(path):
    """[(width, height)] in points, one per page, from pdfinfo."""
    out = subprocess.run(["/usr/bin/pdfinfo", "-f", "1", "-l", "100000", path],
                         capture_output=True, text=True, check=True).stdout
    return [(float(w), float(h)) for w, h in re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", out, re.M)]


def images(path):
    """The embedded images as dicts (page, width, height, color, bpc, enc,
    xppi), from pdfimages -list."""
    out = subprocess.run(["/usr/bin/pdfimages", "-list", path], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines()[2:]:
        f = line.split()
        found.append({"page": int(f[0]), "type": f[2], "width": int(f[3]), "height": int(f[4]), "color": f[5],
                      "bpc": int(f[7]), "enc": f[8], "xppi": int(f[12])})
    return found


def render(path, page, dpi, kind):
    """Page `page` (from 1) rendered by poppler at `dpi`: kind "color",
    "gray" or "mono". pdftocairo draws an image that fills the page pixel
    for pixel (pdftoppm's renderer resamples it when the page size in points
    is not exact in binary: 146.16 pt at 100 dpi is 202.999... pixels)."""
    with tempfile.TemporaryDirectory() as folder:
        flags = ["-gray"] if kind != "color" else []
        subprocess.run(["/usr/bin/pdftocairo", "-png", "-singlefile", "-r", str(dpi), "-f", str(page), "-l", str(page)]
                       + flags + [path, os.path.join(folder, "page")], check=True, capture_output=True)
        with Image.open(os.path.join(folder, "page.png")) as image:
            return image.convert("RGB" if kind == "color" else "L")


def decoded_images(path, page):
    """The images of page `page` as poppler decodes them (pdfimages -png)."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["/usr/bin/pdfimages", "-png", "-f", str(page), "-l", str(page), path,
                        os.path.join(folder, "image")], check=True, capture_output=True)
        found = []
        for name in sorted(os.listdir(folder)):
            with Image.open(os.path.join(folder, name)) as image:
                image.load()
                found.append(image.copy())
        return found


def psnr(got, want):
    """Peak signal-to-noise ratio in dB of two same-size 8-bit images."""
    a, b = got.tobytes(), want.tobytes()
    if len(a) != len(b):
        return -1.0
    error = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return float("inf") if error == 0 else 10 * math.log10(255.0 ** 2 / error)


def image_of_rows(raw, width, height, bits, channels):
    """The rows (packed, 1 = white for 1 bit) as a PIL image."""
    if bits == 1:
        return Image.frombytes("1", (width, height), raw)
    return Image.frombytes("RGB" if channels == 3 else "L", (width, height), raw)


def kind_of(bits, channels):
    return "mono" if bits == 1 else "color" if channels == 3 else "gray"


def check_page(path, index, width, height, dpi, kind, want, min_psnr, sizes, embedded):
    """None when page `index` (from 1) holds `want`, else the reason."""
    expected = (width * POINTS_PER_INCH / dpi, height * POINTS_PER_INCH / dpi)
    size = sizes[index - 1]
    if abs(size[0] - expected[0]) > 0.01 or abs(size[1] - expected[1]) > 0.01:
        return "page %d: %s pts, expected %s" % (index, size, expected)
    on_page = [i for i in embedded if i["page"] == index]
    if len(on_page) != 1:
        return "page %d: %d images" % (index, len(on_page))
    image = on_page[0]
    # Line art is a 1-bit stencil painted black on the white page.
    want_image = {"width": width, "height": height, "xppi": dpi,
                  "type": "stencil" if kind == "mono" else "image", "enc": "image" if kind == "mono" else "jpeg",
                  "bpc": 1 if kind == "mono" else 8,
                  "color": "-" if kind == "mono" else "rgb" if kind == "color" else "gray"}
    for key, value in want_image.items():
        if image[key] != value:
            return "page %d: image %s is %s, expected %s" % (index, key, image[key], value)
    want = want.convert("RGB" if kind == "color" else "L")
    for what, got in (("embedded image", decoded_images(path, index)[0]), ("rendered page", render(path, index, dpi, kind))):
        got = got.convert(want.mode)
        if what == "rendered page" and 0 <= got.width - width <= 1 and 0 <= got.height - height <= 1:
            # The renderer rounds a size in points up to whole pixels.
            got = got.crop((0, 0, width, height))
        if got.size != want.size:
            return "page %d: %s is %s, expected %s" % (index, what, got.size, want.size)
        if kind == "mono":
            if got.tobytes() != want.tobytes():
                return "page %d: %s: line art differs" % (index, what)
            continue
        quality = psnr(got, want)
        if quality < min_psnr:
            return "page %d: %s: PSNR %.1f dB, expected at least %.1f" % (index, what, quality, min_psnr)
    return None


def main():
    path, specs = sys.argv[1], sys.argv[2:]
    sizes, embedded = page_sizes(path), images(path)
    if len(sizes) != len(specs):
        print("%d pages, expected %d" % (len(sizes), len(specs)), file=sys.stderr)
        return 1
    for index, spec in enumerate(specs, 1):
        width, height, bits, channels, dpi, raw_path, min_psnr = spec.split(",")
        width, height, bits, channels, dpi = int(width), int(height), int(bits), int(channels), int(dpi)
        with open(raw_path, "rb") as raw:
            want = image_of_rows(raw.read(), width, height, bits, channels)
        problem = check_page(path, index, width, height, dpi, kind_of(bits, channels), want, float(min_psnr),
                             sizes, embedded)
        if problem is not None:
            print(problem, file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
