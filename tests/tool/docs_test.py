#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The tool's documentation against the tool: every option that the option
tables in the sources give a command appears in that command's --help, in
the manual page and in the bash completion; every command answers -V and
--version; the manual pages (as configured by the build) render without
warnings, and korval(1) names the version in its footer.

    docs_test.py KORVAL_BINARY TOOL_SOURCE_DIR KORVAL_1 [OTHER_PAGES...]
"""
import glob
import os
import re
import subprocess
import sys
import unittest

KORVAL = None
SOURCES = None
MAN_PAGES = []  # korval.1 first, as configured into the build folder

OPTION_LINE = re.compile(r"^\s+(?:-(\w), )?--([a-z0-9-]+)")
# An entry of an option table: {"name", 'x' or 0, "VALUE" or nullptr, ...
TABLE_ENTRY = re.compile(r"\{\"([a-z][a-z0-9-]*)\", (?:0|'\w'), (?:nullptr|\"[A-Z]+\")")


def korval(*args):
    return subprocess.run([KORVAL, *args], capture_output=True, text=True, timeout=60)


def help_options(*command):
    """(long names, short letters) listed by `korval COMMAND --help`."""
    result = korval(*command, "--help")
    assert result.returncode == 0, result.stderr
    longs, shorts = set(), set()
    for line in result.stdout.splitlines():
        match = OPTION_LINE.match(line)
        if match:
            longs.add(match.group(2))
            if match.group(1):
                shorts.add(match.group(1))
    return longs, shorts


def listed_commands(*command):
    """The names under "Commands:" in `korval [COMMAND] --help`."""
    text = korval(*command, "--help").stdout
    block = text.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines() if line.strip()]


def leaf_commands():
    leaves = []
    for command in listed_commands():
        if command == "ipm":
            leaves += [("ipm", sub) for sub in listed_commands("ipm")]
        else:
            leaves.append((command,))
    return leaves


def man_text():
    with open(MAN_PAGES[0]) as f:
        source = f.read()
    # Troff's minus and font changes, as a reader sees them.
    return re.sub(r"\\f[BIRP]", "", source).replace("\\-", "-")


def complete(*words):
    """What the bash completion offers after `korval WORDS...` (the last
    word is the one being completed)."""
    # Configured beside the tool (its fault words come from the fault table).
    script = os.path.join(os.path.dirname(os.path.abspath(KORVAL)), "korval.bash-completion")
    line = " ".join("'%s'" % w for w in (KORVAL,) + words)
    program = ('source "%s"; COMP_WORDS=(%s); COMP_CWORD=%d; _korval; printf "%%s\\n" "${COMPREPLY[@]}"'
               % (script, line, len(words)))
    result = subprocess.run(["/bin/bash", "-c", program], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return set(result.stdout.split())


class DocsTest(unittest.TestCase):
    def test_every_option_in_the_sources_is_in_some_help(self):
        in_help = set()
        for leaf in leaf_commands():
            in_help |= help_options(*leaf)[0]
        in_sources = set()
        for path in glob.glob(os.path.join(SOURCES, "*.cc")):
            with open(path) as f:
                in_sources |= set(TABLE_ENTRY.findall(f.read()))
        self.assertTrue({"pages", "format", "jpeg-quality", "force", "over", "help", "version"} <= in_sources,
                        in_sources)
        self.assertEqual(in_sources - in_help, set(), "options accepted but not in any --help")

    def test_every_option_of_every_command_is_in_the_manual_page(self):
        text = man_text()
        for leaf in leaf_commands():
            longs, shorts = help_options(*leaf)
            with self.subTest(command=" ".join(leaf)):
                self.assertIn("korval " + " ".join(leaf), text)
                self.assertEqual({o for o in longs if "--" + o not in text}, set())
                # Each short name documented together with its long one.
                self.assertEqual({s for s in shorts if not re.search(r"(?<![\w-])-%s[\s\",]+--" % s, text)}, set())
        for section in ("EXIT STATUS", "SIGNALS", "ENVIRONMENT"):
            self.assertIn(".SH " + section, text)

    def test_the_manual_pages_render_without_warnings(self):
        for page in MAN_PAGES:
            with self.subTest(page=os.path.basename(page)):
                result = subprocess.run(["/usr/bin/groff", "-man", "-ww", "-z", page],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                with open(page) as f:
                    text = f.read()
                self.assertNotRegex(text, r"@[A-Z_]+@", "a placeholder was not configured")
                for section in ("FILES", '"SEE ALSO"', "EXAMPLES"):
                    self.assertIn(".SH " + section, text)

    def test_the_footer_names_the_version(self):
        version = korval("--version").stdout.strip()
        self.assertRegex(man_text(), r'(?m)^\.TH KORVAL 1 "\d{4}-\d\d-\d\d" "%s" ' % re.escape(version))

    def test_the_completion_offers_every_command_and_option(self):
        self.assertTrue(set(listed_commands()) <= complete(""))
        self.assertTrue(set(listed_commands("ipm")) <= complete("ipm", ""))
        for leaf in leaf_commands():
            with self.subTest(command=" ".join(leaf)):
                longs, _ = help_options(*leaf)
                self.assertEqual({"--" + o for o in longs} - complete(*leaf, "--"), set())
        self.assertEqual(complete("scan", "--format", ""), {"bmp", "pnm", "tiff", "png", "jpeg", "pdf"})
        self.assertEqual(complete("scan", "--mode", "gray"), {"gray", "gray16"})
        # Every fault the tool takes, as its help names them, and no other.
        help_text = korval("scan", "--help").stdout
        faults = set(re.findall(r"\b([a-z-]+)[@:][PD]\b", help_text))
        self.assertEqual(faults, {"jam", "double-feed", "cover-open", "busy", "device-gone", "cancel"})
        for command in ("scan", "serve"):
            offered = complete(command, "--fault", "")
            self.assertEqual({word.rstrip("@:") for word in offered}, faults, command)
        self.assertIn("IDB_ERR_BLOCKED", complete("codes", "IDB_ERR_BL"))

    def test_every_command_answers_version_and_help(self):
        version = korval("--version").stdout
        self.assertRegex(version, r"^korval \d+\.\d+\.\d+\n$")
        for leaf in [()] + leaf_commands() + [("ipm",)]:
            for flag in ("-V", "--version"):
                with self.subTest(command=" ".join(leaf), flag=flag):
                    result = korval(*leaf, flag)
                    self.assertEqual((result.returncode, result.stdout), (0, version))
            with self.subTest(command=" ".join(leaf), flag="-h"):
                result = korval(*leaf, "-h")
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith("usage: korval"), result.stdout)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    SOURCES = sys.argv.pop(1)
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        MAN_PAGES.append(sys.argv.pop(1))
    unittest.main(verbosity=2)
