# SPDX-License-Identifier: MIT
"""Bounded runs of SANE front ends, and what a process that stopped moving
is waiting for.

Two hangs that are not ours come back now and then, and are retried:

- SANE's own test backend (libsane-test) stops its reader thread with an
  asynchronous cancel; now and then that leaves the process that loaded
  the backend waiting forever, on a lock or for the reader's end (in
  sane_read, sane_cancel, the next sane_start or sane_exit's dlclose). Such
  a process has a thread blocked on a lock or a join with a frame of the
  SANE libraries on its stack.
- sane-airscan closed before its last request of a job is answered (the
  NextDocument that finds no more pages) marks the cancel "delayed" until
  the job ends, but the job has ended already: sane_close then waits
  forever. Its trace ends in DEVICE_STM_CANCEL_DELAYED, and scanimage
  waits in sane_close.

Any other hang is reported with every thread's stack, never retried.
"""
import os
import re
import subprocess

GDB = "/usr/bin/gdb"
# How a thread blocked on a lock or on another thread's end looks at the
# top of its stack.
BLOCKED = re.compile(r"__lll_lock_wait|futex_wait|__futex_abstimed_wait|pthread_join|__pthread_clockjoin_ex|"
                     r"_dl_close|__rtld_lock_lock_recursive")
SANE_FRAME = re.compile(r"libsane[-.]")
AIRSCAN_CLOSING = re.compile(r"sane_close \(\) from \S*libsane-airscan")
AIRSCAN_STATE = re.compile(r"DEVICE_STM_\w+->(DEVICE_STM_\w+)")


class ThirdPartyHang(Exception):
    """A process waits forever in one of the two hangs above."""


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


def last_airscan_state(trace_folder):
    """The state sane-airscan's device last went to, from the device
    traces in `trace_folder` (None when there is none)."""
    state = None
    for name in sorted(os.listdir(trace_folder)) if trace_folder and os.path.isdir(trace_folder) else []:
        if name.endswith(".log") and not name.endswith("-zeroconf.log"):
            with open(os.path.join(trace_folder, name), errors="replace") as trace:
                states = AIRSCAN_STATE.findall(trace.read())
            state = states[-1] if states else state
    return state


def third_party_hang(stacks, backend_host=None, airscan_trace=None):
    """Which of the two hangs above `stacks` (name: gdb's stacks) show, as
    a sentence; None for neither. `backend_host` names the process that
    loaded SANE's test backend; the process named "command" scanned
    through sane-airscan with its trace in the folder `airscan_trace`."""
    stuck = threads_stuck_in_sane(stacks[backend_host]) if backend_host in stacks else []
    if stuck:
        return f"{backend_host} waits inside SANE's test backend:\n" + "\n".join(stuck)
    if AIRSCAN_CLOSING.search(stacks.get("command", "")) and \
            last_airscan_state(airscan_trace) == "DEVICE_STM_CANCEL_DELAYED":
        return "sane-airscan waits in sane_close for a cancel it delayed after the job had ended"
    return None


def explain_hang(what, processes, backend_host=None, airscan_trace=None):
    """Raises for `what`, which waited too long on `processes` (name: pid):
    ThirdPartyHang when their stacks show one of the two hangs above (see
    third_party_hang), else an AssertionError with every thread's stack of
    each process."""
    stacks = {name: thread_stacks(pid) for name, pid in processes.items()}
    known = third_party_hang(stacks, backend_host, airscan_trace)
    if known:
        raise ThirdPartyHang(f"{what}: {known}")
    raise AssertionError(f"{what}: hangs, and not in a known hang of SANE's test backend or sane-airscan; "
                         "the stacks:\n" +
                         "\n".join(f"--- {name} (process {processes[name]})\n{text}" for name, text in stacks.items()))


def run_bounded(command, env, timeout, others=None, backend_host=None, airscan_trace=None, text=False, notes=None):
    """Runs `command` to its end within `timeout` seconds: the
    CompletedProcess (its output as text with `text`, else bytes). A run
    still going then is explained by explain_hang from its own stacks and
    those of `others` (name: pid, such as the server it talks to), then
    killed. `backend_host` names the process that loaded SANE's test
    backend: "command" for the command itself, a name of `others`, or None
    when none did; `airscan_trace` is the folder of sane-airscan's trace
    when the command scans through it. `notes()` gives more to report with
    a hang of ours (such as the requests a server saw)."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            explain_hang(f"{' '.join(command)} (after {timeout} s)", dict(others or {}, command=process.pid),
                         backend_host, airscan_trace)
        except AssertionError as hang:
            if notes is None:
                raise
            raise AssertionError(f"{hang}\n{notes()}") from None
        finally:
            process.kill()
            process.communicate()
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def once_more_after_a_third_party_hang(run, before_again=None):
    """`run()`, tried once more (after `before_again()`, if given) when it
    ended in one of the two hangs above."""
    try:
        return run()
    except ThirdPartyHang as hang:
        print(f"\n{hang}\n(not ours: once more)", flush=True)
        if before_again is not None:
            before_again()
        return run()
