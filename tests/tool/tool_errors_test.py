#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The mistakes and mishaps a newcomer meets with the korval tool, each
answered in one clear line: output that cannot be written, options and
commands that do not exist, device files that are no device files, files
that would be overwritten or left stale, and a full disk.

    tool_errors_test.py KORVAL_BINARY EXAMPLE_DEVICE_IPM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KORVAL = None
DEVICE_IPM = None

SMALL = ["--size", "60x40", "--dpi", "75", "--quiet"]


def korval(*args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=None, cwd=None):
    return subprocess.run([KORVAL, *args], stdout=stdout, stderr=stderr, text=True, timeout=120, env=env, cwd=cwd)


class WriteErrorTest(unittest.TestCase):
    def test_output_that_cannot_be_written_fails_with_the_cause(self):
        with tempfile.TemporaryDirectory() as out:
            cases = [
                ["codes"],
                ["--help"],
                ["codes", "IDB_ERR_BLOCKED"],
                ["ipm", "--help"],
                ["ipm", "dump", DEVICE_IPM],
                ["scan", "--out", out, "--pages", "1", *SMALL],
                ["scan", "--help"],
                ["--version"],
            ]
            for arguments in cases:
                with self.subTest(arguments=arguments), open("/dev/full", "w") as full:
                    result = korval(*arguments, stdout=full)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("korval: write error: No space left on device", result.stderr)


