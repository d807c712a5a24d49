#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The progress bar of `korval scan` on a terminal (a pseudo-terminal here):
scanning and delivery are shown as what they are, and a dumb terminal gets
no control sequences.

    progress_test.py KORVAL_BINARY
"""
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest

KORVAL = None


def scan_on_terminal(term, *args):
    """Everything the tool writes to its terminal (standard error)."""
    controller, terminal = pty.openpty()
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, TERM=term)
        process = subprocess.Popen([KORVAL, "scan", "--out", out, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=terminal, env=env)
        os.close(terminal)
        chunks = []
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the tool has exited and closed the terminal
                break
            if not chunk:
                break
            chunks.append(chunk)
        process.wait(timeout=120)
        os.close(controller)
        return process.returncode, b"".join(chunks).decode()


class ProgressTest(unittest.TestCase):
    # Delivery as PNG takes much longer than scanning, so the bar is drawn
    # both while scanning and while only delivery goes on.
    SLOW_DELIVERY = ["--pages", "6", "--dpi", "300", "--size", "a5", "--format", "png"]

    def test_scanning_and_delivery_are_shown_apart(self):
        status, text = scan_on_terminal("xterm", *self.SLOW_DELIVERY)
        self.assertEqual(status, 0, text)
        bars = [b for b in re.split(r"\r|\n", text.replace("\x1b[K", "")) if b.startswith("[")]
        self.assertTrue(bars, text)
        for bar in bars:
            self.assertRegex(bar, r"^\[#*=*\.*\] (scanning page \d+/6 line|scanned \d/6 \([\d.]+ MB/s\), deliver)", bar)
        delivering = [b for b in bars if "delivering page" in b]
        self.assertTrue(delivering, "no bar while only delivery went on: %r" % bars)
        rates = {re.search(r"\(([\d.]+) MB/s\)", b).group(1) for b in delivering}
        self.assertEqual(len(rates), 1, "the scanning rate changed after scanning ended: %s" % rates)
        self.assertNotEqual(rates, {"0.0"})
        self.assertIn("scanned 6/6", delivering[-1])

    def test_a_dumb_terminal_gets_no_control_sequences(self):
        for term in ("dumb", ""):
            with self.subTest(term=term):
                status, text = scan_on_terminal(term, *self.SLOW_DELIVERY)
                self.assertEqual(status, 0, text)
                self.assertNotIn("\x1b", text)
                self.assertRegex(text, r"\[[#=.]{30}\] scann")


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
