#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""hang_report: the hang that is not ours (SANE's test backend blocked
inside the SANE libraries) is told from a thread blocked in our code or busy
reading, on stacks as gdb prints them; sane-airscan's two hangs in
sane_close are named from its trace; a real hung process is explained by
its stacks within the bound.

    hang_report_test.py
"""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hang_report  # noqa: E402

# Thread stacks in gdb's form, cut to the frames that matter.
BLOCKED_IN_TEST_BACKEND = """Thread 3 (Thread 0x7f (LWP 12) "MHD-worker"):
#0  __lll_lock_wait (futex=futex@entry=0x7f8, private=0) at ./nptl/lowlevellock.c:52
#1  0x00007f in __pthread_create_2_1 () at ./nptl/pthread_create.c:624
#2  0x00007f in sanei_thread_begin () at /usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1
#3  0x00007f in sane_test_start () at /usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1
#4  0x00005f in korval::sane_source::SanePageSource::StartFrame() const () at sane_page_source.cc:58
"""
BLOCKED_IN_DLCLOSE = """Thread 1 (Thread 0x7f (LWP 10) "korval"):
#0  futex_wait (private=0, expected=2, futex_word=0x7f) at ../sysdeps/nptl/futex-internal.h:146
#1  __GI___lll_lock_wait (futex=0x7f, private=0) at ./nptl/lowlevellock.c:49
#2  0x00007f in _dl_close (map=0x5f) at ./elf/dl-close.c:793
#3  0x00007f in __GI__dl_catch_exception () at ./elf/dl-error-skeleton.c:208
#4  0x00007f in sane_dll_exit () at /lib/x86_64-linux-gnu/libsane.so.1
"""
READING_FROM_TEST_BACKEND = """Thread 11 (Thread 0x7f (LWP 13) "MHD-worker"):
#0  __GI___libc_read (nbytes=600, buf=0x7f, fd=23) at ../sysdeps/unix/sysv/linux/read.c:26
#1  0x00007f in sane_test_read () at /usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1
#2  0x00005f in korval::sane_source::SanePageSource::ReadLine(std::string*) () at sane_page_source.cc:127
"""
AIRSCAN_CLOSING = """Thread 1 (Thread 0x7f (LWP 15) "scanimage"):
#0  __futex_abstimed_wait_common64 (private=0, cancel=true, abstime=0x0, op=393, expected=0) at futex-internal.c:57
#4  ___pthread_cond_wait (cond=0x55, mutex=0x7f) at ./nptl/pthread_cond_wait.c:618
#5  0x00007f in ?? () from /usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1
#6  0x00007f in sane_close () from /usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1
#7  0x00007f in sane_dll_close () from /lib/x86_64-linux-gnu/libsane.so.1
"""
# The end of sane-airscan's device trace in its two hangs, after a cancel
# that went well, and after a job that ended well.
CANCEL_DELAYED = """00:00:00.060: Shared test: DEVICE_STM_CLEANUP->DEVICE_STM_DONE
00:00:00.060: Shared test: cancel skipped as job is almost done
00:00:00.060: Shared test: DEVICE_STM_DONE->DEVICE_STM_CANCEL_DELAYED
"""
PAGE_END_BEFORE_DELETE = """00:00:00.010: K: DEVICE_STM_CANCEL_REQ->DEVICE_STM_CANCEL_SENT
00:00:00.012: K: cancelling job due to error: stream ended at an unexpected time
00:00:00.012: K: DEVICE_STM_CANCEL_SENT->DEVICE_STM_DONE
00:00:00.012: K: DEVICE_STM_DONE->DEVICE_STM_IDLE
00:00:00.012: K: DEVICE_STM_IDLE->DEVICE_STM_CANCEL_REQ_DONE
"""
DELETE_BEFORE_PAGE_END = """00:00:00.010: K: DEVICE_STM_CANCEL_REQ->DEVICE_STM_CANCEL_SENT
00:00:00.011: K: DEVICE_STM_CANCEL_SENT->DEVICE_STM_CANCEL_REQ_DONE
00:00:00.011: K: DEVICE_STM_CANCEL_REQ_DONE->DEVICE_STM_DONE
00:00:00.011: K: DEVICE_STM_DONE->DEVICE_STM_IDLE
"""
CLOSED = """00:00:00.009: K: DEVICE_STM_DONE->DEVICE_STM_IDLE
00:00:00.009: K: API: sane_close(): called
00:00:00.009: K: DEVICE_STM_IDLE->DEVICE_STM_CLOSED
"""
BLOCKED_IN_OUR_CODE = """Thread 10 (Thread 0x7f (LWP 14) "korval"):
#0  __futex_abstimed_wait_common64 (private=0, cancel=true, abstime=0x0, op=393, expected=0) at futex-internal.c:57
#1  ___pthread_cond_wait (cond=0x5f, mutex=0x5f) at ./nptl/pthread_cond_wait.c:618
#2  0x00005f in korval::server::JobTable::WaitForPage() () at job_table.cc:88
"""


class ThirdPartyHangTest(unittest.TestCase):
    def trace_folder(self, text):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with open(os.path.join(folder.name, "scanimage-Shared-test.log"), "w") as f:
            f.write(text)
        return folder.name

    def test_only_the_test_backends_hang_is_taken_for_someone_elses(self):
        cases = [  # (server's stacks, the hang's sentence starts)
            (BLOCKED_IN_TEST_BACKEND, "server waits inside SANE's test backend"),
            (BLOCKED_IN_DLCLOSE, "server waits inside SANE's test backend"),
            (READING_FROM_TEST_BACKEND + BLOCKED_IN_OUR_CODE + BLOCKED_IN_TEST_BACKEND,
             "server waits inside SANE's test backend"),
            (READING_FROM_TEST_BACKEND, None),
            (BLOCKED_IN_OUR_CODE, None),
        ]
        for server, sentence in cases:
            with self.subTest(server=server.splitlines()[0]):
                found = hang_report.third_party_hang({"server": "preamble\n" + server}, "server")
                if sentence is None:
                    self.assertIsNone(found)
                else:
                    self.assertTrue(found and found.startswith(sentence), found)

    def test_sane_airscans_hangs_are_named_from_its_trace(self):
        cases = [  # (scanimage's stacks, sane-airscan's trace, the hang's sentence contains)
            (AIRSCAN_CLOSING, CANCEL_DELAYED, "clean-up DELETE came before"),
            (AIRSCAN_CLOSING, PAGE_END_BEFORE_DELETE, "end of the page reached it before"),
            # sane-airscan waiting in sane_close for something else (a
            # request of ours unanswered, say) has no name.
            (AIRSCAN_CLOSING, DELETE_BEFORE_PAGE_END, None),
            (AIRSCAN_CLOSING, CLOSED, None),
            (AIRSCAN_CLOSING, None, None),
            (BLOCKED_IN_OUR_CODE, CANCEL_DELAYED, None),
        ]
        for scanimage, trace, words in cases:
            with self.subTest(scanimage=scanimage[:40], trace=(trace or "")[-40:]):
                found = hang_report.airscan_hang({"command": scanimage}, self.trace_folder(trace) if trace else None)
                if words is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(words, found or "")

    def test_an_airscan_hang_fails_as_ours_with_its_name(self):
        # No process to attach to: the stacks are gdb's note, the trace
        # still names the hang, and it is no third party's.
        folder = self.trace_folder(PAGE_END_BEFORE_DELETE)
        original = hang_report.thread_stacks
        hang_report.thread_stacks = lambda pid: AIRSCAN_CLOSING if pid == 1 else BLOCKED_IN_OUR_CODE
        self.addCleanup(setattr, hang_report, "thread_stacks", original)
        with self.assertRaises(AssertionError) as failure:
            hang_report.explain_hang("scanimage", {"command": 1, "server": 2}, airscan_trace=folder)
        self.assertIn("the end of the page reached it before the answer to its DELETE", str(failure.exception))
        self.assertIn("korval::server::JobTable::WaitForPage", str(failure.exception))


class RunBoundedTest(unittest.TestCase):
    def test_a_run_within_its_bound_gives_its_output(self):
        result = hang_report.run_bounded(["/bin/sh", "-c", "echo out; echo err >&2; exit 3"], None, 30, text=True)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (3, "out\n", "err\n"))

    def test_a_hang_of_ours_fails_at_the_bound_with_the_stacks(self):
        # A process waiting for a lock nobody releases, outside the SANE
        # libraries: reported, not taken for the backend's hang.
        program = "import threading; lock = threading.Lock(); lock.acquire(); print('held', flush=True); lock.acquire()"
        started = time.monotonic()
        with self.assertRaises(AssertionError) as failure:
            hang_report.run_bounded(["/usr/bin/python3", "-c", program], None, 2, backend_host="command")
        self.assertLess(time.monotonic() - started, 60)
        message = str(failure.exception)
        self.assertIn("not in a known hang of SANE's test backend or sane-airscan", message)
        self.assertRegex(message, r"--- command \(process \d+\)\n")
        self.assertIn("Thread 1", message)  # the stacks themselves


if __name__ == "__main__":
    unittest.main(verbosity=2)
