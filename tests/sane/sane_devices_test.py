#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Two device files through the SANE backend, driven by scanimage: each is a
device of its own, and every source shows the device file's own values
(resolutions, modes, 16-bit depth, area); a duplex batch gives front and
back of each sheet in order, equal pixel for pixel to `korval scan`.

    sane_devices_test.py KORVAL BACKEND_DIR DS1_INI DS1_IPM SF2_INI SF2_IPM [--preload RUNTIME | --sanitized]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import device_file  # noqa: E402
from pnm import read_pnm  # noqa: E402
from sane_env import front_end_arguments, korval_only_sane_env  # noqa: E402

KORVAL = BACKEND_DIR = None
DEVICES = {}  # SANE name: (ini, ipm)
PRELOAD = None
SCANIMAGE = "/usr/bin/scanimage"

# The SANE names of the sources, and the SANE mode of each mode code.
SANE_SOURCES = {"platen": "Flatbed", "adf": "ADF", "duplex": "ADF Duplex", "film": "Transparency Adapter"}
MODE_NAMES = {0: "Lineart", 1: "Gray", 2: "Color", 3: "Gray", 4: "Color"}


def mm(value):
    """How scanimage prints a length in mm: no fraction for whole numbers."""
    return ("%.1f" % value).rstrip("0").rstrip(".")


class SaneDevicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="korval-sane-devices-")
        cls.config = os.path.join(cls.work, "config")
        cls.tmp = os.path.join(cls.work, "tmp")
        os.makedirs(cls.tmp)
        cls.env = korval_only_sane_env(cls.config, BACKEND_DIR, cls.tmp, PRELOAD)
        (ds1, (_, ds1_ipm)), (sf2, (_, sf2_ipm)) = DEVICES.items()
        with open(os.path.join(cls.config, "korval.conf"), "w") as f:
            f.write("device %s\ndevice %s\nname %s\n" % (ds1_ipm, sf2_ipm, sf2))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def tearDown(self):
        self.assertEqual(os.listdir(self.tmp), [])

    def scanimage(self, *args):
        result = subprocess.run([SCANIMAGE, *args], capture_output=True, text=True, env=self.env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_lists_every_configured_device(self):
        listed = self.scanimage("-L").stdout
        ds1, sf2 = DEVICES
        self.assertIn("device `korval:%s' is a KORVAL DS-1 flatbed scanner" % ds1, listed)
        self.assertIn("device `korval:%s' is a KORVAL SF-2 sheetfed scanner" % sf2, listed)

    def test_a_device_with_only_a_film_unit_is_a_film_scanner(self):
        ds1_ini = list(DEVICES.values())[0][0]
        with open(ds1_ini) as f:
            text = f.read()
        for key in ("EnablePlaten", "EnableADF", "EnableDuplex"):
            text = re.sub(r"^%s=T_UINT_:1" % key, "%s=T_UINT_:0" % key, text, flags=re.M)
        text = re.sub(r"^EnableFAU=T_UINT_:0", "EnableFAU=T_UINT_:1", text, flags=re.M)
        with tempfile.TemporaryDirectory() as work:
            ini, ipm = os.path.join(work, "film.ini"), os.path.join(work, "film.ipm")
            with open(ini, "w") as f:
                f.write(text)
            subprocess.run([KORVAL, "ipm", "encode", ini, ipm], check=True, capture_output=True)
            config = os.path.join(work, "config")
            env = korval_only_sane_env(config, BACKEND_DIR, self.tmp, PRELOAD)
            with open(os.path.join(config, "korval.conf"), "w") as f:
                f.write("device %s\nname film\n" % ipm)
            result = subprocess.run([SCANIMAGE, "-L"], capture_output=True, text=True, env=env, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("device `korval:film' is a KORVAL DS-1 film scanner", result.stdout)
            sources = self.scanimage_env(env, "-d", "korval:film", "-A").stdout
            self.assertIn("--source Transparency Adapter [Transparency Adapter]", sources)

    def scanimage_env(self, env, *args):
        result = subprocess.run([SCANIMAGE, *args], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_each_source_shows_the_device_files_values(self):
        for device, (ini, _) in DEVICES.items():
            sources = device_file.sources(ini)
            source_list = "|".join(SANE_SOURCES[s.name] for s in sources)
            for source in sources:
                name = SANE_SOURCES[source.name]
                with self.subTest(device=device, source=name):
                    text = self.scanimage("-d", "korval:" + device, "--source", name, "-A").stdout
                    depth = [line for line in text.splitlines() if line.strip().startswith("--depth")][0]
                    self.assertEqual("16" in depth, any(m >= 3 for m in source.modes), depth)
                    modes = [n for n in ("Lineart", "Gray", "Color") if any(MODE_NAMES[m] == n for m in source.modes)]
                    for expected in ("--source %s [%s]" % (source_list, name),
                                     "--resolution %sdpi" % "|".join(map(str, source.resolutions)),
                                     "--mode %s " % "|".join(modes),
                                     "--preview[=(yes|no)] [no]",
                                     "-x 0..%smm [%s]" % (mm(source.width_mm), mm(source.width_mm)),
                                     "-y 0..%smm [%s]" % (mm(source.height_mm), mm(source.height_mm))):
                        self.assertIn(expected, text)

    def test_values_outside_a_range_are_cut_at_its_ends(self):
        device = list(DEVICES)[0]
        cases = [
            # scanimage options, width and height in pixels at 100 dpi
            (["-l", "210", "-x", "10", "-y", "20"], 24, 79),   # the window cut at the platen's edge: 6 x 20 mm
            (["-t", "-5", "-x", "20", "-y", "400"], 79, 1169),  # a negative corner becomes 0, the height 297 mm
            (["-l", "216", "-x", "0", "-y", "0.2"], 4, 4),      # under 1 mm: the device's smallest window
        ]
        for options, width, height in cases:
            with self.subTest(options=options), tempfile.TemporaryDirectory() as out:
                picture = os.path.join(out, "page.pnm")
                self.scanimage("-d", "korval:" + device, "--format=pnm", "--mode", "Gray", "--resolution", "100",
                               *options, "-o", picture)
                self.assertEqual(read_pnm(picture)[1:3], (width, height))

    def test_duplex_batch_gives_front_and_back_of_each_sheet_in_order(self):
        device = list(DEVICES)[1]
        ipm = DEVICES[device][1]
        with tempfile.TemporaryDirectory() as out:
            self.scanimage("-d", "korval:" + device, "--format=pnm", "--source", "ADF Duplex", "--page-count", "2",
                           "--resolution", "150", "--mode", "Gray", "-x", "60", "-y", "40",
                           "--batch=" + os.path.join(out, "p%d.pnm"))
            self.assertEqual(sorted(os.listdir(out)), ["p%d.pnm" % n for n in (1, 2, 3, 4)])
            tool = os.path.join(out, "k")
            subprocess.run([KORVAL, "scan", "--quiet", "--device", ipm, "--source", "duplex", "--pages", "4",
                            "--dpi", "150", "--size", "60x40", "--mode", "gray", "--transfer", "memory",
                            "--out", tool], check=True, capture_output=True, env=dict(os.environ, TMPDIR=self.tmp))
            for page in (1, 2, 3, 4):
                ours = read_pnm(os.path.join(out, "p%d.pnm" % page))
                theirs = read_pnm(os.path.join(tool, "page-%03d.pgm" % page))
                self.assertEqual(ours, theirs, "page %d differs from korval scan's" % page)
                # The grey ramp (the first band below the mark) runs from
                # black on the left on a front, from white on a back.
                _, width, height, _, samples = ours
                shorter = min(width, height)
                margin, mark = max(1, shorter // 20), max(2, shorter // 8)
                top = margin * 3 + mark + mark // 2
                row = top + max(1, (height - top) // 4) // 2
                left, right = samples[row * width + 2], samples[row * width + width - 3]
                self.assertEqual(left > right, page % 2 == 0, "page %d: ramp %d .. %d" % (page, left, right))


if __name__ == "__main__":
    args, PRELOAD = front_end_arguments(sys.argv[1:])
    KORVAL, BACKEND_DIR, ds1_ini, ds1_ipm, sf2_ini, sf2_ipm = args[:6]
    DEVICES = {"korval_ds1": (ds1_ini, ds1_ipm), "sheetfed": (sf2_ini, sf2_ipm)}
    sys.argv = sys.argv[:1] + args[6:]
    unittest.main(verbosity=2)
