# SPDX-License-Identifier: MIT
"""Bounded runs of SANE front ends, and what a process that stopped moving
is waiting for.

One hang that is not ours comes back now and then:

- SANE's own test backend (libsane-test) stops its reader thread with an
  asynchronous cancel; one cancelled while it starts, leaves or holds a C
  library lock leaves the process that loaded the backend waiting forever,
  on a lock or for the reader's end (in sane_read, sane_cancel, the next
  sane_start or sane_exit's dlclose). Such a process has a thread blocked
  on a lock or a join with a frame of the SANE libraries on its stack.
  korval stops the reader only once that is safe
  (sane_source/reader_threads.h), so in korval it is a failure like any
  other; scanimage, which reads test:0 itself for the tests' reference
  pictures, does not, and only such a run is tried once more.

sane-airscan waits in sane_close for ever after two orders of the server's
answers; the server produces neither (server/cancel_fence.h), so such a
hang is a failure of ours, named from sane-airscan's trace:

- the end of a page that streams reached it before the answer to its
  DELETE: its device went CANCEL_SENT -> DONE, and the DELETE's answer then
  took it to CANCEL_REQ_DONE;
- the answer to its clean-up DELETE came before it took up the cancel that
  sane_close queued: DONE, then CANCEL_DELAYED.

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
    """A process waits forever in the test backend's hang above."""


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


def airscan_states(trace_folder):
    """The states sane-airscan's device went to, in order, from the device
    traces in `trace_folder` (empty when there is none)."""
    states = []
    for name in sorted(os.listdir(trace_folder)) if trace_folder and os.path.isdir(trace_folder) else []:
        if name.endswith(".log") and not name.endswith("-zeroconf.log"):
            with open(os.path.join(trace_folder, name), errors="replace") as trace:
                states = AIRSCAN_STATE.findall(trace.read()) or states
    return states


def third_party_hang(stacks, backend_host=None):
    """Whether `stacks` (name: gdb's stacks) show the test backend's hang
    above, as a sentence; None if not. `backend_host` names the process
    that loaded SANE's test backend."""
    stuck = threads_stuck_in_sane(stacks[backend_host]) if backend_host in stacks else []
    if stuck:
        return f"{backend_host} waits inside SANE's test backend:\n" + "\n".join(stuck)
    return None


def airscan_hang(stacks, airscan_trace=None):
    """Which of sane-airscan's hangs above `stacks` show for the process
    named "command", whose trace is in the folder `airscan_trace`, as a
    sentence; None for neither."""
    if not AIRSCAN_CLOSING.search(stacks.get("command", "")):
        return None
    states = airscan_states(airscan_trace)
    if states[-1:] == ["DEVICE_STM_CANCEL_REQ_DONE"] and "DEVICE_STM_DONE" in states[-3:-1]:
        return ("sane-airscan waits in sane_close: the end of the page reached it before the answer to its "
                "DELETE (CANCEL_SENT -> DONE -> ... -> CANCEL_REQ_DONE)")
    if states[-1:] == ["DEVICE_STM_CANCEL_DELAYED"] and "DEVICE_STM_DONE" in states[-2:-1]:
        return ("sane-airscan waits in sane_close: the answer to its clean-up DELETE came before it took up the "
                "cancel sane_close queued (DONE -> CANCEL_DELAYED)")
    return None


def explain_hang(what, processes, backend_host=None, airscan_trace=None):
    """Raises for `what`, which waited too long on `processes` (name: pid):
    ThirdPartyHang when their stacks show the test backend's hang (see
    third_party_hang), else an AssertionError with the hang of
    sane-airscan's that the server's answers led to, if any (see
    airscan_hang), and every thread's stack of each process."""
    stacks = {name: thread_stacks(pid) for name, pid in processes.items()}
    known = third_party_hang(stacks, backend_host)
    if known:
        raise ThirdPartyHang(f"{what}: {known}")
    ours = airscan_hang(stacks, airscan_trace) or \
        "hangs, and not in a known hang of SANE's test backend or sane-airscan"
    raise AssertionError(f"{what}: {ours}; the stacks:\n" +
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
    ended in the test backend's hang above."""
    try:
        return run()
    except ThirdPartyHang as hang:
        print(f"\n{hang}\n(not ours: once more)", flush=True)
        if before_again is not None:
            before_again()
        return run()
