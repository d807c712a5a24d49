#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The feeder as a stack of paper in one open SANE device, driven through
python-sane as simple-scan and other front ends drive it: a batch runs to
"out of documents", and the next batch in the same open device finds the
whole stack again; a batch cancelled after its first page (with pages
scanned ahead and not delivered) puts those sheets back, so the next batch
goes on with sheet 2; a front end that cancels after every page (python-
sane's plain snap) gets every sheet once; with documents, page-count is
inactive (the stack decides); a README in the folder is skipped.

The SANE calls run in a child process: the backend is found through the
environment, which must be set before the process starts.

    sane_batches_test.py BACKEND_DIR [--preload RUNTIME | --sanitized]
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from sane_env import korval_only_sane_env  # noqa: E402

BACKEND_DIR = None
PRELOAD = None
SHEETS = (("sheet1.png", 40), ("sheet2.png", 120), ("sheet10.png", 200))
STACK = [40, 120, 200]

CHILD = r"""
import json, sys
import sane

def level(picture):
    from PIL import ImageStat
    return round(ImageStat.Stat(picture.convert("L")).mean[0])

def batch(device, most=None, cancel_each=False):
    # Pages until the feeder is empty (or `most`), as python-sane's
    # multi_scan takes them; with `cancel_each`, sane_cancel after every
    # page, as its plain snap() does.
    levels, end = [], None
    while most is None or len(levels) < most:
        try:
            device.start()
        except Exception as error:  # _sane.error: the batch's end
            end = str(error)
            break
        levels.append(level(device.snap(no_cancel=not cancel_each)))
    return {"levels": levels, "end": end}

sane.init()
device = sane.open("korval:sim")
device.source = "ADF"
device.mode = "Gray"
device.resolution = 100
device.br_x = 25.4
device.br_y = 25.4
result = {"page_count_active": device["page_count"].is_active()}
result["first"] = batch(device)
result["second"] = batch(device)
result["cancelled"] = batch(device, most=1)
device.cancel()
result["after_cancel"] = batch(device)
result["refilled"] = batch(device)
result["cancel_each"] = batch(device, cancel_each=True)
result["after_cancel_each"] = batch(device)
device.close()
sane.exit()
print(json.dumps(result))
"""


class SaneBatchesTest(unittest.TestCase):
    def test_every_batch_in_one_open_device_finds_the_whole_stack(self):
        with tempfile.TemporaryDirectory(prefix="korval-sane-batches-") as work:
            stack = os.path.join(work, "stack")
            tmp = os.path.join(work, "tmp")
            os.makedirs(stack)
            os.makedirs(tmp)
            for name, grey in SHEETS:
                Image.new("L", (300, 300), grey).save(os.path.join(stack, name), dpi=(300, 300))
            with open(os.path.join(stack, "README.txt"), "w") as f:
                f.write("not a sheet\n")
            env = korval_only_sane_env(os.path.join(work, "sane.d"), BACKEND_DIR, tmp, PRELOAD)
            env["KORVAL_DOCUMENTS"] = stack
            run = subprocess.run(["/usr/bin/python3", "-c", CHILD], env=env, capture_output=True, text=True,
                                 timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            result = json.loads(run.stdout.strip().splitlines()[-1])
            self.assertFalse(result["page_count_active"], "page-count is shown although the stack decides")
            expected = {"first": STACK, "second": STACK,
                        # cancelled after page 1: the sheets scanned ahead go back
                        "after_cancel": STACK[1:], "refilled": STACK,
                        # sane_cancel after every page ends each batch there;
                        # the start after the last sheet finds the feeder empty
                        "cancel_each": STACK, "after_cancel_each": STACK}
            for name, levels in expected.items():
                with self.subTest(batch=name):
                    self.assertEqual(result[name]["levels"], levels)
                    self.assertIn("out of documents", result[name]["end"].lower())
            self.assertEqual(result["cancelled"]["levels"], [40])
            self.assertIn("README.txt: not a document, skipped", run.stderr)
            self.assertEqual(os.listdir(tmp), [], "a temporary file was left")


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--sanitized" in args:
        print("skipped: the uninstrumented front end cannot load an instrumented backend")
        sys.exit(77)
    if "--preload" in args:
        at = args.index("--preload")
        PRELOAD = args[at + 1]
        del args[at:at + 2]
    BACKEND_DIR = args[0]
    sys.argv = sys.argv[:1] + args[1:]
    unittest.main(verbosity=2)
