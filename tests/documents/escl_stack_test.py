#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""An eSCL feeder job over `korval serve --documents FOLDER` ends with the
stack: a job announces up to the stack's bound of pages, and when the
stack runs empty its PDF document ends cleanly with exactly the stack's
pages (read back by poppler: pdfinfo, pdfimages), its PNG pages end with a
404, the job is Completed with ImagesCompleted equal to the stack, and the
next job finds the whole stack again. A broken sheet (data that ends early,
a corrupt deflate stream, a broken TIFF strip) gives the good pages before
it and then a 500 naming the file; files that are no documents are
skipped.

    escl_stack_test.py KORVAL_TOOL
"""
import io
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from PIL import Image, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
import damaged_documents  # noqa: E402
import pdf_readback  # noqa: E402
from serve_support import NS, Server, settings_xml  # noqa: E402

KORVAL = None
# Flat grey sheets, one inch square at 300 dpi, named so that text order
# and natural order differ: the stack is sheet1, sheet2, sheet10.
SHEETS = (("sheet10.png", 200), ("sheet2.png", 120), ("sheet1.png", 40))
STACK_LEVELS = [40, 120, 200]
# One inch at 100 dpi: 100 x 100 pixels a page.
JOB = dict(source="Feeder", mode="Grayscale8", dpi=100, width=300, height=300)


def level(picture):
    return round(ImageStat.Stat(picture.convert("L")).mean[0])


class EsclStackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="korval-escl-stack-")
        cls.stack = os.path.join(cls.work.name, "stack")
        os.mkdir(cls.stack)
        for name, grey in SHEETS:
            Image.new("L", (300, 300), grey).save(os.path.join(cls.stack, name), dpi=(300, 300))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def start_job(self, server, fmt):
        status, headers, body = server.request("POST", "/eSCL/ScanJobs", settings_xml(fmt=fmt, **JOB))
        self.assertEqual(status, 201, body)
        return headers["location"].replace(f"http://127.0.0.1:{server.port}", "")

    def fetch(self, server, job):
        conn, response = server.open_next_document(job)
        try:
            return response.status, response.getheader("content-type"), response.read()
        finally:
            conn.close()

    def job_state(self, server, job):
        """(JobState, ImagesCompleted) of `job` in ScannerStatus."""
        root = ET.fromstring(server.request("GET", "/eSCL/ScannerStatus")[2])
        for info in root.findall("scan:Jobs/scan:JobInfo", NS):
            if info.find("pwg:JobUuid", NS).text == job.rsplit("/", 1)[1]:
                return info.find("pwg:JobState", NS).text, int(info.find("pwg:ImagesCompleted", NS).text)
        raise AssertionError("job not listed")

    def pdf_job(self, server):
        """The levels of the pages of one PDF feeder job, checked whole."""
        job = self.start_job(server, "application/pdf")
        status, content_type, body = self.fetch(server, job)
        self.assertEqual((status, content_type), (200, "application/pdf"))
        self.assertTrue(body.rstrip().endswith(b"%%EOF"), "the document has no trailer")
        path = os.path.join(self.work.name, "stack.pdf")
        with open(path, "wb") as f:
            f.write(body)
        self.assertEqual(len(pdf_readback.page_sizes(path)), len(SHEETS))
        images = pdf_readback.images(path)
        self.assertEqual([(i["page"], i["width"], i["height"]) for i in images],
                         [(page, 100, 100) for page in range(1, len(SHEETS) + 1)])
        levels = []
        for page in range(1, len(SHEETS) + 1):
            (decoded,) = pdf_readback.decoded_images(path, page)
            levels.append(level(decoded))
        self.assertEqual(self.fetch(server, job)[0], 404)
        self.assertEqual(self.job_state(server, job), ("Completed", len(SHEETS)))
        return levels

    def png_job(self, server):
        """The levels of the pages of one PNG feeder job, read to its 404."""
        job = self.start_job(server, "image/png")
        levels = []
        for _ in range(len(SHEETS)):
            status, content_type, body = self.fetch(server, job)
            self.assertEqual((status, content_type), (200, "image/png"))
            with Image.open(io.BytesIO(body)) as page:
                self.assertEqual(page.size, (100, 100))
                levels.append(level(page))
        self.assertEqual(self.fetch(server, job)[0], 404)
        self.assertEqual(self.job_state(server, job), ("Completed", len(SHEETS)))
        return levels

    def test_a_broken_sheet_gives_the_good_pages_then_a_500_naming_it(self):
        # [good, good, broken]: both good pages, every time (the scanner
        # runs ahead and meets the broken sheet while page 2 waits), then
        # 500 with the file and the cause, the job Aborted, and the log line
        # saying why; never a 200 page cut off part-way (damage in the data
        # itself is found before the page's first line). The broken sheet
        # is lost with the job, which leaves the feeder empty: the next job
        # ends at once with no pages (404), and the one after it finds the
        # whole stack again.
        def truncated_png(path):
            Image.new("L", (300, 300), 200).save(path, dpi=(300, 300))
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data[:len(data) // 2])

        cases = [  # (broken sheet's name, how it is made, words of the cause)
            ("a3.png", truncated_png, "the data ends early"),
            ("a3.png", damaged_documents.corrupt_deflate_png, "read error"),
            ("a3.tif", damaged_documents.broken_strip_tiff, "Decoding error"),
        ]
        for number, (name, make, cause) in enumerate(cases):
            folder = os.path.join(self.work.name, f"broken{number}")
            os.mkdir(folder)
            for good, grey in (("a1.png", 40), ("a2.png", 120)):
                Image.new("L", (300, 300), grey).save(os.path.join(folder, good), dpi=(300, 300))
            make(os.path.join(folder, name))
            with Server(KORVAL, "--documents", folder) as server:
                for round_ in range(2):
                    with self.subTest(sheet=make.__name__, job=round_ + 1):
                        job = self.start_job(server, "image/png")
                        levels = []
                        for _ in range(2):
                            status, _, body = self.fetch(server, job)
                            self.assertEqual(status, 200, body)
                            with Image.open(io.BytesIO(body)) as page:
                                levels.append(level(page))
                        self.assertEqual(levels, [40, 120])
                        status, _, body = self.fetch(server, job)
                        self.assertEqual(status, 500, body)
                        self.assertIn(f"{name}: ".encode(), body)
                        self.assertIn(cause.encode(), body)
                        self.assertNotIn(b"the scan failed", body)
                        # Asked again, the job still says why, not "no more pages".
                        status, _, again = self.fetch(server, job)
                        self.assertEqual((status, again), (500, body))
                        self.assertEqual(self.job_state(server, job), ("Aborted", 2))
                        server.wait_idle()
                        job = self.start_job(server, "image/png")
                        self.assertEqual(self.fetch(server, job)[0], 404)
                        self.assertEqual(self.job_state(server, job), ("Completed", 0))
                        server.wait_idle()
                self.assertIn("Aborted: 2 of", server.log())
                self.assertIn(body.decode().strip(), server.log())
                self.assertEqual(server.stop(), 0, server.output)

    def test_a_folder_with_files_that_are_no_documents_scans_its_documents(self):
        folder = os.path.join(self.work.name, "mixed")
        os.mkdir(folder)
        for name, grey in SHEETS:
            Image.new("L", (300, 300), grey).save(os.path.join(folder, name), dpi=(300, 300))
        with open(os.path.join(folder, "README"), "w") as f:
            f.write("scanned letters, 2026\n")
        with open(os.path.join(folder, "sheet3.png.txt"), "w") as f:
            f.write("notes\n")
        with open(os.path.join(folder, ".DS_Store"), "wb") as f:
            f.write(b"\0\0\0\1Bud1" + bytes(64))
        with Server(KORVAL, "--documents", folder) as server:
            self.assertEqual(self.png_job(server), STACK_LEVELS)
            server.wait_idle()
            self.assertEqual(self.png_job(server), STACK_LEVELS)
            self.assertEqual(server.stop(), 0, server.output)
            # In the server's log (--log), once each although every job
            # refills the feeder and meets them again.
            log = server.log()
        for name in ("README", "sheet3.png.txt"):
            self.assertEqual(log.count(f"/{name}: not a document, skipped\n"), 1, log)
        self.assertNotIn(".DS_Store", log)
        self.assertNotIn(".DS_Store", server.output)

    def test_feeder_jobs_end_with_the_stack_and_the_next_job_finds_it_again(self):
        with Server(KORVAL, "--documents", self.stack) as server:
            for round_, run in enumerate((self.pdf_job, self.png_job, self.pdf_job), 1):
                with self.subTest(job=round_, kind=run.__name__):
                    self.assertEqual(run(server), STACK_LEVELS)
                    server.wait_idle()
            self.assertEqual(server.stop(), 0, server.output)
            self.assertEqual(server.temp_files(), [])


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
