#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` with the device's conditions: each fault as ScannerStatus
(pwg:State, scan:AdfState), the job's state and JobStateReasons and the HTTP
answers on ScanJobs and NextDocument, the pages before it delivered and the
next job working; busy answered with 503 while another job runs or a busy
spell lasts; the bounded control endpoint; and a real client, sane-airscan
through scanimage, seeing the cover opened mid-page and scanning again once
it is closed.

    faults_test.py KORVAL_BINARY
"""
import http.client
import os
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, settings_xml  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from hang_report import run_bounded  # noqa: E402

KORVAL = None
FEEDER_JOB = settings_xml(source="Feeder", dpi=100, width=600, height=400)
CONTROL = "/korval/control"
MID = (500, "cut")


def status(server):
    _, _, body = server.request("GET", "/eSCL/ScannerStatus")
    return ET.fromstring(body)


def newest_job(root):
    job = root.find("scan:Jobs/scan:JobInfo", NS)
    reasons = [reason.text for reason in job.findall("pwg:JobStateReasons/pwg:JobStateReason", NS)]
    return job.find("pwg:JobState", NS).text, reasons


class ServeFaultsTest(unittest.TestCase):
    def start_job(self, server, body=FEEDER_JOB, expect=201):
        code, headers, text = server.request("POST", "/eSCL/ScanJobs", body, {"Content-Type": "text/xml"})
        self.assertEqual(code, expect, text)
        return headers.get("location", "").replace("http://127.0.0.1:%d" % server.port, ""), headers, text

    def page(self, server, job):
        """NextDocument's status and page; "cut" when the page broke off
        as it streamed (a fault in the middle of it)."""
        try:
            status, _, body = server.next_document(job)
        except http.client.IncompleteRead:
            return "cut", b""
        return status, body

    def test_each_fault_as_status_job_reason_and_http_answer(self):
        # fault on page 2, NextDocument's answer for page 2, AdfState, job state, its condition reason.
        # Before the page NextDocument answers with the fault; in the middle
        # of it the page breaks off if it had begun to stream, or the fault
        # is answered if it came first.
        cases = [
            ("jam@2", (500,), "ScannerAdfJam", "Aborted", "MediaJam"),
            ("double-feed@2", (500,), "ScannerAdfMultipickDetected", "Aborted", "MediaMultipickDetected"),
            ("double-feed@2:20", MID, "ScannerAdfMultipickDetected", "Aborted", "MediaMultipickDetected"),
            ("cover-open@2:20", MID, "ScannerAdfHatchOpen", "Aborted", "CoverOpen"),
            ("device-gone@2:1", MID, "ScannerAdfLoaded", "Aborted", "DeviceGone"),
            ("cancel@2", (404,), "ScannerAdfLoaded", "Canceled", "JobCanceledAtDevice"),
            ("cancel@2:20", (404, "cut"), "ScannerAdfLoaded", "Canceled", "JobCanceledAtDevice"),
        ]
        for fault, answer, adf_state, job_state, reason in cases:
            with self.subTest(fault=fault), Server(KORVAL, "--pages", "3", "--fault", fault) as server:
                job, _, _ = self.start_job(server)
                code, body = self.page(server, job)
                self.assertEqual(code, 200)
                self.assertTrue(body.startswith(b"\x89PNG"))
                code, _ = self.page(server, job)
                self.assertIn(code, answer)
                root = server.wait_idle()
                self.assertEqual(root.find("scan:AdfState", NS).text, adf_state)
                state, reasons = newest_job(root)
                self.assertEqual(state, job_state)
                self.assertIn(reason, reasons)
                if job_state == "Canceled":
                    self.assertNotIn("JobCanceledByUser", reasons)
                # The fault fired once: the next job gives every page.
                job, _, _ = self.start_job(server)
                for _ in range(3):
                    self.assertEqual(self.page(server, job)[0], 200)
                self.assertEqual(self.page(server, job)[0], 404)
                self.assertEqual(status(server).find("scan:AdfState", NS).text, "ScannerAdfLoaded")
                self.assertEqual(server.stop(), 0, server.output)
                self.assertEqual(server.temp_files(), [])

    def test_busy_is_503_while_another_job_runs_or_a_busy_spell_lasts(self):
        with Server(KORVAL, "--pages", "3") as server:
            job, _, _ = self.start_job(server)
            _, headers, text = self.start_job(server, expect=503)
            self.assertIn("retry-after", headers)
            server.request("DELETE", job)
            server.wait_idle()
            self.assertEqual(server.request("POST", CONTROL, b"busy 30s")[0], 200)
            _, headers, text = self.start_job(server, expect=503)
            self.assertIn(b"busy", text)
            self.assertIn("retry-after", headers)
            self.assertEqual(status(server).find("pwg:State", NS).text, "Processing")
            self.assertEqual(server.request("POST", CONTROL, b"busy 1ms")[0], 200)
            time.sleep(0.01)
            self.assertEqual(status(server).find("pwg:State", NS).text, "Idle")
            self.start_job(server)

    def test_control_endpoint_takes_only_its_commands(self):
        with Server(KORVAL, "--pages", "3") as server:
            cases = [
                ("POST", b"open the pod bay doors", 400),
                ("POST", b"refill 100000", 400),
                ("POST", b"busy 5 years", 400),
                ("POST", b"cover-open " + b"x" * 100, 413),
                ("PUT", b"cover-open", 405),
                ("POST", b"jam", 409),  # no scan running
                ("POST", b"refill 1", 200),
            ]
            for method, body, expected in cases:
                with self.subTest(method=method, body=body[:20]):
                    self.assertEqual(server.request(method, CONTROL, body)[0], expected)
                    if expected != 200:
                        # A refused command changed nothing.
                        self.assertEqual(server.request("GET", CONTROL)[2],
                                         b"cover closed\nbusy no\nfeeder as many as a job asks for\nscanning no\n")
            _, _, text = server.request("GET", CONTROL)
            self.assertIn(b"feeder 1 sheets", text)
            self.assertIn(b"cover closed", text)
            # The refilled feeder holds one sheet: the job gives it, then the feeder is empty.
            job, _, _ = self.start_job(server)
            self.assertEqual(self.page(server, job)[0], 200)
            self.assertEqual(self.page(server, job)[0], 404)
            root = server.wait_idle()
            self.assertEqual(root.find("scan:AdfState", NS).text, "ScannerAdfEmpty")
            self.assertEqual(newest_job(root)[0], "Completed")
            self.start_job(server, expect=409)
            # An open cover refuses jobs until it is closed.
            self.assertEqual(server.request("POST", CONTROL, b"cover-open\n")[0], 200)
            self.assertEqual(server.request("POST", CONTROL, b"refill 3")[0], 200)
            _, _, text = self.start_job(server, expect=503)
            self.assertIn(b"cover is open", text)
            self.assertEqual(status(server).find("scan:AdfState", NS).text, "ScannerAdfHatchOpen")
            self.assertEqual(server.request("POST", CONTROL, b"cover-close")[0], 200)
            self.start_job(server)

    def test_a_jam_on_the_last_page_fires_and_one_after_the_job_is_refused(self):
        # A one-page job whose page takes about 3.4 s (34 ms a line, 100
        # lines): the jam lands while the last page is being scanned.
        one_page = settings_xml(source="Platen", mode="Grayscale8", dpi=100, width=300, height=300)
        with Server(KORVAL, "--pages", "2", "--pacing", "0.5ppm") as server:
            job, _, _ = self.start_job(server, body=one_page)
            deadline = time.monotonic() + 30
            while b"scanning yes" not in server.request("GET", CONTROL)[2]:
                self.assertLess(time.monotonic(), deadline, "the scan never started")
                time.sleep(0.01)
            code, _, text = server.request("POST", CONTROL, b"jam")
            self.assertEqual((code, text.strip()), (200, b"ok"))
            self.assertIn(self.page(server, job)[0], (500, "cut"))
            root = server.wait_idle()
            self.assertEqual(newest_job(root), ("Aborted", ["AbortedBySystem", "MediaJam"]))
            # The job is over: nothing would take a jam now.
            self.assertEqual(server.request("POST", CONTROL, b"jam")[0], 409)
            self.assertEqual(server.stop(), 0, server.output)

    def test_airscan_reports_the_cover_opened_mid_page_and_the_next_job_works(self):
        with Server(KORVAL, "--pages", "2", "--pacing", "6ppm@100") as server, \
                tempfile.TemporaryDirectory() as work:
            config = os.path.join(work, "sane.d")
            trace = os.path.join(config, "trace")
            os.makedirs(trace)
            with open(os.path.join(config, "dll.conf"), "w") as f:
                f.write("airscan\n")
            with open(os.path.join(config, "airscan.conf"), "w") as f:
                f.write("[options]\ndiscovery = disable\n\n[devices]\n"
                        f'"KORVAL DS-1" = http://127.0.0.1:{server.port}/eSCL, eSCL\n\n[debug]\ntrace = {trace}\n')
            env = dict(os.environ, SANE_CONFIG_DIR=config)

            def scanimage(*args):
                # Bounded; a hang is explained by the stacks and
                # sane-airscan's trace (tests/support/hang_report.py).
                return run_bounded(scan + list(args), env, 120, others={"server": server.process.pid},
                                   airscan_trace=trace, text=True)
            scan = ["scanimage", "-d", "airscan:e0:KORVAL DS-1", "--source", "ADF", "--format=png",
                    "--resolution", "100", "--mode", "Gray", "-x", "50", "-y", "50"]
            process = subprocess.Popen(scan + [f"--batch={work}/p%d.png"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 60
            while b"scanning yes" not in server.request("GET", CONTROL)[2]:
                self.assertLess(time.monotonic(), deadline, "the scan never started")
                self.assertIsNone(process.poll(), "scanimage ended before the cover was opened")
                time.sleep(0.01)
            self.assertEqual(server.request("POST", CONTROL, b"cover-open")[0], 200)
            _, stderr = process.communicate(timeout=60)
            self.assertNotEqual(process.returncode, 0, stderr)
            # sane-airscan reads a page that breaks off as an I/O error, its
            # nearest status; the job says why.
            self.assertTrue(any(words in stderr for words in ("cover is open", "Error during device I/O")), stderr)
            root = server.wait_idle()
            self.assertEqual(newest_job(root), ("Aborted", ["AbortedBySystem", "CoverOpen"]))
            self.assertEqual(root.find("scan:AdfState", NS).text, "ScannerAdfHatchOpen")
            # While the cover is open a new job is refused; airscan calls it busy.
            refused = scanimage("-o", f"{work}/refused.png")
            self.assertIn("Device busy", refused.stderr)
            self.assertEqual(server.request("POST", CONTROL, b"cover-close")[0], 200)
            again = scanimage("-o", f"{work}/again.png")
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertTrue(os.path.getsize(f"{work}/again.png") > 0)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