class FullDiskTest(unittest.TestCase):
    """A small tmpfs that fills up, where this process may mount one."""

    def mount_small(self, size):
        folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, folder)
        mounted = subprocess.run(["/usr/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["/usr/bin/umount", folder], check=True)
        return folder

    def test_a_full_disk_is_named_as_the_cause(self):
        cases = [
            # arguments, where the disk is full ("out" or "temp"), the message
            (["--transfer", "file"], "out", "cannot save %(out)s/page-003.bmp: No space left on device"),
            (["--transfer", "memory", "--format", "pnm"], "out",
             "cannot write %(out)s/page-003.ppm: No space left on device"),
            (["--transfer", "dib", "--format", "tiff"], "out",
             "cannot write %(out)s/page-003.tif: No space left on device"),
            (["--storage", "segments"], "temp", "segment files go to %(temp)s: No space left on device"),
        ]
        for arguments, full, message in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as base:
                # Two pages of 63 kB fit into 150 kB, the third does not; one
                # segment file does not fit into 32 kB.
                small = self.mount_small("150k" if full == "out" else "32k")
                out = os.path.join(small if full == "out" else base, "pages")
                temp = small if full == "temp" else base
                # The device is named, so that only pages and segments take
                # space (the example built in would be written to TMPDIR).
                result = korval("scan", "--out", out, "--pages", "4", "--device", DEVICE_IPM, *SMALL, *arguments,
                                env=dict(os.environ, TMPDIR=temp))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message % {"out": out, "temp": temp}, result.stderr)
                self.assertEqual([n for n in os.listdir(out) if n.startswith(".")], [], "partial files left")


class DeviceFileTest(unittest.TestCase):
    def test_files_that_are_no_device_files_are_named_for_what_they_are(self):
        with tempfile.TemporaryDirectory() as base:
            ini = os.path.join(base, "my_scanner.ini")
            with open(ini, "w") as f:
                f.write("[DeviceSpec]\nProductName=T_STR__:Mine\n")
            keyless = os.path.join(base, "keyless.ipm")
            with open(keyless, "wb") as f:
                f.write(bytes(~b & 0xFF for b in b"[Nothing]\nhere=1\n"))
            empty = os.path.join(base, "empty.ipm")
            open(empty, "w").close()
            cases = [
                # file, what is said about it, commands that say it
                (ini, "%s is INI text that was never encoded; run 'korval ipm encode %s OUT' first" % (ini, ini),
                 ("scan", "serve", "check", "dump")),
                ("/dev/null", "/dev/null is empty (the null device), not a device file", ("scan", "serve", "dump")),
                (empty, "%s is empty, not a device file" % empty, ("scan", "check", "dump")),
                (base, "%s is a folder, not a device file" % base, ("scan", "serve", "check", "dump")),
                ("/etc/passwd", "/etc/passwd is text, not a device file", ("scan", "dump")),
                (KORVAL, "%s is not a device file: it does not decode to text" % KORVAL, ("scan", "check")),
                (keyless, "%s is not a device file: none of the 60 device keys is in it" % keyless, ("dump",)),
                (os.path.join(base, "absent.ipm"), "No such file or directory", ("scan", "check", "dump")),
            ]
            commands = {
                "scan": ["scan", "--out", os.path.join(base, "out"), "--device"],
                "serve": ["serve", "--listen", "127.0.0.1:0", "--no-announce", "--time-limit", "1", "--device"],
                "check": ["ipm", "check"],
                "dump": ["ipm", "dump"],
            }
            served = "serve" in korval("--help").stdout
            for path, words, names in cases:
                for name in names:
                    if name == "serve" and not served:
                        continue
                    with self.subTest(file=path, command=name):
                        result = korval(*commands[name], path)
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn(words, result.stderr)
                        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                        self.assertFalse(os.path.exists(os.path.join(base, "out")))


class OutputFolderTest(unittest.TestCase):
    def unwritable_folder(self):
        """A folder nobody may write into: read-only tmpfs for root (who
        may write anywhere else), a folder without write permission otherwise."""
        folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, folder)
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            return folder, "you have no permission to write there"
        mounted = subprocess.run(["/usr/bin/mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["/usr/bin/umount", folder], check=True)
        return folder, "it is on a read-only file system"

    def test_an_unwritable_folder_is_refused_before_the_first_page(self):
        folder, cause = self.unwritable_folder()
        for arguments in (["--out", folder], ["-o", folder + "/page.pdf"], ["--batch=" + folder + "/p%d.pnm"],
                          ["--out", folder, "--format", "pdf"]):
            with self.subTest(arguments=arguments):
                result = korval("scan", *arguments, "--size", "60x40", "--dpi", "75", "--pages", "2")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, "korval scan: cannot write into the folder %s: %s\n" % (folder, cause))
                self.assertEqual(result.stdout, "", "nothing was scanned, so there is no summary")

    def test_a_failed_scan_says_why_first_and_counts_what_it_delivered(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(korval("scan", "--out", out, "--pages", "2", *SMALL).returncode, 0)
            missing = os.path.join(out, "no-such-letter.pdf")
            for quiet in (True, False):
                with self.subTest(quiet=quiet):
                    arguments = SMALL if quiet else [a for a in SMALL if a != "--quiet"]
                    result = korval("scan", "--out", out, "--document", missing, *arguments,
                                    stderr=subprocess.STDOUT)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    lines = [line for line in result.stdout.splitlines() if not line.startswith("device: ")]
                    self.assertIn(missing, lines[0], "the error comes first")
                    self.assertIn("0 delivered", lines[1])
                    self.assertTrue(lines[2].startswith("0.0 MB in "), lines[2])
                    self.assertEqual(any("note:" in line for line in lines), not quiet, result.stdout)


class OverwriteTest(unittest.TestCase):
    def test_pages_of_an_earlier_scan_are_named_when_replaced_or_left(self):
        cases = [
            # pages before, pages now, the note (None: no note)
            (3, 1, "held 3 file(s) of an earlier scan: 1 replaced, 2 left as they were (page-002.bmp, page-003.bmp)"),
            (2, 2, "held 2 file(s) of an earlier scan: 2 replaced"),
            (0, 2, None),
        ]
        for before, now, note in cases:
            with self.subTest(before=before, now=now), tempfile.TemporaryDirectory() as out:
                if before:
                    self.assertEqual(korval("scan", "--out", out, "--pages", str(before), *SMALL).returncode, 0)
                # The note comes last, after the summary, and not under --quiet.
                loud = [a for a in SMALL if a != "--quiet"]
                result = korval("scan", "--out", out, "--pages", str(now), *loud, stderr=subprocess.STDOUT)
                self.assertEqual(result.returncode, 0, result.stdout)
                last = result.stdout.splitlines()[-1]
                if note is None:
                    self.assertNotIn("note:", result.stdout)
                else:
                    self.assertEqual(last, "korval scan: note: %s %s" % (out, note))
                quiet = korval("scan", "--out", out, "--pages", str(now), *SMALL)
                self.assertEqual(quiet.returncode, 0, quiet.stderr)
                self.assertEqual(quiet.stderr, "")
                self.assertEqual(len(os.listdir(out)), max(before, now))

    def test_special_files_under_a_page_name_are_never_replaced(self):
        cases = [
            # what is there, transfer and format of the scan, the cause said
            ("fifo", ["--transfer", "memory", "--format", "pnm"], "page-001.ppm", "is a device, FIFO or socket"),
            ("fifo", ["--transfer", "dib"], "page-001.bmp", "is a device, FIFO or socket"),
            ("folder", ["--transfer", "file"], "page-001.bmp", "is a folder"),
            ("folder", ["--transfer", "dib", "--format", "png"], "page-001.png", "is a folder"),
        ]
        for kind, arguments, name, cause in cases:
            with self.subTest(kind=kind, arguments=arguments), tempfile.TemporaryDirectory() as out:
                path = os.path.join(out, name)
                os.mkfifo(path) if kind == "fifo" else os.mkdir(path)
                result = korval("scan", "--out", out, "--pages", "1", *SMALL, *arguments)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("%s %s" % (path, cause), result.stderr)
                self.assertEqual(os.listdir(out), [name])

    def test_a_link_under_a_page_name_is_replaced_not_followed(self):
        for arguments, name in ((["--transfer", "memory", "--format", "pnm"], "page-001.ppm"),
                                (["--transfer", "file"], "page-001.bmp")):
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as out, \
                    tempfile.NamedTemporaryFile() as outside:
                os.symlink(outside.name, os.path.join(out, name))
                result = korval("scan", "--out", out, "--pages", "1", *SMALL, *arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.islink(os.path.join(out, name)))
                self.assertEqual(os.path.getsize(outside.name), 0)

    def test_out_dash_is_refused_and_makes_no_folder(self):
        with tempfile.TemporaryDirectory() as cwd:
            result = korval("scan", "--out", "-", *SMALL, cwd=cwd)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("--out takes a folder, not standard output ('-')", result.stderr)
            self.assertEqual(os.listdir(cwd), [])

    def test_codec_refuses_an_existing_output_unless_forced(self):
        with tempfile.TemporaryDirectory() as base:
            ini = os.path.join(base, "my_scanner.ini")
            device = os.path.join(base, "device.ipm")
            shutil.copy(DEVICE_IPM, device)
            self.assertEqual(korval("ipm", "decode", device, ini).returncode, 0)
            with open(ini, "a") as f:
                f.write("; my edit\n")
            cases = [
                # command, input, output
                ("decode", device, ini),
                ("encode", ini, device),
            ]
            for command, source, target in cases:
                with self.subTest(command=command):
                    with open(target, "rb") as f:
                        kept = f.read()
                    result = korval("ipm", command, source, target)
                    self.assertEqual((result.returncode, result.stderr),
                                     (1, "korval ipm %s: %s exists; --force replaces it\n" % (command, target)))
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), kept)
            forced = os.path.join(base, "again.ini")
            open(forced, "w").close()
            self.assertEqual(korval("ipm", "decode", "--force", DEVICE_IPM, forced).returncode, 0)
            with open(forced) as f:
                self.assertIn("[DeviceSpec]", f.read())


