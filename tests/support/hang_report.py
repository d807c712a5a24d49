# SPDX-License-Identifier: MIT
"""Bounded runs of SANE front ends, and what a process that stopped moving
is waiting for.

SANE's own test backend (libsane-test, not ours) stops its reader thread
with an asynchronous cancel; now and then the thread is cancelled while it
holds one of the C library's locks, and the process that loaded the
backend then waits for that lock forever (in sane_cancel, in the next
sane_start, or in sane_exit's dlclose). A process stuck that way has a
thread blocked on a lock or on another thread's end with a frame of the
SANE libraries on its stack. A hang of ours has no such thread: it is
reported with every thread's stack, never retried.
"""
import re
import subprocess

GDB = "/usr/bin/gdb"
# How a thread blocked on a lock or on another thread's end looks at the
# top of its stack.
BLOCKED = re.compile(r"__lll_lock_wait|futex_wait|__futex_abstimed_wait|pthread_join|__pthread_clockjoin_ex|"
                     r"_dl_close|__rtld_lock_lock_recursive")
SANE_FRAME = re.compile(r"libsane[-.]")


class SaneBackendHang(Exception):
    """A process waits forever inside SANE's test backend (see above)."""


def thread_stacks(pid):
    """Every thread's stack of the running process `pid`, as gdb prints it
    (a note instead when gdb cannot attach)."""
    try:
        result = subprocess.run([GDB, "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt 40"],
                                capture_output=True, text=True, timeout=60)
        return result.stdout or result.stderr
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"(no stacks of process {pid}: {error})"


def threads_stuck_in_sane(stacks):
    """The threads (gdb's "Thread N" blocks) blocked on a lock or a join
    with a frame of the SANE libraries on their stack."""
    threads = re.split(r"\n(?=Thread \d+ )", stacks)
    return [thread for thread in threads if thread.startswith("Thread") and BLOCKED.search(thread)
            and SANE_FRAME.search(thread)]


def explain_hang(what, processes, backend_host=None):
    """Raises for `what`, which waited too long on `processes` (name: pid):
    SaneBackendHang when the process named `backend_host`, the one that
    loaded SANE's test backend, waits inside the SANE libraries; else an
    AssertionError with every thread's stack of each process."""
    stacks = {name: thread_stacks(pid) for name, pid in processes.items()}
    stuck = threads_stuck_in_sane(stacks[backend_host]) if backend_host in stacks else []
    if stuck:
        raise SaneBackendHang(f"{what}: {backend_host} waits inside SANE's test backend:\n" + "\n".join(stuck))
    raise AssertionError(f"{what}: hangs, and not inside SANE's test backend; the stacks:\n" +
                         "\n".join(f"--- {name} (process {processes[name]})\n{text}" for name, text in stacks.items()))


def run_bounded(command, env, timeout, others=None, backend_host=None, text=False, notes=None):
    """Runs `command` to its end within `timeout` seconds: the
    CompletedProcess (its output as text with `text`, else bytes). A run still going then is explained by
    explain_hang from its own stacks and those of `others` (name: pid,
    such as the server it talks to), then killed. `backend_host` names the
    process that loaded SANE's test backend: "command" for the command
    itself, a name of `others`, or None when none did. `notes()` gives
    more to report with a hang of ours (such as the requests a server saw)."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            explain_hang(f"{' '.join(command)} (after {timeout} s)", dict(others or {}, command=process.pid),
                         backend_host)
        except AssertionError as hang:
            if notes is None:
                raise
            raise AssertionError(f"{hang}\n{notes()}") from None
        finally:
            process.kill()
            process.communicate()
    return subprocess.CompletedProcess(command, process.returncode, out, err)
