#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve` delivering PDF: a job's pages as one document in its first
NextDocument, read back by poppler (page count, page size, the embedded
images, pixels against what `korval scan` writes for the same settings),
the job's counters and ScanImageInfo page by page, the feeder's state, a
document that streams while its pages are scanned and a cancel in the middle
of it, and a document that ends cleanly when the feeder runs empty first.

    pdf_test.py KORVAL_BINARY
"""
import io
import os
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pdf_readback  # noqa: E402
from serve_support import NS, Server, korval_scan, settings_xml  # noqa: E402

KORVAL = None
FEEDER_PAGES = 3


class PdfTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(KORVAL, "--pages", str(FEEDER_PAGES)).__enter__()
        cls.work = tempfile.TemporaryDirectory(prefix="korval-pdf-")

    @classmethod
    def tearDownClass(cls):
        try:
            cls.server.stop_and_check()
        finally:
            cls.work.cleanup()

    def setUp(self):
        self.server.wait_idle()

    def start_job(self, **settings):
        status, headers, body = self.server.request("POST", "/eSCL/ScanJobs", settings_xml(**settings))
        self.assertEqual(status, 201, body)
        return headers["location"]

    def job_info(self, job):
        """(JobState, ImagesCompleted, ImagesToTransfer) and the AdfState."""
        root = ET.fromstring(self.server.request("GET", "/eSCL/ScannerStatus")[2])
        for info in root.findall("scan:Jobs/scan:JobInfo", NS):
            if info.find("pwg:JobUuid", NS).text == job.rsplit("/", 1)[1]:
                return ((info.find("pwg:JobState", NS).text, int(info.find("pwg:ImagesCompleted", NS).text),
                         int(info.find("pwg:ImagesToTransfer", NS).text)), root.find("scan:AdfState", NS).text)
        raise AssertionError("job not listed")

    def fetch(self, job):
        status, headers, body = self.server.next_document(job)
        return status, headers.get("content-type"), body

    def test_a_job_is_one_document_read_back_by_poppler(self):
        cases = [
            # source, eSCL mode, korval scan mode, dpi, width, height (1/300 inch), min PSNR (bw exact)
            ("Platen", "RGB24", "color", 100, 600, 450, 26),
            ("Feeder", "Grayscale8", "gray", 100, 640, 480, 30),
            ("Feeder", "BlackAndWhite1", "bw", 150, 302, 200, 0),
        ]
        for source, mode, tool_mode, dpi, width, height, min_psnr in cases:
            with self.subTest(source=source, mode=mode):
                job = self.start_job(source=source, mode=mode, dpi=dpi, width=width, height=height,
                                     fmt="application/pdf")
                status, content_type, body = self.fetch(job)
                self.assertEqual((status, content_type), (200, "application/pdf"))
                # The whole document came with the first NextDocument.
                self.assertEqual(self.fetch(job)[0], 404)
                pages = FEEDER_PAGES if source == "Feeder" else 1
                self.assertEqual(self.job_info(job)[0], ("Completed", pages, 0))
                path = os.path.join(self.work.name, f"{source}-{mode}.pdf")
                with open(path, "wb") as f:
                    f.write(body)
                reference = korval_scan(KORVAL, tempfile.mkdtemp(dir=self.work.name), pages, dpi, tool_mode,
                                        width, height, source="adf" if source == "Feeder" else "platen")
                sizes, images = pdf_readback.page_sizes(path), pdf_readback.images(path)
                self.assertEqual(len(sizes), pages)
                kind = "mono" if tool_mode == "bw" else "color" if tool_mode == "color" else "gray"
                for index, page in enumerate(reference, 1):
                    with Image.open(page) as want:
                        want.load()
                        problem = pdf_readback.check_page(path, index, want.width, want.height, dpi, kind, want,
                                                          min_psnr, sizes, images)
                    self.assertIsNone(problem)

    def test_sixteen_bit_pdf_is_refused_and_pdf_is_offered_by_every_source(self):
        for mode in ("Grayscale16", "RGB48"):
            status, _, body = self.server.request("POST", "/eSCL/ScanJobs", settings_xml(mode=mode,
                                                                                         fmt="application/pdf"))
            self.assertEqual(status, 409, body)
            self.assertIn(b"PDF cannot carry", body)
        caps = ET.fromstring(self.server.request("GET", "/eSCL/ScannerCapabilities")[2])
        for source in ("scan:Platen/scan:PlatenInputCaps", "scan:Adf/scan:AdfSimplexInputCaps"):
            formats = [f.text for f in caps.findall(f"{source}//pwg:DocumentFormat", NS)]
            self.assertIn("application/pdf", formats, source)

    def test_counters_image_info_and_feeder_state_page_by_page(self):
        job = self.start_job(source="Feeder", mode="RGB24", dpi=100, width=300, height=150)
        self.assertEqual(self.server.request("GET", job + "/ScanImageInfo")[0], 404)  # nothing delivered yet
        for delivered in range(1, FEEDER_PAGES + 1):
            status, _, body = self.fetch(job)
            self.assertEqual(status, 200)
            self.assertEqual(Image.open(io.BytesIO(body)).size, (100, 50))
            info = ET.fromstring(self.server.request("GET", job + "/ScanImageInfo")[2])
            self.assertEqual([info.find(k, NS).text for k in ("pwg:JobUuid", "scan:ActualWidth",
                                                               "scan:ActualHeight", "scan:ActualBytesPerLine")],
                             [job.rsplit("/", 1)[1], "100", "50", "300"])
            (state, completed, to_transfer), adf = self.job_info(job)
            self.assertEqual(to_transfer, 0 if delivered == FEEDER_PAGES else FEEDER_PAGES - delivered)
            self.assertEqual(state, "Completed" if delivered == FEEDER_PAGES else "Processing")
            self.assertGreaterEqual(completed, delivered)
            # Scanned every sheet: the feeder is empty until the job ends.
            if state == "Processing" and completed == FEEDER_PAGES:
                self.assertEqual(adf, "ScannerAdfEmpty")
        self.assertEqual(self.job_info(job), (("Completed", FEEDER_PAGES, 0), "ScannerAdfLoaded"))

    def test_a_document_streams_while_its_pages_are_scanned_and_a_cancel_ends_it(self):
        job = self.start_job(source="Feeder", mode="RGB24", dpi=300, width=2480, height=3507, fmt="application/pdf")
        conn, response = self.server.open_next_document(job)
        self.assertEqual(response.status, 200)
        first = response.read(4096)
        self.assertEqual(first[:5], b"%PDF-")
        # The first page's bytes are here before the job's pages are all
        # delivered.
        (state, _, to_transfer), _ = self.job_info(job)
        self.assertEqual(state, "Processing")
        self.assertGreater(to_transfer, 0)
        self.assertEqual(self.server.request("DELETE", job)[0], 200)
        rest = b""
        try:
            while True:
                chunk = response.read(65536)
                if not chunk:
                    break
                rest += chunk
        except Exception:  # the body ends early: the document is cut short
            pass
        conn.close()
        self.assertNotIn(b"%%EOF", first + rest)
        self.server.wait_idle()
        self.assertEqual(self.job_info(job)[0][0], "Canceled")
        # The scanner is free for the next document.
        self.test_a_job_is_one_document_read_back_by_poppler()

    def test_a_feeder_that_runs_empty_ends_the_document_with_its_sheets(self):
        # A server of its own: the class's feeder stays uncounted.
        with Server(KORVAL, "--pages", "5") as server:
            self.assertEqual(server.request("POST", "/korval/control", b"refill 2")[0], 200)
            status, headers, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(
                source="Feeder", mode="Grayscale8", dpi=100, width=300, height=300, fmt="application/pdf"))
            self.assertEqual(status, 201, body)
            job = headers["location"].replace(f"http://127.0.0.1:{server.port}", "")
            conn, response = server.open_next_document(job)
            try:
                self.assertEqual(response.status, 200)
                document = response.read()  # a body cut short raises here
            finally:
                conn.close()
            path = os.path.join(self.work.name, "two-sheets.pdf")
            with open(path, "wb") as f:
                f.write(document)
            self.assertTrue(document.rstrip().endswith(b"%%EOF"))
            self.assertEqual(len(pdf_readback.page_sizes(path)), 2)
            self.assertEqual([image["page"] for image in pdf_readback.images(path)], [1, 2])
            conn, response = server.open_next_document(job)
            response.read()
            conn.close()
            self.assertEqual(response.status, 404)
            root = server.wait_idle()
            info = root.find("scan:Jobs/scan:JobInfo", NS)
            self.assertEqual((info.find("pwg:JobState", NS).text, info.find("pwg:ImagesCompleted", NS).text),
                             ("Completed", "2"))
            self.assertEqual(server.stop(), 0, server.output)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