class CommandLineTest(unittest.TestCase):
    def test_dispatchers_word_their_refusals_alike(self):
        cases = [
            # arguments, the one line on standard error
            ([], "korval: no command given (see 'korval --help')"),
            (["--bogus"], "korval: unknown option '--bogus' (see 'korval --help')"),
            (["-x"], "korval: unknown option '-x' (see 'korval --help')"),
            (["--help=yes"], "korval: --help takes no value (see 'korval --help')"),
            (["scna"], "korval: unknown command 'scna' (see 'korval --help')"),
            (["ipm"], "korval ipm: no command given (see 'korval ipm --help')"),
            (["ipm", "--bogus"], "korval ipm: unknown option '--bogus' (see 'korval ipm --help')"),
            (["ipm", "dunp"], "korval ipm: unknown command 'dunp' (see 'korval ipm --help')"),
            (["scan", "--pages=+3"], "korval scan: --pages takes 1..10000 (see 'korval scan --help')"),
        ]
        for arguments, line in cases:
            with self.subTest(arguments=arguments):
                result = korval(*arguments)
                self.assertEqual((result.returncode, result.stderr), (2, line + "\n"))
                self.assertEqual(result.stdout, "")

    def test_help_lists_line_up_in_columns(self):
        cases = [
            ([], ["list the result codes", "author and check", "run a simulated"]),
            (["ipm"], ["turn a stored IPM file", "turn INI text", "load FILE as", "load FILE and"]),
        ]
        for command, summaries in cases:
            with self.subTest(command=command):
                text = korval(*command, "--help").stdout
                block = text.split("Commands:\n", 1)[1].split("\n\n", 1)[0].splitlines()
                columns = {line.find(summary) for line, summary in zip(block, summaries)}
                self.assertEqual(len(columns), 1, block)
                column = columns.pop()
                self.assertTrue(all(line[column - 2:column] == "  " for line in block), block)


if __name__ == "__main__":
    KORVAL = os.path.abspath(sys.argv.pop(1))
    DEVICE_IPM = sys.argv.pop(1)
    unittest.main(verbosity=2)
