# SPDX-License-Identifier: MIT
"""Documents whose headers and structure are whole but whose image data is
damaged, as a decoder meets it only part-way down the page: a PNG whose
deflate stream is corrupt (its chunk CRC made to match again) and a TIFF
with a broken strip. Made by Pillow and ImageMagick, for the tests of
what each front end does with them."""
import os
import random
import struct
import subprocess
import tempfile
import zlib

from PIL import Image


def _noise(size, seed):
    rng = random.Random(seed)
    picture = Image.new("L", size)
    picture.putdata([rng.randrange(256) for _ in range(size[0] * size[1])])
    return picture


def corrupt_deflate_png(path, size=(300, 300)):
    """A PNG (noise, so that the deflate stream is long) whose IDAT data is
    overwritten in its second half; the chunk's CRC is recomputed, so only
    inflating the data finds the damage."""
    _noise(size, 7).save(path, dpi=(300, 300))
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"IDAT") - 4
    length = struct.unpack(">I", data[at:at + 4])[0]
    body = at + 8
    middle = body + length * 2 // 3
    data[middle:middle + 64] = b"\xff" * 64
    data[body + length:body + length + 4] = struct.pack(">I", zlib.crc32(bytes(data[at + 4:body + length])))
    with open(path, "wb") as f:
        f.write(bytes(data))
    return path


def broken_strip_tiff(path, size=(300, 300)):
    """A deflate-compressed TIFF of 16-row strips (ImageMagick) whose strip
    halfway down is garbage of the strip's own length."""
    with tempfile.TemporaryDirectory(prefix="korval-damaged-") as folder:
        source = os.path.join(folder, "source.png")
        _noise(size, 11).save(source, dpi=(300, 300))
        subprocess.run(["/usr/bin/convert", source, "-compress", "zip", "-define", "tiff:rows-per-strip=16",
                        "-density", "300", "-units", "PixelsPerInch", path], check=True)
    with Image.open(path) as tiff:
        offsets, counts = tiff.tag_v2[273], tiff.tag_v2[279]
    strip = len(offsets) // 2
    with open(path, "r+b") as f:
        f.seek(offsets[strip])
        f.write(b"\xff" * counts[strip])
    return path
