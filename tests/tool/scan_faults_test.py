#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval scan` with the device's faults: each condition at each stage of a
page exits with its own status and says it in words, keeps the pages
delivered before it (read back by Pillow), removes the page in progress and
every temporary file, whatever the transfer and storage; a schedule that the
job never reaches, an unknown fault or a malformed duration is a usage error.

    scan_faults_test.py KORVAL_BINARY
"""
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

KORVAL = None

SMALL = ["--size", "60x40", "--dpi", "100", "--source", "adf", "--batch-lines", "16"]

# fault, exit status, words on stderr
CONDITIONS = [
    ("jam", 3, "paper jam in the document feeder"),
    ("double-feed", 4, "double feed"),
    ("cover-open", 5, "cover is open"),
    ("device-gone", 7, "the scanner is gone"),
    ("cancel", 130, "cancel was pressed on the scanner"),
]
# where on page 3 the fault comes: before it, mid-page, after its last line
STAGES = [("before", ""), ("mid-page", ":40"), ("last line", ":100000")]
TRANSFERS = [["--transfer", "file"], ["--transfer", "memory", "--storage", "segments"],
             ["--transfer", "dib"]]


def run_scan(out_dir, temp_dir, *args):
    return subprocess.run([KORVAL, "scan", "--out", out_dir, "--quiet", *args], capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, TMPDIR=temp_dir))


class ScanFaultsTest(unittest.TestCase):
    def test_each_condition_at_each_stage_keeps_the_pages_before_it(self):
        for index, (fault, status, words) in enumerate(CONDITIONS):
            for stage, lines in STAGES:
                transfer = TRANSFERS[index % len(TRANSFERS)]
                with self.subTest(fault=fault, stage=stage, transfer=transfer), \
                        tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as tmp:
                    result = run_scan(out, tmp, *SMALL, *transfer, "--pages", "4", "--fault", fault + "@3" + lines)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(words, result.stderr)
                    self.assertIn("2 page(s) delivered", result.stderr)
                    names = sorted(os.listdir(out))
                    self.assertEqual([os.path.splitext(n)[0] for n in names], ["page-001", "page-002"])
                    for name in names:
                        with Image.open(os.path.join(out, name)) as image:
                            image.load()
                    self.assertEqual(os.listdir(tmp), [], "temporary files left")

    def test_a_busy_device_refuses_the_job_and_an_empty_feeder_ends_it(self):
        with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as tmp:
            busy = run_scan(out, tmp, *SMALL, "--fault", "busy:1m")
            self.assertEqual(busy.returncode, 6, busy.stderr)
            self.assertIn("busy", busy.stderr)
            self.assertEqual(os.listdir(out), [])
            empty = run_scan(out, tmp, *SMALL, "--pages", "5", "--feeder-sheets", "2")
            self.assertEqual(empty.returncode, 0, empty.stderr)
            self.assertEqual(sorted(os.listdir(out)), ["page-001.bmp", "page-002.bmp"])
            self.assertEqual(os.listdir(tmp), [])

    def test_faults_that_cannot_be_are_usage_errors(self):
        cases = [
            (["--pages", "2", "--fault", "jam@3"], "the job has only 2 page(s)"),
            (["--fault", "smoke@1"], "unknown fault"),
            (["--fault", "busy:5x"], "busy takes a duration"),
            (["--fault", "jam@0"], "jam takes a page from 1"),
            (["--fault", "jam@1,cover-open@1:5"], "page 1 already has a fault"),
            (["--pacing", "fast"], "--pacing"),
            (["--source", "platen", "--feeder-sheets", "2"], "--feeder-sheets needs"),
        ]
        with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as tmp:
            for args, message in cases:
                with self.subTest(args=args):
                    result = run_scan(out, tmp, "--size", "60x40", "--dpi", "100",
                                      *([] if "--source" in args else ["--source", "adf"]), *args)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
