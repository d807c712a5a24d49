#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The eSCL capabilities of each example device against its device file:
the platen only where the file has one, the feeder's simplex and duplex
capabilities from the feeder's own lists and sizes, 16-bit modes only where
Support_48BPP allows them, no film source; a duplex job gives front and
back of each sheet. Also `korval scan --device` with the same files: its
help lists the file's sources, and what a source does not offer is refused
with the source's own list.

    capabilities_test.py KORVAL DS1_INI DS1_IPM SF2_INI SF2_IPM
"""
import io
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import device_file  # noqa: E402
from serve_support import NS, Server, settings_xml  # noqa: E402

KORVAL = None
DEVICES = []  # (ini, ipm)
COLOR_MODES = {0: "BlackAndWhite1", 1: "Grayscale8", 2: "RGB24", 3: "Grayscale16", 4: "RGB48"}
INPUT_CAPS = {"platen": "scan:Platen/scan:PlatenInputCaps", "adf": "scan:Adf/scan:AdfSimplexInputCaps",
              "duplex": "scan:Adf/scan:AdfDuplexInputCaps"}
FEEDER_PAGES = 2


def units(mm):
    """Millimetres in whole 1/300 inch rounded to the nearest, as sizes are announced."""
    return int(mm / 25.4 * 300 + 0.5)


# Paper sizes in millimetres, and the ways clients turn them into 1/300 inch:
# to the nearest unit (the usual A4 of 2480 x 3508), up, down, and through
# inches with two decimals (A4 as 8.27 x 11.69 in).
PAPERS = {"A4": (210, 297), "Letter": (215.9, 279.4)}
ROUNDINGS = {
    "nearest": lambda mm: int(mm / 25.4 * 300 + 0.5),
    "up": lambda mm: int(-(-mm / 25.4 * 300 // 1)),
    "down": lambda mm: int(mm / 25.4 * 300),
    "inches": lambda mm: int(round(round(mm / 25.4, 2) * 300)),
}
ESCL_SOURCES = {"platen": ("Platen", False), "adf": ("Feeder", False), "duplex": ("Feeder", True)}


class CapabilitiesTest(unittest.TestCase):
    def test_every_source_as_its_device_file_gives_it(self):
        for ini, ipm in DEVICES:
            sources = {s.name: s for s in device_file.sources(ini)}
            with self.subTest(device=ini), Server(KORVAL, "--device", ipm, "--pages", str(FEEDER_PAGES)) as server:
                status, _, body = server.request("GET", "/eSCL/ScannerCapabilities")
                self.assertEqual(status, 200)
                root = ET.fromstring(body)
                self.assertEqual(root.find("pwg:MakeAndModel", NS).text, device_file.product(ini))
                self.assertEqual(root.find("scan:Adf/scan:FeederCapacity", NS).text, str(FEEDER_PAGES))
                for name, path in INPUT_CAPS.items():
                    caps = root.find(path, NS)
                    self.assertEqual(caps is not None, name in sources, name)
                    if caps is None:
                        continue
                    source = sources[name]
                    resolutions = [int(r.text) for r in caps.findall(".//scan:DiscreteResolution/scan:XResolution", NS)]
                    self.assertEqual(resolutions, source.resolutions, name)
                    modes = [m.text for m in caps.findall(".//scan:ColorMode", NS)]
                    self.assertEqual(sorted(modes), sorted(COLOR_MODES[m] for m in source.modes), name)
                    self.assertEqual((int(caps.find("scan:MaxWidth", NS).text), int(caps.find("scan:MaxHeight", NS).text)),
                                     (units(source.width_mm), units(source.height_mm)), name)
                self.assertNotIn(b"Film", body, "eSCL has no film source")
                if "duplex" in sources:
                    self.duplex_job(server, sources["duplex"].resolutions[0])
                self.assertEqual(server.stop(), 0, server.output)
                self.assertEqual(server.temp_files(), [])

    def test_a4_and_letter_as_clients_round_them_scan_on_every_source(self):
        # Every source of both devices takes both papers however a client
        # rounds them; what overshoots the source by rounding is cut at its
        # edge, so the page never has more lines than the source.
        for ini, ipm in DEVICES:
            with Server(KORVAL, "--device", ipm, "--pages", "1") as server:
                for source in device_file.sources(ini):
                    if source.name not in ESCL_SOURCES:
                        continue
                    input_source, duplex = ESCL_SOURCES[source.name]
                    dpi = min(source.resolutions)
                    for paper, (width_mm, height_mm) in PAPERS.items():
                        for rounding, to_units in ROUNDINGS.items():
                            width, height = to_units(width_mm), to_units(height_mm)
                            with self.subTest(device=ini, source=source.name, paper=paper, rounding=rounding):
                                status, headers, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(
                                    source=input_source, duplex=duplex, mode="Grayscale8", dpi=dpi, width=width,
                                    height=height))
                                self.assertEqual(status, 201, body)
                                status, _, page = server.next_document(headers["location"])
                                self.assertEqual(status, 200)
                                expected = tuple(min(int(units_ * dpi / 300 + 0.5), int(extent / 25.4 * dpi + 0.5))
                                                 for units_, extent in ((width, source.width_mm),
                                                                        (height, source.height_mm)))
                                self.assertEqual(Image.open(io.BytesIO(page)).size, expected)
                                server.request("DELETE", headers["location"])
                                server.wait_idle()
                    # Beyond half a millimetre past the far edge is refused.
                    with self.subTest(device=ini, source=source.name, paper="overshoot"):
                        height = units(source.height_mm + 0.6)
                        status, _, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(
                            source=input_source, duplex=duplex, mode="Grayscale8", dpi=dpi, width=300,
                            height=height))
                        self.assertEqual(status, 409, body)
                        self.assertIn(b"does not fit", body)
                self.assertEqual(server.stop(), 0, server.output)

    def duplex_job(self, server, dpi):
        status, headers, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(
            source="Feeder", duplex=True, mode="Grayscale8", dpi=dpi, width=300, height=300))
        self.assertEqual(status, 201, body)
        pages = []
        for _ in range(2 * FEEDER_PAGES):
            status, _, page = server.next_document(headers["location"])
            self.assertEqual(status, 200)
            pages.append(Image.open(io.BytesIO(page)))
        self.assertEqual(server.next_document(headers["location"])[0], 404, "front and back of each sheet, then no more")
        # The back of a sheet is marked: its grey ramp is mirrored.
        for number, page in enumerate(pages, 1):
            width, height = page.size
            shorter = min(width, height)
            margin, mark = max(1, shorter // 20), max(2, shorter // 8)
            top = margin * 3 + mark + mark // 2
            row = top + max(1, (height - top) // 4) // 2
            left, right = page.getpixel((2, row)), page.getpixel((width - 3, row))
            self.assertEqual(left > right, number % 2 == 0, f"page {number}: ramp {left} .. {right}")


class ScanDeviceTest(unittest.TestCase):
    def scan(self, ipm, *args):
        with tempfile.TemporaryDirectory() as out:
            return subprocess.run([KORVAL, "scan", "--quiet", "--device", ipm, "--out", out, *args],
                                  capture_output=True, text=True, timeout=60)

    def test_help_lists_the_device_files_sources_and_settings_are_refused_with_them(self):
        for ini, ipm in DEVICES:
            sources = device_file.sources(ini)
            with self.subTest(device=ini):
                help_text = self.scan(ipm, "--help").stdout
                self.assertIn(f"Sources of {device_file.product(ini)} (--source):", help_text)
                for source in sources:
                    listed = ", ".join(map(str, source.resolutions))
                    self.assertIn(f"  {source.name}: {listed} dpi", help_text)
                missing = [name for name in ("platen", "adf", "duplex", "film") if name not in {s.name for s in sources}]
                for name in missing:
                    result = self.scan(ipm, "--source", name)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("its sources are " + ", ".join(s.name for s in sources), result.stderr)
                for source in sources:
                    unlisted = min(source.resolutions) - 1
                    result = self.scan(ipm, "--source", source.name, "--dpi", str(unlisted), "--size", "20x20")
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("resolutions are " + ", ".join(map(str, source.resolutions)), result.stderr)
                    if 4 not in source.modes:
                        result = self.scan(ipm, "--source", source.name, "--mode", "color48", "--size", "20x20",
                                           "--dpi", str(source.resolutions[0]))
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn("does not offer mode color48", result.stderr)
                    too_long = f"20x{source.height_mm + 1}"
                    result = self.scan(ipm, "--source", source.name, "--size", too_long,
                                       "--dpi", str(source.resolutions[0]))
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"of {source.width_mm:.1f} x {source.height_mm:.1f} mm", result.stderr)


if __name__ == "__main__":
    KORVAL = sys.argv[1]
    DEVICES = [(sys.argv[2], sys.argv[3]), (sys.argv[4], sys.argv[5])]
    sys.argv = sys.argv[:1]
    unittest.main(verbosity=2)
