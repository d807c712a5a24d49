# SPDX-License-Identifier: MIT
"""A wait with a bound for a line that a child process prints.

The line is read from the pipe's descriptor itself, never through Python's
buffered file object: select() on a pipe says nothing of what a readline()
has already taken into its buffer, so a line that arrived in one chunk
with the one before it sat unseen in that buffer while select() waited
out its whole bound (a loaded machine delivers a server's lines in fewer,
larger chunks). When the line does not come, every thread's stack of the
process and of its children goes into the failure, to show where it
waits."""
import os
import re
import select
import time

from hang_report import thread_stacks


def children_of(pid):
    """The process ids of `pid`'s children (empty once it has gone)."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return found


class OutputLines:
    """The lines a running process writes to the pipe `stream` (its
    Popen's stdout); read them only through this object from then on."""

    def __init__(self, process, stream):
        self.process = process
        self.fd = stream.fileno()
        self.pending = b""
        self.seen = ""  # every whole line read so far
        self.ended = False

    def wait_for(self, pattern, bound, what):
        """The first match of the regular expression `pattern` in a line
        that comes within `bound` seconds. Raises AssertionError when the
        output ends or the bound passes first, with the output so far and
        (for a process still running) the stacks of it and its children."""
        deadline = time.monotonic() + bound
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                text = line.decode(errors="replace") + "\n"
                self.seen += text
                match = re.search(pattern, text)
                if match:
                    return match
            left = deadline - time.monotonic()
            if self.ended or left <= 0:
                raise AssertionError(self.failure(what, bound))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 65536)
                self.pending += chunk
                self.ended = not chunk

    def failure(self, what, bound):
        output = self.seen + self.pending.decode(errors="replace")
        if self.ended or self.process.poll() is not None:
            return f"{what}: the output ended first (exit status {self.process.poll()}):\n{output}"
        pids = [self.process.pid] + children_of(self.process.pid)
        stacks = "\n".join(f"--- process {pid}\n{thread_stacks(pid)}" for pid in pids)
        return f"{what}: not within {bound} s; the output so far:\n{output}\nthe stacks:\n{stacks}"
