#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The SANE backend driven by SANE's own front ends (Debian sane-utils):
scanimage lists the device and its options, writes pictures equal pixel for
pixel to the pages `korval scan` writes for the same settings, scans the
feeder in batch mode, passes its own backend test and survives SIGINT;
saned serves the device to scanimage through SANE's net backend.

    sane_frontends_test.py KORVAL_TOOL BACKEND_DIR DEVICE_INI DEVICE_IPM [--preload RUNTIME | --sanitized]

scanimage and saned are not instrumented: a backend built with
AddressSanitizer needs the sanitizer's shared RUNTIME preloaded into them.
--sanitized (a backend they cannot load) exits with 77, skipped.
"""
import configparser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pnm import read_pnm  # noqa: E402
from sane_env import front_end_arguments, korval_only_sane_env  # noqa: E402

KORVAL = None
BACKEND_DIR = None
DEVICE_INI = None
DEVICE_IPM = None
PRELOAD = None  # the sanitizer runtime the front ends need, if any
SCANIMAGE = "/usr/bin/scanimage"
SANED = "/usr/sbin/saned"

# Small pages keep every run short: 60 x 40 mm at 75 dpi.
SMALL = ["--resolution", "75", "-x", "60", "-y", "40"]
# The example device's feeder starts at 100 dpi.
SMALL_FED = ["--resolution", "100", "-x", "60", "-y", "40"]


class SaneFrontEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="korval-sane-")
        cls.config = os.path.join(cls.work, "config")
        cls.tmp = os.path.join(cls.work, "tmp")
        os.makedirs(cls.tmp)
        cls.env = korval_only_sane_env(cls.config, BACKEND_DIR, cls.tmp, PRELOAD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def tearDown(self):
        # Neither the backend nor the library leaves files in TMPDIR behind.
        self.assertEqual(os.listdir(self.tmp), [])

    def scanimage(self, *args, env=None, timeout=60):
        return subprocess.run([SCANIMAGE, *args], capture_output=True, env=env or self.env, timeout=timeout)

    def korval_scan(self, out, *args):
        # The tool carries its own sanitizer runtime: no preload.
        # Rows read while scanning, unless the case asks for another transfer.
        transfer = [] if "--transfer" in args else ["--transfer", "memory"]
        result = subprocess.run([KORVAL, "scan", "--quiet", *transfer, "--out", out, *args],
                                capture_output=True, text=True, timeout=60, env=dict(os.environ, TMPDIR=self.tmp))
        self.assertEqual(result.returncode, 0, result.stderr)

    def assert_same_picture(self, sane_path, korval_path):
        with Image.open(sane_path) as ours, Image.open(korval_path) as theirs:
            self.assertEqual((ours.mode, ours.size), (theirs.mode, theirs.size))
            self.assertEqual(ours.tobytes(), theirs.tobytes(), "pixels differ")
        # Pillow narrows 48-bit colour to 8 bits, so the samples are compared as stored too.
        a, b = read_pnm(sane_path), read_pnm(korval_path)
        self.assertEqual(a[:4], b[:4])
        self.assertEqual(a[4], b[4], "samples differ")

    def test_lists_the_device_and_every_option_with_its_constraint(self):
        listed = self.scanimage("-L")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(b"device `korval:sim'", listed.stdout)

        ini = configparser.ConfigParser()
        ini.optionxform = str
        with open(DEVICE_INI, encoding="utf-8") as f:
            ini.read_string("[top]\n" + f.read())
        def values(key):
            for section in ini.sections():
                if key in ini[section]:
                    return ini[section][key].split(":", 1)[1].split(",")
            self.fail("%s missing from the device" % key)
        resolutions = "|".join(values("ResolutionList_Platen"))
        width, height = (v.split(".")[0] for v in values("ScanSize_Platen"))

        shown = self.scanimage("-d", "korval:sim", "-A")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        text = shown.stdout.decode()
        for expected in ("--mode Lineart|Gray|Color [Color]", "--depth 8|16bit [8]",
                         "--resolution %sdpi [100]" % resolutions, "--source Flatbed|ADF|ADF Duplex|Transparency Adapter [Flatbed]",
                         "--page-count 1..100 (in steps of 1) [inactive]",
                         "-l 0..%smm [0]" % width, "-t 0..%smm [0]" % height,
                         "-x 0..%smm [%s]" % (width, width), "-y 0..%smm [%s]" % (height, height),
                         "--orientation 0..7 (in steps of 1) [0] [advanced]"):
            self.assertIn(expected, text)

    def test_the_manual_page_gives_every_option_with_its_range(self):
        # sane-korval.5 is configured into the backend's build folder.
        with open(os.path.join(BACKEND_DIR, "sane-korval.5")) as f:
            page = re.sub(r"\\f[BIRP]|\"|^\.\w+ ", "", f.read(), flags=re.M).replace("\\-", "-")
        page = re.sub(" +", " ", page)
        shown = self.scanimage("-d", "korval:sim", "-A")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        options = re.findall(r"^ +(--?[a-z-]+) (\S+)", shown.stdout.decode(), re.M)
        self.assertGreaterEqual(len(options), 9, options)
        for name, constraint in options:
            with self.subTest(option=name):
                # The units scanimage adds to a list (dpi, bit) are in the page's words.
                expected = "%s %s" % (name, re.sub("(dpi|bit)$", "", constraint))
                self.assertRegex(page, r"(?<![\w-])%s\b" % re.escape(expected), "not in the page: " + expected)

    def test_korval_conf_names_the_device_file(self):
        cases = [
            # korval.conf, device listed, message
            ("device " + DEVICE_IPM + "  # the built example\n", b"korval:korval_ds1", b""),
            ("device " + DEVICE_IPM + "\nname office\n", b"korval:office", b""),
            ("device /nonexistent/model.ipm\n", None, b"cannot open /nonexistent/model.ipm"),
        ]
        for text, listed, message in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as config:
                shutil.copy(os.path.join(self.config, "dll.conf"), config)
                with open(os.path.join(config, "korval.conf"), "w") as f:
                    f.write(text)
                result = self.scanimage("-L", env=dict(self.env, SANE_CONFIG_DIR=config))
                if listed:
                    self.assertIn(b"device `" + listed + b"'", result.stdout, result.stderr)
                self.assertNotIn(b"korval:sim", result.stdout, "the example is offered only without a device line")
                self.assertIn(message, result.stderr)

    def test_each_mode_equals_the_page_of_korval_scan(self):
        cases = [
            # scanimage mode and depth, korval scan mode, orientation
            ("Lineart", None, "bw", 0),
            ("Gray", "8", "gray", 0),
            ("Color", "8", "color", 0),
            ("Gray", "16", "gray16", 0),
            ("Color", "16", "color48", 0),
            # Transposed and mirrored: rows come once the page is complete.
            ("Color", "8", "color", 5),
            ("Lineart", None, "bw", 3),
        ]
        for mode, depth, korval_mode, orientation in cases:
            with self.subTest(mode=mode, depth=depth, orientation=orientation), \
                    tempfile.TemporaryDirectory() as out:
                sane_path = os.path.join(out, "sane.pnm")
                args = ["-d", "korval:sim", "--format=pnm", "--mode", mode, "--orientation", str(orientation),
                        *SMALL, "-o", sane_path]
                if depth:
                    args += ["--depth", depth]
                result = self.scanimage(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.korval_scan(os.path.join(out, "k"), "--pages", "1", "--dpi", "75", "--size", "60x40",
                                 "--mode", korval_mode, "--orientation", str(orientation))
                page = os.path.join(out, "k", os.listdir(os.path.join(out, "k"))[0])
                self.assert_same_picture(sane_path, page)
                if depth != "16":
                    # Also against the BMP the library saves itself (stored
                    # bottom-up, blue-green-red), which Pillow decodes on its own.
                    bmp = os.path.join(out, "bmp")
                    self.korval_scan(bmp, "--transfer", "file", "--pages", "1", "--dpi", "75", "--size", "60x40",
                                     "--mode", korval_mode, "--orientation", str(orientation))
                    with Image.open(sane_path) as ours, Image.open(os.path.join(bmp, "page-001.bmp")) as saved:
                        target = "RGB" if mode == "Color" else "L"
                        self.assertEqual(ours.convert(target).tobytes(), saved.convert(target).tobytes())

    def test_values_outside_a_list_take_its_nearest_entry(self):
        cases = [
            # scanimage options, korval scan's settings for the page expected
            (["--source", "ADF", "--resolution", "75"], ["--source", "adf", "--dpi", "100"]),
            (["--resolution", "74"], ["--dpi", "75"]),
            (["--resolution", "2400"], ["--dpi", "1200"]),
            (["--resolution", "1300", "--mode", "Gray", "--depth", "32"], ["--dpi", "1200", "--mode", "gray16"]),
        ]
        for options, korval_options in cases:
            with self.subTest(options=options), tempfile.TemporaryDirectory() as out:
                sane_path = os.path.join(out, "sane.pnm")
                result = self.scanimage("-d", "korval:sim", "--format=pnm", *options, "-x", "10", "-y", "8",
                                        "-o", sane_path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"failed", result.stderr)
                mode = [] if "--mode" in korval_options else ["--mode", "color"]
                self.korval_scan(os.path.join(out, "k"), "--pages", "1", "--size", "10x8", *mode, *korval_options)
                page = os.path.join(out, "k", os.listdir(os.path.join(out, "k"))[0])
                self.assert_same_picture(sane_path, page)

    def test_batch_from_the_feeder_gives_exactly_the_page_count(self):
        with tempfile.TemporaryDirectory() as out:
            result = self.scanimage("-d", "korval:sim", "--format=pnm", "--source", "ADF", "--page-count", "3",
                                    *SMALL_FED, "--batch=" + os.path.join(out, "p%d.pnm"))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(b"3 pages scanned", result.stderr)
            self.assertEqual(sorted(n for n in os.listdir(out)), ["p1.pnm", "p2.pnm", "p3.pnm"])
            # The pages differ (their colour patches turn), so this also checks their order.
            self.korval_scan(os.path.join(out, "k"), "--pages", "3", "--dpi", "100", "--size", "60x40")
            for page in (1, 2, 3):
                self.assert_same_picture(os.path.join(out, "p%d.pnm" % page),
                                         os.path.join(out, "k", "page-%03d.ppm" % page))

    def test_batch_stops_at_each_condition_with_its_sane_status(self):
        # fault (KORVAL_FAULT for one run), pages written, scanimage's words
        cases = [
            ("jam@3", ["p1.pnm", "p2.pnm"], b"Document feeder jammed"),
            ("double-feed@2:10", ["p1.pnm"], b"Document feeder jammed"),
            ("cover-open@2:10", ["p1.pnm"], b"Scanner cover is open"),
            ("device-gone@2:1", ["p1.pnm"], b"Error during device I/O"),
            ("busy:1m", [], b"Device busy"),
        ]
        for fault, pages, words in cases:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as out:
                env = dict(self.env, KORVAL_FAULT=fault)
                result = self.scanimage("-d", "korval:sim", "--format=pnm", "--source", "ADF", "--page-count", "4",
                                        *SMALL_FED, "--batch=" + os.path.join(out, "p%d.pnm"), env=env)
                self.assertNotEqual(result.returncode, 0, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(sorted(n for n in os.listdir(out) if n.endswith(".pnm")), pages, result.stderr)
                for name in pages:
                    with Image.open(os.path.join(out, name)) as image:
                        self.assertEqual(image.size, (236, 157))

    def test_an_unknown_korval_variable_is_warned_about_once(self):
        # The old plural name of KORVAL_FAULT schedules nothing: it is named.
        env = dict(self.env, KORVAL_FAULTS="jam@1")
        result = self.scanimage("-d", "korval:sim", "--format=pnm", *SMALL, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count(b"KORVAL_FAULTS"), 1, result.stderr)
        self.assertIn(b"the variable KORVAL_FAULTS is not one korval reads; it is ignored (did you mean KORVAL_FAULT?)",
                      result.stderr)
        self.assertTrue(result.stdout.startswith(b"P6\n"))

    def test_a_counted_feeder_runs_empty(self):
        with tempfile.TemporaryDirectory() as out:
            env = dict(self.env, KORVAL_FEEDER_SHEETS="2")
            result = self.scanimage("-d", "korval:sim", "--format=pnm", "--source", "ADF", "--page-count", "5",
                                    *SMALL_FED, "--batch=" + os.path.join(out, "p%d.pnm"), env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(b"2 pages scanned", result.stderr)
            self.assertEqual(sorted(os.listdir(out)), ["p1.pnm", "p2.pnm"])

    def test_scanimage_backend_self_test_passes(self):
        for mode in ("Color", "Lineart"):
            with self.subTest(mode=mode):
                result = self.scanimage("-d", "korval:sim", "-T", "--mode", mode, *SMALL)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"FAIL", result.stderr)
                self.assertIn(b"PASS", result.stderr)

    def test_sigint_mid_page_exits_cleanly_and_the_next_scan_works(self):
        # 600 dpi grey A4 (35 MB) to a pipe read slowly: the signal lands while
        # scanimage is still in the page.
        with subprocess.Popen([SCANIMAGE, "-d", "korval:sim", "--format=pnm", "--mode", "Gray",
                               "--resolution", "600", "-x", "210", "-y", "297"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env) as process:
            head = process.stdout.read(200000)
            process.send_signal(signal.SIGINT)
            rest = process.stdout.read()
            stderr = process.stderr.read()
            process.wait(timeout=60)
        self.assertGreaterEqual(process.returncode, 0, "scanimage died of a signal: %s" % stderr)
        self.assertIn(b"canceled", stderr.lower().replace(b"cancelled", b"canceled"))
        self.assertLess(len(head) + len(rest), 4961 * 7016)
        with tempfile.TemporaryDirectory() as out:
            result = self.scanimage("-d", "korval:sim", "--format=pnm", *SMALL, "-o", os.path.join(out, "x.pnm"))
            self.assertEqual(result.returncode, 0, result.stderr)
            with Image.open(os.path.join(out, "x.pnm")) as image:
                self.assertEqual(image.size, (177, 118))

    def test_saned_serves_the_same_picture_over_the_network(self):
        # This net backend reaches saned only on the sane-port service
        # (6566), so the server and the client run in a private network
        # namespace, whose loopback has that port free, and a private
        # process namespace, so that saned and every child it forks end
        # with the script.
        unshare = ["unshare", "--net", "--pid", "--fork"]
        probe = subprocess.run([*unshare, "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private namespaces (unshare): %s" % probe.stderr.decode().strip())
        with tempfile.TemporaryDirectory() as out:
            server, client = os.path.join(out, "server"), os.path.join(out, "client")
            os.makedirs(server)
            os.makedirs(client)
            with open(os.path.join(server, "dll.conf"), "w") as f:
                f.write("korval\n")
            with open(os.path.join(server, "saned.conf"), "w") as f:
                f.write("127.0.0.1\n")
            with open(os.path.join(client, "dll.conf"), "w") as f:
                f.write("net\n")
            with open(os.path.join(client, "net.conf"), "w") as f:
                f.write("connect_timeout = 10\n127.0.0.1\n")
            picture = os.path.join(out, "net.pnm")
            script = (
                'ip link set lo up || exit 90\n'
                'SANE_CONFIG_DIR="$1" LD_PRELOAD="$KORVAL_PRELOAD" "$3" -l -b 127.0.0.1 -e -d 1 & saned=$!\n'
                'trap \'kill $saned 2>/dev/null; wait $saned 2>/dev/null\' EXIT\n'
                # saned listening within a minute, however loaded the machine.
                'for i in $(seq 1200); do (exec 3<>/dev/tcp/127.0.0.1/6566) 2>/dev/null && break\n'
                '  kill -0 $saned 2>/dev/null || { echo "saned ended before it listened" >&2; exit 91; }\n'
                '  [ "$i" = 1200 ] && { echo "saned did not listen within 60 s" >&2; exit 92; }\n'
                '  sleep 0.05; done\n'
                'SANE_CONFIG_DIR="$2" LD_PRELOAD="$KORVAL_PRELOAD" "$4" -d net:127.0.0.1:korval:sim --format=pnm '
                '--resolution 75 -x 60 -y 40 --mode Color -o "$5"\n')
            env = dict(self.env, KORVAL_PRELOAD=self.env.get("LD_PRELOAD", ""))
            env.pop("LD_PRELOAD", None)
            result = subprocess.run([*unshare, "/bin/bash", "-c", script, "net-test", server, client,
                                     SANED, SCANIMAGE, picture],
                                    capture_output=True, env=env, timeout=90)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.korval_scan(os.path.join(out, "k"), "--pages", "1", "--dpi", "75", "--size", "60x40")
            self.assert_same_picture(picture, os.path.join(out, "k", "page-001.ppm"))


if __name__ == "__main__":
    args, PRELOAD = front_end_arguments(sys.argv[1:])
    KORVAL, BACKEND_DIR, DEVICE_INI, DEVICE_IPM = args[:4]
    sys.argv = sys.argv[:1] + args[4:]
    unittest.main(verbosity=2)
