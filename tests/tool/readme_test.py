#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The README's `korval` commands, run as a newcomer types them: from a
fresh folder beside the build, with the built tool on PATH as the README
says, each must succeed (or end with the status its comment names, as in
"# ..., exit 3"). (The build commands themselves run in .ci/run; the
SANE and eSCL commands in the sane.* and serve.* tests.)

    readme_test.py KORVAL_BINARY README BUILD_DIR [--preload RUNTIME | --sanitized]

With a backend built with AddressSanitizer, the README's scanimage runs with
the sanitizer's runtime preloaded (through a `scanimage` first on PATH); a
backend no uninstrumented front end can load leaves that block out.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

KORVAL = None
README = None
BUILD = None
SANE_MODE = []

# Commands that run until stopped are started by their own tests.
LONG_RUNNING = ("korval serve",)


def readme_tool_commands():
    """Every line of a ```sh block that calls the tool, in order; a block
    that scans the README's documents through scanimage runs whole, as one
    script, where it stands (it builds the backend and sets its variables
    first)."""
    with open(README) as f:
        text = f.read()
    commands = []
    for block in re.findall(r"```sh\n(.*?)```", text, re.S):
        if "KORVAL_DOCUMENTS=" in block:
            if os.path.exists(os.path.join(BUILD, "sane", "libsane-korval.so.1")) and "--sanitized" not in SANE_MODE:
                commands.append("set -e\n" + block)
            continue
        for line in block.splitlines():
            # The quick start's build and scan: its scan is the last command.
            line = line.split(" && ")[-1].strip()
            bare = re.sub(r"^build/tools/korval/", "", line)
            if bare.startswith("korval ") and not bare.startswith(LONG_RUNNING):
                commands.append(line)
    return commands


class ReadmeTest(unittest.TestCase):
    def test_every_tool_command_of_the_readme_succeeds(self):
        commands = readme_tool_commands()
        self.assertIn("build/tools/korval/korval scan --out scans", commands)
        self.assertTrue(any(c.startswith("korval ipm check my_scanner.ipm") for c in commands), commands)
        with tempfile.TemporaryDirectory() as work:
            os.symlink(os.path.abspath(BUILD), os.path.join(work, "build"))
            # A home of the newcomer's own: set-up the README puts in ~ stays here.
            path = os.path.dirname(os.path.abspath(KORVAL)) + ":" + os.environ["PATH"]
            if "--preload" in SANE_MODE:
                wrappers = os.path.join(work, ".wrappers")
                os.mkdir(wrappers)
                with open(os.path.join(wrappers, "scanimage"), "w") as f:
                    f.write('#!/bin/sh\nLD_PRELOAD="%s" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 '
                            'exec /usr/bin/scanimage "$@"\n' % SANE_MODE[SANE_MODE.index("--preload") + 1])
                os.chmod(os.path.join(wrappers, "scanimage"), 0o755)
                path = wrappers + ":" + path
            env = dict(os.environ, PATH=path, HOME=work)
            for command in commands:
                with self.subTest(command=command):
                    result = subprocess.run(["/bin/bash", "-c", command], cwd=work, env=env, capture_output=True,
                                            text=True, timeout=300)
                    expected = re.search(r"#.*\bexit (\d+)", command)
                    self.assertEqual(result.returncode, int(expected.group(1)) if expected else 0, result.stderr)
            if any("KORVAL_DOCUMENTS=" in command for command in commands):
                # Page 2 of the two-page letter, through the backend.
                with open(os.path.join(work, "page.png"), "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    README = sys.argv.pop(1)
    BUILD = sys.argv.pop(1)
    SANE_MODE = sys.argv[1:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
