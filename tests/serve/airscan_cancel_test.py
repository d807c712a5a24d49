#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Scans through sane-airscan interrupted while their page streams, 50 in a
row on a machine loaded by this test's own busy processes: every scanimage
ends (sane-airscan hangs in sane_close when the end of the page reaches it
before the answer to its DELETE), sane-airscan's trace shows the DELETE's
answer first every time, and the server ends idle with every job cancelled
and no page delivered. No run is tried again.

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
from airscan_test import DEVICE, page_streaming  # noqa: E402
from cpu_hogs import CpuHogs  # noqa: E402
from hang_report import airscan_states, explain_hang  # noqa: E402
from serve_support import NS, Server, make_certificate  # noqa: E402

KORVAL = None
SCHEME = "http"
CANCELS = 50
# The hogs' bound: longer than the 50 cancels take, sanitized and loaded.
HOG_SECONDS = 240
# Paced, the 300 dpi colour page takes 10 s: the interrupt, which comes once
# the page's answer has begun, lands while it streams.
PACING = "6ppm@300"
# The states of sane-airscan's device when the DELETE's answer comes before
# the end of the page, and at the end of a run.
DELETE_FIRST = ["DEVICE_STM_CANCEL_SENT", "DEVICE_STM_CANCEL_REQ_DONE", "DEVICE_STM_DONE"]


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

    def cancel_mid_page(self, run):
        """One scan interrupted with SIGINT while its page streams: the
        states sane-airscan's device went through."""
        env, trace = self.sane_env(run)
        process = subprocess.Popen(["scanimage", "-d", DEVICE, "--format=png", "--resolution", "300", "--mode",
                                    "Color", "-o", os.path.join(self.work.name, "interrupted.png")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 60
        while not page_streaming(trace):
            self.assertLess(time.monotonic(), deadline, f"run {run}: the page never began to stream")
            self.assertIsNone(process.poll(), f"run {run}: scanimage ended before the page was interrupted")
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        try:
            process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            explain_hang(f"run {run}: scanimage after SIGINT (30 s)",
                         {"command": process.pid, "server": self.server.process.pid}, airscan_trace=trace)
        self.assertNotEqual(process.returncode, 0, f"run {run}: the scan was not interrupted")
        return airscan_states(trace)

    def test_cancels_mid_page_end_every_scan_with_the_deletes_answer_first(self):
        started = time.monotonic()
        with CpuHogs(HOG_SECONDS) as hogs:
            for run in range(CANCELS):
                states = self.cancel_mid_page(run)
                self.assertEqual(states[-1:], ["DEVICE_STM_CLOSED"], f"run {run}: {states}")
                at = states.index("DEVICE_STM_CANCEL_SENT") if "DEVICE_STM_CANCEL_SENT" in states else -1
                self.assertEqual(states[at:at + 3], DELETE_FIRST, f"run {run}: the page ended first: {states}")
                newest = self.server.wait_idle(timeout=30).find("scan:Jobs/scan:JobInfo", NS)
                self.assertEqual(newest.find("pwg:JobState", NS).text, "Canceled", f"run {run}")
        print(f"{CANCELS} cancels mid-page over {SCHEME} with {hogs.count} busy processes: "
              f"{time.monotonic() - started:.1f} s")
        self.assertEqual(self.server.stop(), 0, self.server.output)
        self.assertIn(f"{CANCELS} jobs, 0 pages delivered, {CANCELS} dropped", self.server.output)
        self.assertEqual(self.server.temp_files(), [])


if __name__ == "__main__":
    KORVAL, SCHEME = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
