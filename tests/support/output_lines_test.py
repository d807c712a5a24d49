#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""output_lines: a line that came in one chunk with the lines before it is
found at once (a select() on the pipe after a buffered readline() waited
out its whole bound for it); a line that does not come fails at the bound
with the output so far and the stacks of the process and its children;
output that ends first fails at once.

    output_lines_test.py
"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from output_lines import OutputLines  # noqa: E402

# Three lines in one write, then silence while the process keeps running.
ONE_CHUNK = "import os, time; os.write(1, b'first\\nsecond\\nlisted at port 4242\\n'); time.sleep(60)"
# A child that is still running when its parent's line does not come.
SILENT_WITH_CHILD = "import subprocess, time; subprocess.Popen(['/usr/bin/sleep', '60']); print('started', flush=True); time.sleep(60)"


class OutputLinesTest(unittest.TestCase):
    def run_python(self, code):
        process = subprocess.Popen(["/usr/bin/python3", "-c", code], stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.end, process)
        return process

    @staticmethod
    def end(process):
        # Its group: a child left running would hold the pipe open.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.communicate()

    def test_a_line_behind_others_in_one_chunk_is_found_at_once(self):
        process = self.run_python(ONE_CHUNK)
        lines = OutputLines(process, process.stdout)
        start = time.monotonic()
        self.assertEqual(lines.wait_for(r"^first", 20, "the first line").group(0), "first")
        match = lines.wait_for(r"listed at port (\d+)", 20, "the address line")
        self.assertEqual(match.group(1), "4242")
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(lines.seen, "first\nsecond\nlisted at port 4242\n")

    def test_a_line_that_does_not_come_fails_at_the_bound_with_the_stacks(self):
        process = self.run_python(SILENT_WITH_CHILD)
        lines = OutputLines(process, process.stdout)
        lines.wait_for("started", 20, "the first line")
        start = time.monotonic()
        with self.assertRaises(AssertionError) as failed:
            lines.wait_for("never", 1, "the address line")
        self.assertGreaterEqual(time.monotonic() - start, 1)
        text = str(failed.exception)
        self.assertIn("the address line: not within 1 s", text)
        self.assertIn("started\n", text)
        self.assertIn(f"--- process {process.pid}\n", text)
        self.assertEqual(text.count("--- process "), 2, text)  # the python process and its sleep

    def test_output_that_ends_first_fails_at_once(self):
        process = self.run_python("print('only line')")
        lines = OutputLines(process, process.stdout)
        start = time.monotonic()
        with self.assertRaises(AssertionError) as failed:
            lines.wait_for("never", 60, "the address line")
        self.assertLess(time.monotonic() - start, 30)
        self.assertIn("the output ended first", str(failed.exception))
        self.assertIn("only line", str(failed.exception))


if __name__ == "__main__":
    unittest.main()
