#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval scan` written with scanimage's habits (--resolution, SANE mode
names in any letter case, -l -t -x -y or --area, -o FILE, -o -, --batch with
--batch-start) against scanimage of the same settings through the korval
SANE backend: the same file names in the same folder, the same pixels.

    scanimage_habits_test.py KORVAL_TOOL BACKEND_DIR [--preload RUNTIME | --sanitized]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pnm import read_pnm  # noqa: E402
from sane_env import front_end_arguments, korval_only_sane_env  # noqa: E402

KORVAL = BACKEND_DIR = PRELOAD = None
SCANIMAGE = "/usr/bin/scanimage"

# (case, scanimage's arguments, korval scan's, written the same way where
# scanimage's habit is the point). Each runs in an empty folder of its own.
CASES = [
    ("resolution_and_window", ["--resolution", "75", "--mode", "Gray", "-l", "10", "-t", "5", "-x", "50", "-y", "30",
                               "--format=pnm", "-o", "page.pgm"],
     ["--resolution", "75", "--mode", "Gray", "-l", "10", "-t", "5", "-x", "50", "-y", "30", "-o", "page.pgm"]),
    ("area_in_one_option", ["--resolution", "100", "-l", "20.5", "-t", "7", "-x", "33.3", "-y", "21",
                            "--format=pnm", "-o", "area.ppm"],
     ["--resolution", "100", "--area", "20.5,7,33.3,21", "-o", "area.ppm"]),
    ("mode_in_other_letter_case", ["--mode", "Lineart", "--resolution", "150", "-x", "40", "-y", "25",
                                   "--format=pnm", "-o", "lines.pbm"],
     ["--mode", "LINEART", "--dpi", "150", "-x", "40", "-y", "25", "-o", "lines.pbm"]),
    ("colour_png_by_extension", ["--mode", "Color", "--resolution", "75", "-x", "30", "-y", "20",
                                 "--format=png", "-o", "colour.png"],
     ["--mode", "color", "--resolution", "75", "-x", "30", "-y", "20", "-o", "colour.png"]),
    ("batch_from_the_feeder", ["--source", "ADF", "--page-count", "3", "--mode", "Gray", "--resolution", "100",
                               "-x", "30", "-y", "20", "--format=pnm", "--batch=sheet-%d.pgm", "--batch-start", "4"],
     ["--source", "adf", "--pages", "3", "--mode", "gray", "--resolution", "100", "-x", "30", "-y", "20",
      "--batch=sheet-%d.pgm", "--batch-start", "4"]),
    ("batch_with_leading_zeros", ["--source", "ADF", "--page-count", "2", "--resolution", "100", "-x", "20",
                                  "-y", "20", "--format=pnm", "--batch=scan%03d.ppm"],
     ["--source", "adf", "--pages", "2", "--resolution", "100", "-x", "20", "-y", "20", "--batch=scan%03d.ppm"]),
]


def pixels(path):
    """What a PNM or PNG file holds, as (kind, width, height, samples)."""
    with open(path, "rb") as f:
        head = f.read(8)
    if head.startswith(b"\x89PNG"):
        from PIL import Image
        with Image.open(path) as image:
            return (image.mode, image.width, image.height, image.tobytes())
    kind, width, height, maxval, samples = read_pnm(path)
    return (kind, width, height, maxval, samples)


class ScanimageHabitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="korval-habits-")
        cls.tmp = os.path.join(cls.work, "tmp")
        os.makedirs(cls.tmp)
        cls.env = korval_only_sane_env(os.path.join(cls.work, "config"), BACKEND_DIR, cls.tmp, PRELOAD)
        # The sanitizer runtime is preloaded into scanimage only: an
        # instrumented korval carries its own and refuses a second one.
        cls.tool_env = dict(os.environ, TMPDIR=cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_in(self, folder, command, **extra):
        os.makedirs(folder)
        env = self.env if command[0] == SCANIMAGE else self.tool_env
        result = subprocess.run(command, cwd=folder, capture_output=True, env=env, timeout=60, **extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_each_habit_gives_scanimages_files_and_pixels(self):
        for name, sane_args, korval_args in CASES:
            with self.subTest(case=name):
                theirs = os.path.join(self.work, name, "scanimage")
                ours = os.path.join(self.work, name, "korval")
                self.run_in(theirs, [SCANIMAGE, "-d", "korval:sim", *sane_args])
                self.run_in(ours, [os.path.abspath(KORVAL), "scan", "--quiet", *korval_args])
                self.assertEqual(sorted(os.listdir(ours)), sorted(os.listdir(theirs)))
                for file in os.listdir(theirs):
                    self.assertEqual(pixels(os.path.join(ours, file)), pixels(os.path.join(theirs, file)), file)

    def test_dash_o_dash_writes_the_page_to_standard_output(self):
        for fmt, extension in [(None, "pnm"), ("png", "png"), ("tiff", "tif")]:
            with self.subTest(format=fmt):
                folder = os.path.join(self.work, "stdout-%s" % extension)
                window = ["--mode", "Gray", "--resolution", "75", "-x", "30", "-y", "20"]
                theirs = self.run_in(folder + "-scanimage", [SCANIMAGE, "-d", "korval:sim", *window,
                                                              "--format=" + (fmt or "pnm")]).stdout
                ours = self.run_in(folder, [os.path.abspath(KORVAL), "scan", *window, "-o", "-"] +
                                   (["--format", fmt] if fmt else []))
                self.assertEqual(os.listdir(folder), [], "nothing but standard output is written")
                self.assertIn(b"delivered page 1: standard output", ours.stderr)
                self.assertIn(b"1 of 1 pages scanned", ours.stderr, "the summary goes to standard error")
                for data, path in [(theirs, folder + "/theirs." + extension), (ours.stdout, folder + "/ours." + extension)]:
                    with open(path, "wb") as f:
                        f.write(data)
                if fmt == "tiff":
                    from PIL import Image
                    with Image.open(folder + "/ours.tif") as a, Image.open(folder + "/theirs.tif") as b:
                        self.assertEqual((a.mode, a.size, a.tobytes()), (b.mode, b.size, b.tobytes()))
                else:
                    self.assertEqual(pixels(folder + "/ours." + extension), pixels(folder + "/theirs." + extension))


if __name__ == "__main__":
    args, PRELOAD = front_end_arguments(sys.argv[1:])
    KORVAL, BACKEND_DIR = args[:2]
    sys.argv = sys.argv[:1] + args[2:]
    unittest.main(verbosity=2)
