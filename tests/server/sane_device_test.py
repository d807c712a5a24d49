#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve --sane-device test:0`: SANE's own test backend (shipped with
Debian's libsane1) stands in for a real scanner. Pictures fetched through
sane-airscan are compared pixel for pixel with scanimage reading test:0
directly; the device's failures and a client's cancel are checked at the
eSCL level.

Every wait here is bounded, and a wait that runs out fails at once with
every thread's stack of the server and scanimage, the server's request log
and sane-airscan's trace (tests/support/hang_report.py). The server stops the
test backend's reader thread only once that is safe
(sane_source/reader_threads.h): nothing is run again.

    sane_device_test.py KORVAL_BINARY
"""
import os
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, settings_xml  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from hang_report import explain_hang, run_bounded  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tool"))
from sane_device_scan_test import direct_scanimage  # noqa: E402

KORVAL = None
DEVICE = "airscan:e0:Shared test"
# Two inches square at 100 dpi: mm and 1/300 inch convert without rounding.
REGION = ["-x", "50.8", "-y", "50.8", "--resolution", "100"]
PATTERN = "test-picture=Color pattern"
# The test backend's feeder is empty after this many scans.
TEST_FEEDER_SHEETS = 10
# Ten times what any scan here takes, sanitized and on a loaded machine.
SCAN_SECONDS = 20


class SaneDeviceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="korval-sane-device-")
        cls.device_config = os.path.join(cls.work.name, "device.d")
        cls.client_config = os.path.join(cls.work.name, "client.d")
        # The test backend leaks its read buffers when a frame is cancelled,
        # from a module unloaded by then: a sanitized server checks no leaks here.
        os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        for folder, backend in [(cls.device_config, "test"), (cls.client_config, "airscan")]:
            os.mkdir(folder)
            with open(os.path.join(folder, "dll.conf"), "w") as f:
                f.write(backend + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def serve(self, *options, server_options=()):
        """A server of test:0 with `options` set on the device first (and
        `server_options` given to korval serve); the client's configuration
        points sane-airscan at it."""
        saved = os.environ.get("SANE_CONFIG_DIR")
        os.environ["SANE_CONFIG_DIR"] = self.device_config
        try:
            server = Server(KORVAL, "--sane-device", "test:0", "--sane-options", ",".join(options),
                            *server_options).__enter__()
        finally:
            if saved is None:
                del os.environ["SANE_CONFIG_DIR"]
            else:
                os.environ["SANE_CONFIG_DIR"] = saved
        self.addCleanup(server.__exit__, None, None, None)
        self.server, self.options = server, options
        # sane-airscan's trace: every request and answer, for a hang's report.
        self.trace = tempfile.mkdtemp(dir=self.work.name)
        with open(os.path.join(self.client_config, "airscan.conf"), "w") as f:
            f.write("[options]\ndiscovery = disable\n\n[devices]\n"
                    f'"Shared test" = http://127.0.0.1:{server.port}/eSCL, eSCL\n\n'
                    f"[debug]\ntrace = {self.trace}\n")
        return server

    def what_the_client_and_server_saw(self):
        """The ends of the server's request log and of sane-airscan's trace."""
        text = "--- the server's log\n" + "\n".join(self.server.log().splitlines()[-40:])
        for name in sorted(os.listdir(self.trace)):
            if name.endswith(".log"):
                with open(os.path.join(self.trace, name), errors="replace") as trace:
                    text += f"\n--- sane-airscan's trace {name}\n" + "\n".join(trace.read().splitlines()[-80:])
        return text

    def scanimage(self, config, *args, check=True):
        """scanimage through sane-airscan, against the server of this test."""
        result = run_bounded(["scanimage", *args], dict(os.environ, SANE_CONFIG_DIR=config), SCAN_SECONDS,
                             others={"server": self.server.process.pid}, backend_host="server",
                             airscan_trace=self.trace, notes=self.what_the_client_and_server_saw)
        if check and result.returncode != 0:
            self.fail(result.stderr[-2000:].decode(errors="replace") + "\n" + self.what_the_client_and_server_saw())
        return result

    def out(self, name):
        return os.path.join(self.work.name, name)

    def test_the_control_endpoint_is_off_unless_asked_for(self):
        # A real scanner's cover is not the network's to open.
        for server_options, status in [((), 404), (("--control-from", "192.0.2.0/24"), 200)]:
            with self.subTest(server_options=server_options):
                server = self.serve("mode=Color", server_options=server_options)
                self.assertEqual(server.request("GET", "/korval/control")[0], status)
                self.assertEqual(server.request("POST", "/korval/control", b"cover-open")[0], 404 if status == 404 else 200)
                self.assertEqual(server.stop(), 0, server.output)

    def test_capabilities_follow_the_devices_options(self):
        server = self.serve(PATTERN)
        status, _, body = server.request("GET", "/eSCL/ScannerCapabilities")
        self.assertEqual(status, 200)
        root = ET.fromstring(body)
        # test:0 offers 1..1200 dpi in steps of 1 (offered at the usual
        # steps), Gray and Color at depths 1, 8 and 16, and 200 x 200 mm on
        # its flatbed and its feeder.
        for caps in ["scan:Platen/scan:PlatenInputCaps", "scan:Adf/scan:AdfSimplexInputCaps"]:
            with self.subTest(caps=caps):
                input_caps = root.find(caps, NS)
                self.assertIsNotNone(input_caps, body)
                self.assertEqual(input_caps.find("scan:MaxWidth", NS).text, "2362")
                self.assertEqual(input_caps.find("scan:MaxHeight", NS).text, "2362")
                modes = [m.text for m in input_caps.iter("{%s}ColorMode" % NS["scan"])]
                self.assertEqual(modes, ["BlackAndWhite1", "Grayscale8", "Grayscale16", "RGB24", "RGB48"])
                dpis = sorted({int(r.text) for r in input_caps.iter("{%s}XResolution" % NS["scan"])})
                self.assertEqual(dpis, [50, 75, 100, 150, 200, 240, 300, 400, 600, 1200])
        self.assertIsNone(root.find("scan:Adf/scan:AdfDuplexInputCaps", NS))
        # Settings the device does not offer are answered as eSCL answers
        # an offer it does not make.
        for settings in [settings_xml(dpi=1300), settings_xml(width=3000), settings_xml(source="Feeder", duplex=True)]:
            with self.subTest(settings=settings):
                self.assertEqual(server.request("POST", "/eSCL/ScanJobs", settings)[0], 409)

    def test_devices_the_server_cannot_offer_are_refused_with_the_reason(self):
        for options, reason in [("hand-scanner=yes", "unknown length"), ("no-such-option=1", "no active option")]:
            with self.subTest(options=options):
                with self.assertRaises(AssertionError) as refused:
                    self.serve(options)
                self.assertIn(reason, str(refused.exception))

    def waited_too_long(self, what):
        """Explains a wait on the server that ran out (see the top)."""
        explain_hang(what, {"server": self.server.process.pid}, backend_host="server")

    def test_pictures_equal_scanimage_of_the_device(self):
        self.serve(PATTERN)
        # The colour pattern in colour, and in grey the test backend's ramp.
        for mode in ["Color", "Gray"]:
            with self.subTest(mode=mode):
                shared, direct = self.out(f"shared-{mode}.png"), self.out(f"direct-{mode}.png")
                self.scanimage(self.client_config, "-d", DEVICE, "--format=png", "--mode", mode, *REGION,
                               "-o", shared)
                direct_scanimage(["-d", "test:0", "--test-picture", "Color pattern", "--mode", mode, "--depth", "8",
                                  *REGION, "--format=png", "-o", direct], dict(os.environ, SANE_CONFIG_DIR=self.device_config))
                a, b = Image.open(shared), Image.open(direct)
                self.assertEqual((a.size, a.mode), (b.size, b.mode))
                self.assertTrue(a.tobytes() == b.tobytes(), f"{shared} and {direct} differ")
        self.server.wait_idle()

    def test_feeder_gives_the_devices_page_count(self):
        self.serve(PATTERN)

        def batch():
            folder = tempfile.mkdtemp(dir=self.work.name)
            self.scanimage(self.client_config, "-d", DEVICE, "--source", "ADF", "--format=png", "--mode", "Gray",
                           *REGION, f"--batch={folder}/page-%d.png")
            return folder
        folder = batch()
        self.assertEqual(sorted(os.listdir(folder), key=lambda name: int(name[5:-4])),
                         [f"page-{n}.png" for n in range(1, TEST_FEEDER_SHEETS + 1)])
        self.server.wait_idle()

    def job(self, server, source="Feeder"):
        status, headers, body = server.request("POST", "/eSCL/ScanJobs",
                                               settings_xml(source=source, mode="Grayscale8", dpi=100,
                                                            width=600, height=600))
        self.assertEqual(status, 201, body)
        return headers["location"]

    def feeder_job_answers(self):
        """The NextDocument answers of one feeder job, to its end."""
        job = self.job(self.server)
        answers = []
        while not answers or answers[-1] == 200:
            # A page of these streams in well under a second.
            try:
                status = self.server.next_document(job, patience=SCAN_SECONDS, timeout=5)[0]
            except TimeoutError:
                self.waited_too_long("a page stopped streaming")
            if status == 503:
                self.waited_too_long("the feeder job's next page never came")
            answers.append(status)
        return answers

    def test_every_feeder_job_ends_with_404_after_the_devices_stack(self):
        # The NextDocument after the last sheet may come while the device
        # looks for the next sheet, and the answer must not depend on when
        # it learns the feeder is empty: the job completes, 404. (Answered
        # 500 now and then, sane-airscan ended the batch with an I/O error.)
        # The test backend's feeder is full again for each job.
        self.serve(PATTERN)
        deadline = time.monotonic() + 15
        for count in range(150):
            self.assertEqual(self.feeder_job_answers(), [200] * TEST_FEEDER_SHEETS + [404],
                             f"job {count + 1}")
            if time.monotonic() > deadline:
                break

    def first_answer_after_the_scan(self):
        """NextDocument's first answer once a feeder job's scan has ended."""
        job = self.job(self.server)
        deadline = time.monotonic() + 30
        while True:
            conn, response = self.server.open_next_document(job, patience=0)
            text = response.read()
            conn.close()
            if response.status != 503 or b"not scanned yet" not in text:
                return response
            if time.monotonic() > deadline:
                self.waited_too_long("the job did not stop")
            time.sleep(0.05)

    def test_read_status_reaches_the_client_as_its_condition(self):
        # sane_read's status -> the NextDocument answer, pwg:State, scan:AdfState.
        # The same states and reasons as the simulated faults; an empty feeder
        # ends the job with the pages it gave.
        cases = [("SANE_STATUS_JAMMED", 500, "Idle", "ScannerAdfJam", "Aborted"),
                 ("SANE_STATUS_COVER_OPEN", 500, "Idle", "ScannerAdfHatchOpen", "Aborted"),
                 ("SANE_STATUS_NO_DOCS", 404, "Idle", "ScannerAdfEmpty", "Completed"),
                 ("SANE_STATUS_DEVICE_BUSY", 503, "Processing", "ScannerAdfLoaded", "Aborted"),
                 ("SANE_STATUS_IO_ERROR", 500, "Idle", "ScannerAdfLoaded", "Aborted")]
        for value, http_status, state, adf_state, job_state in cases:
            with self.subTest(status=value):
                server = self.serve(PATTERN, "read-return-value=" + value)
                response = self.first_answer_after_the_scan()
                server = self.server
                self.assertEqual(response.status, http_status)
                _, _, body = server.request("GET", "/eSCL/ScannerStatus")
                root = ET.fromstring(body)
                self.assertEqual(root.find("pwg:State", NS).text, state)
                self.assertEqual(root.find("scan:AdfState", NS).text, adf_state)
                self.assertEqual(root.find("scan:Jobs/scan:JobInfo/pwg:JobState", NS).text, job_state)
                # The server goes on serving: the next job reads the device again.
                self.assertEqual(server.request("GET", "/eSCL/ScannerCapabilities")[0], 200)

    def test_jam_reaches_scanimage_through_sane_airscan(self):
        self.serve(PATTERN, "read-return-value=SANE_STATUS_JAMMED")
        result = self.scanimage(self.client_config, "-d", DEVICE, "--source", "ADF", "--format=png", *REGION,
                                "-o", self.out("jammed.png"), check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"jammed", result.stderr.lower())

    def test_cancel_from_the_client_ends_the_sane_read(self):
        # With its reads delayed, the test backend takes over a minute for
        # this page: the next job can start at once only when the cancel
        # reached the device (sane_cancel), which else answers it busy.
        self.serve(PATTERN, "read-delay=yes", "read-delay-duration=200000")
        self.cancel_mid_page_then_scan()

    def cancel_mid_page_then_scan(self):
        server = self.server
        page = dict(source="Platen", mode="Grayscale8", dpi=600, width=2362, height=2362)
        status, headers, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(**page))
        self.assertEqual(status, 201, body)
        # The page streams once its first line is read: from then on the
        # server is inside sane_read.
        streaming, response = server.open_next_document(headers["location"], patience=SCAN_SECONDS)
        self.assertEqual(response.status, 200)
        started = time.monotonic()
        self.assertEqual(server.request("DELETE", headers["location"])[0], 200)
        streaming.close()
        status, headers, body = server.request("POST", "/eSCL/ScanJobs",
                                               settings_xml(source="Platen", mode="Grayscale8", dpi=100))
        self.assertEqual(status, 201, body)
        conn, response = server.open_next_document(headers["location"], patience=20)
        if response.status == 503:
            self.waited_too_long("the next job after the cancel did not start")
        self.assertEqual(response.status, 200, response.read())
        response.read()
        conn.close()
        self.assertLess(time.monotonic() - started, 20)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
