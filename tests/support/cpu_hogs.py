# SPDX-License-Identifier: MIT
"""Busy processes that load the cores a test may run on, bounded in count
and in time, and stopped by their pids.

    with CpuHogs(seconds=120):
        ...  # the test, on a loaded machine
"""
import os
import subprocess

# Most hogs a test starts, however many cores it may use.
MOST_HOGS = 4
SPIN = "import time\nend = time.monotonic() + {seconds}\nwhile time.monotonic() < end:\n    pass\n"


class CpuHogs:
    """`count` busy processes (one per core this process may run on, at most
    MOST_HOGS, by default), each ending by itself after `seconds`, and
    killed when the block ends."""

    def __init__(self, seconds, count=None):
        self.seconds = seconds
        self.count = count if count is not None else min(len(os.sched_getaffinity(0)), MOST_HOGS)
        self.processes = []

    def __enter__(self):
        for _ in range(self.count):
            self.processes.append(subprocess.Popen(["/usr/bin/python3", "-c", SPIN.format(seconds=self.seconds)]))
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
        self.processes = []
