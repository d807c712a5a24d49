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
    # Delivery as PNG usually outlasts scanning, so the bar is drawn while
    # scanning and, most runs, while only delivery goes on. Which states a
    # redraw catches depends on the machine's speed (an instrumented build
    # on a loaded machine may scan no faster than it delivers), so this
    # checks what holds in every run; the text of each state is checked in
    # progress_line_test.
    SLOW_DELIVERY = ["--pages", "6", "--dpi", "300", "--size", "a5", "--format", "png"]

    def test_scanning_and_delivery_are_shown_apart(self):
        status, text = scan_on_terminal("xterm", *self.SLOW_DELIVERY)
        self.assertEqual(status, 0, text)
        bars = [b for b in re.split(r"\r|\n", text.replace("\x1b[K", "")) if b.startswith("[")]
        self.assertTrue(bars, text)
        for bar in bars:
            self.assertRegex(bar, r"^\[#*=*\.*\] (scanning page \d+/6 line|scanned \d/6 \([\d.]+ MB/s\), deliver)", bar)
        after_scanning = [b for b in bars if b.startswith("[") and "] scanned " in b]
        self.assertTrue(after_scanning, "no bar after scanning ended: %r" % bars)
        first_after = bars.index(after_scanning[0])
        self.assertFalse([b for b in bars[first_after:] if "scanning page" in b],
                         "a scanning bar after scanning ended: %r" % bars)
        rates = {re.search(r"\(([\d.]+) MB/s\)", b).group(1) for b in after_scanning}
        self.assertEqual(len(rates), 1, "the scanning rate changed after scanning ended: %s" % rates)
        self.assertNotEqual(rates, {"0.0"})
        for bar in after_scanning:
            self.assertIn("scanned 6/6", bar)
        delivering = [int(re.search(r"delivering page (\d)/6", b).group(1)) for b in after_scanning
                      if "delivering page" in b]
        self.assertEqual(delivering, sorted(delivering), "delivery went back: %r" % bars)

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
