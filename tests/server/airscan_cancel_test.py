#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Scans through sane-airscan interrupted while their page streams, 50 in a
row on a machine loaded by this test's own busy processes: every scanimage
ends (sane-airscan hangs in sane_close when the end of the page reaches it
before the answer to its DELETE), sane-airscan's trace shows the DELETE's
answer first every time, and the server ends idle with every job cancelled
and no page delivered. Then 25 scans interrupted just after their ScanJobs
request, where sane-airscan sends its DELETE and asks for the page at
once: every one ends, its job cancelled. No run is tried again.

    airscan_cancel_test.py KORVAL_BINARY http|https
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from airscan_test import DEVICE  # noqa: E402
from cpu_hogs import CpuHogs  # noqa: E402
from hang_report import airscan_states, explain_hang  # noqa: E402
from serve_support import NS, Server, make_certificate  # noqa: E402

KORVAL = None
SCHEME = "http"
CANCELS = 50
EARLY_CANCELS = 25
# The hogs' bound: longer than the 50 cancels take, sanitized and loaded.
HOG_SECONDS = 240
# Paced, the 300 dpi colour page takes 10 s: the interrupt, which comes once
# the page's answer has begun, lands while it streams.
PACING = "6ppm@300"
# The states of sane-airscan's device when the DELETE's answer comes before
# the end of the page.
DELETE_FIRST = ["DEVICE_STM_CANCEL_SENT", "DEVICE_STM_CANCEL_REQ_DONE", "DEVICE_STM_DONE"]
# ... and when the job has no page to end: the answer to its page request
# (404, the job cancelled) may come first too.
NO_PAGE_FIRST = ["DEVICE_STM_CANCEL_SENT", "DEVICE_STM_CANCEL_JOB_DONE", "DEVICE_STM_DONE"]
# sane-airscan's trace line once its page's answer has begun, and once its
# ScanJobs request is on its way.
PAGE_STREAMING = "NextDocument: got response headers (200)"
JOB_REQUESTED = "HTTP POST "


class CancelMidPageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="korval-airscan-cancel-")
        self.addCleanup(self.work.cleanup)
        tls = []
        if SCHEME == "https":
            cert, key = make_certificate(self.work.name)
            tls = ["--tls-cert", cert, "--tls-key", key]
        self.server = Server(KORVAL, "--pacing", PACING, *tls, scheme=SCHEME, time_limit=HOG_SECONDS + 60)
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def sane_env(self, run):
        """A configuration of sane-airscan of its own for run `run`, with a
        fresh trace folder: (environment, trace folder)."""
        config = os.path.join(self.work.name, f"sane-{run}")
        trace = os.path.join(config, "trace")
        os.makedirs(trace)
        with open(os.path.join(config, "dll.conf"), "w") as f:
            f.write("airscan\n")
        with open(os.path.join(config, "airscan.conf"), "w") as f:
            f.write("[options]\ndiscovery = disable\n\n[devices]\n"
                    f'"KORVAL DS-1" = {SCHEME}://127.0.0.1:{self.server.port}/eSCL, eSCL\n\n'
                    f"[debug]\ntrace = {trace}\n")
        return dict(os.environ, SANE_CONFIG_DIR=config), trace

    def cancel_at(self, run, marker):
        """One scan interrupted with SIGINT once sane-airscan's trace holds
        `marker`: the states sane-airscan's device went through."""
        env, trace = self.sane_env(run)
        process = subprocess.Popen(["scanimage", "-d", DEVICE, "--format=png", "--resolution", "300", "--mode",
                                    "Color", "-o", os.path.join(self.work.name, "interrupted.png")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 60
        while not trace_holds(trace, marker):
            self.assertLess(time.monotonic(), deadline, f"run {run}: no {marker!r} in the trace")
            self.assertIsNone(process.poll(), f"run {run}: scanimage ended before it was interrupted")
            time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        try:
            process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            explain_hang(f"run {run}: scanimage after SIGINT (30 s)",
                         {"command": process.pid, "server": self.server.process.pid}, airscan_trace=trace)
        self.assertNotEqual(process.returncode, 0, f"run {run}: the scan was not interrupted")
        return airscan_states(trace)

    def test_cancels_end_every_scan_with_the_deletes_answer_first(self):
        started = time.monotonic()
        with CpuHogs(HOG_SECONDS) as hogs:
            for run in range(CANCELS):
                self.check_cancel(run, PAGE_STREAMING, [DELETE_FIRST])
            print(f"{CANCELS} cancels mid-page over {SCHEME} with {hogs.count} busy processes: "
                  f"{time.monotonic() - started:.1f} s")
            started = time.monotonic()
            for run in range(CANCELS, CANCELS + EARLY_CANCELS):
                self.check_cancel(run, JOB_REQUESTED, [DELETE_FIRST, NO_PAGE_FIRST])
            print(f"{EARLY_CANCELS} cancels after the ScanJobs request: {time.monotonic() - started:.1f} s")
        self.assertEqual(self.server.stop(), 0, self.server.output)
        jobs = CANCELS + EARLY_CANCELS
        self.assertRegex(self.server.output, rf"{jobs} jobs, 0 pages delivered, \d+ dropped")
        self.assertEqual(self.server.temp_files(), [])

    def check_cancel(self, run, marker, orders):
        """A scan interrupted at `marker` (see cancel_at) ends, with the
        states after the DELETE in one of `orders`, and its job cancelled."""
        states = self.cancel_at(run, marker)
        self.assertEqual(states[-1:], ["DEVICE_STM_CLOSED"], f"run {run}: {states}")
        at = states.index("DEVICE_STM_CANCEL_SENT") if "DEVICE_STM_CANCEL_SENT" in states else -1
        self.assertIn(states[at:at + 3], orders, f"run {run}: the page ended first: {states}")
        newest = self.server.wait_idle(timeout=30).find("scan:Jobs/scan:JobInfo", NS)
        self.assertEqual(newest.find("pwg:JobState", NS).text, "Canceled", f"run {run}")


def trace_holds(folder, marker):
    """Whether sane-airscan's device trace in `folder` holds `marker`."""
    for name in os.listdir(folder):
        if name.endswith(".log") and not name.endswith("-zeroconf.log"):
            with open(os.path.join(folder, name), errors="replace") as log:
                if marker in log.read():
                    return True
    return False


if __name__ == "__main__":
    KORVAL, SCHEME = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
