#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""hang_report: a thread blocked inside the SANE libraries is told from
one blocked in our code or busy reading, on stacks as gdb prints them, and
a real hung process is explained by its stacks within the bound.

    hang_report_test.py
"""
import os
import sys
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
BLOCKED_IN_OUR_CODE = """Thread 10 (Thread 0x7f (LWP 14) "korval"):
#0  __futex_abstimed_wait_common64 (private=0, cancel=true, abstime=0x0, op=393, expected=0) at futex-internal.c:57
#1  ___pthread_cond_wait (cond=0x5f, mutex=0x5f) at ./nptl/pthread_cond_wait.c:618
#2  0x00005f in korval::server::JobTable::WaitForPage() () at job_table.cc:88
"""


class ThreadsStuckInSaneTest(unittest.TestCase):
    def test_only_threads_blocked_inside_the_sane_libraries_count(self):
        cases = [  # (stacks, threads stuck inside the SANE libraries)
            (BLOCKED_IN_TEST_BACKEND, 1),
            (BLOCKED_IN_DLCLOSE, 1),
            (READING_FROM_TEST_BACKEND, 0),
            (BLOCKED_IN_OUR_CODE, 0),
            (READING_FROM_TEST_BACKEND + BLOCKED_IN_OUR_CODE + BLOCKED_IN_TEST_BACKEND, 1),
        ]
        for stacks, stuck in cases:
            with self.subTest(stacks=stacks.splitlines()[0] + " ..."):
                self.assertEqual(len(hang_report.threads_stuck_in_sane("preamble\n" + stacks)), stuck)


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
        self.assertIn("not inside SANE's test backend", message)
        self.assertRegex(message, r"--- command \(process \d+\)\n")
        self.assertIn("Thread 1", message)  # the stacks themselves


if __name__ == "__main__":
    unittest.main(verbosity=2)
