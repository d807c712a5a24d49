#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads an image file with Pillow and with ImageMagick and compares its
pixels with the rows it was made from.

    image_readback.py FILE RAW WIDTH HEIGHT BITS CHANNELS DPI [MIN_PSNR]

RAW holds the rows as the encoders take them: packed, top row first, colour
as red, green, blue, 16-bit samples little-endian, 1-bit pixels most
significant bit first with 1 = white. Without MIN_PSNR every sample must be
equal; with it (lossy formats) the peak signal-to-noise ratio in dB must
reach MIN_PSNR. Exits 0 when both readers agree with RAW, 1 otherwise, with
the reason on standard error.
"""
import math
import subprocess
import sys

from PIL import Image


def expected_samples(raw, width, height, bits, channels):
    """Samples scaled to 16 bits, row by row, pixel by pixel, channel by channel."""
    samples = []
    row_bytes = (width * bits * channels + 7) // 8
    for y in range(height):
        row = raw[y * row_bytes:(y + 1) * row_bytes]
        for x in range(width * channels):
            if bits == 1:
                samples.append(65535 if row[x // 8] & (0x80 >> (x % 8)) else 0)
            elif bits == 8:
                samples.append(row[x] * 257)
            else:
                samples.append(row[2 * x] | row[2 * x + 1] << 8)
    return samples


def compare(reader, got, want, min_psnr, eight_bit=False):
    """With `eight_bit` the reader held 16-bit samples in 8 bits: Pillow
    either keeps the top byte or rounds, depending on the format."""
    if len(got) != len(want):
        return "%s: %d samples, expected %d" % (reader, len(got), len(want))
    if eight_bit and min_psnr is None:
        for i, (g, w) in enumerate(zip(got, want)):
            if g // 257 not in (w >> 8, (w * 255 + 32767) // 65535):
                return "%s: sample %d is %d (8 bits), expected %d (16 bits)" % (reader, i, g // 257, w)
        return None
    if min_psnr is None:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                return "%s: sample %d is %d, expected %d" % (reader, i, g, w)
        return None
    error = sum((g - w) ** 2 for g, w in zip(got, want)) / len(want)
    psnr = float("inf") if error == 0 else 10 * math.log10(65535.0 ** 2 / error)
    if psnr < min_psnr:
        return "%s: PSNR %.1f dB, expected at least %.1f" % (reader, psnr, min_psnr)
    return None


def pillow_samples(path, width, height, bits, channels, dpi):
    with Image.open(path) as image:
        image.load()
        if image.size != (width, height):
            return None, "Pillow: size %s, expected %s" % (image.size, (width, height))
        if dpi and "dpi" in image.info and abs(float(image.info["dpi"][0]) - dpi) > 0.5:
            return None, "Pillow: %s dpi, expected %d" % (image.info["dpi"][0], dpi)
        eight_bit = False
        if channels == 3:
            # Pillow holds colour in 8 bits, so 48-bit files lose their low byte.
            data = list(image.convert("RGB").getdata())
            samples = [v * 257 for pixel in data for v in pixel]
            eight_bit = bits == 16
        elif bits == 16:
            if image.mode not in ("I;16", "I;16B", "I;16L", "I"):
                return None, "Pillow: mode %s for 16-bit grey" % image.mode
            samples = list(image.getdata())
        else:
            samples = [v * 257 for v in image.convert("L").getdata()]
        return (samples, eight_bit), None


def magick_samples(path, width, height, channels):
    kind = "rgb" if channels == 3 else "gray"
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "16", "-endian", "MSB", kind + ":-"],
                         capture_output=True, check=True).stdout
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path + "[0]"],
                          capture_output=True, text=True, check=True).stdout.split()
    if [int(v) for v in size] != [width, height]:
        return None, "ImageMagick: size %s, expected %dx%d" % (size, width, height)
    return [raw[i] << 8 | raw[i + 1] for i in range(0, len(raw) - 1, 2)], None


def main():
    path, raw_path = sys.argv[1], sys.argv[2]
    width, height, bits, channels, dpi = (int(v) for v in sys.argv[3:8])
    min_psnr = float(sys.argv[8]) if len(sys.argv) > 8 else None
    with open(raw_path, "rb") as raw_file:
        want = expected_samples(raw_file.read(), width, height, bits, channels)
    result, problem = pillow_samples(path, width, height, bits, channels, dpi)
    if problem is None:
        problem = compare("Pillow", result[0], want, min_psnr, result[1])
    if problem is None:
        samples, problem = magick_samples(path, width, height, channels)
        if problem is None:
            problem = compare("ImageMagick", samples, want, min_psnr)
    if problem is not None:
        print(problem, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
