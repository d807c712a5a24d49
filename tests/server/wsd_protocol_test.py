#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The WS-Scan service of `korval serve` at /wsd, over HTTP: each operation's
answer (the device's metadata, the scanner's elements and status, a ticket
checked, a job created, its page as an MTOM attachment read back by Pillow,
its status and the job lists, a cancel), the faults each gives, and a table
of bad requests and envelopes, each refused with the right HTTP status and
SOAP fault, the server answering normally after them.

    wsd_protocol_test.py KORVAL_BINARY
"""
import io
import json
import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Server  # noqa: E402
from wsd_support import GET_ACTION, NS, SCAN, WsdClient, elements_body, envelope, job_body, ticket_body  # noqa: E402

KORVAL = None
CONTROL = "/korval/control"
# The DS-1's platen in 1/1000 inch: 2551 x 3508 in 1/300 inch.
PLATEN = (8503, 11693)
STATUS = "soap:Body/wscn:GetScannerElementsResponse/wscn:ScannerElements/wscn:ElementData/wscn:ScannerStatus/"


def scanner_state(wsd):
    answer = wsd.call("GetScannerElements", elements_body("sca:ScannerStatus"))
    reasons = [node.text for node in answer.xml.findall(STATUS + "wscn:ScannerStateReasons/wscn:ScannerStateReason",
                                                        NS)]
    return answer.text(STATUS + "wscn:ScannerState"), reasons


class WsdProtocolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(KORVAL, "--pages", "3").__enter__()
        cls.wsd = WsdClient(cls.server.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop_and_check()

    def tearDown(self):
        # A test that failed half-way leaves no job running for the next.
        active = self.wsd.call("GetActiveJobs", "<sca:GetActiveJobsRequest/>")
        for job in active.xml.findall(".//wscn:JobSummary/wscn:JobId", NS):
            self.wsd.call("CancelJob", job_body("CancelJob", job.text))
        self.server.wait_idle()

    def assertFault(self, answer, status, code, subcode):
        self.assertEqual(answer.status, status, answer.body[-600:])
        self.assertEqual(answer.fault(), (code, subcode), answer.body[-600:])

    def test_banner_and_scanner_list_give_the_wsd_address(self):
        self.assertIn(f"http://127.0.0.1:{self.server.port}/wsd", self.server.banner + self.server.process.stdout.readline())
        status, _, body = self.server.request("GET", "/korval/scanners")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)[0]["wsd"], f"http://127.0.0.1:{self.server.port}/wsd")

    def test_transfer_get_gives_model_serial_and_the_scan_service(self):
        uuid = None
        for to in [self.wsd.address, None]:
            answer = self.wsd.post(envelope(GET_ACTION, "", self.wsd.address if to else "urn:uuid:" + (uuid or "")))
            if to is None and uuid is None:
                break
            self.assertEqual(answer.status, 200, answer.body)
            sections = "soap:Body/wsx:Metadata/wsx:MetadataSection/"
            self.assertEqual(answer.text(sections + "wsdp:ThisModel/wsdp:ModelName"), "KORVAL DS-1")
            self.assertEqual(answer.text(sections + "wsdp:ThisModel/wsdp:Manufacturer"), "KORVAL")
            self.assertTrue(answer.text(sections + "wsdp:ThisDevice/wsdp:SerialNumber"))
            hosted = sections + "wsdp:Relationship/wsdp:Hosted/"
            self.assertEqual(answer.text(hosted + "wsa:EndpointReference/wsa:Address"), self.wsd.address)
            self.assertEqual(answer.text(hosted + "wsdp:Types"), "wscn:ScannerServiceType")
            host = answer.text(sections + "wsdp:Relationship/wsdp:Host/wsa:EndpointReference/wsa:Address")
            self.assertTrue(host.startswith("urn:uuid:"), host)
            uuid = host[len("urn:uuid:"):]
        # The device's endpoint address is a To of its own.
        answer = self.wsd.post(envelope(GET_ACTION, "", "urn:uuid:" + uuid))
        self.assertEqual(answer.status, 200, answer.body)

    def test_scanner_elements_answer_every_name_asked_for(self):
        answer = self.wsd.call("GetScannerElements", elements_body(
            "sca:ScannerDescription", "sca:ScannerConfiguration", "sca:ScannerStatus", "sca:DefaultScanTicket",
            "sca:NoSuchElement"))
        self.assertEqual(answer.status, 200, answer.body)
        data = answer.xml.findall("soap:Body/wscn:GetScannerElementsResponse/wscn:ScannerElements/wscn:ElementData",
                                  NS)
        self.assertEqual([(d.get("Name"), d.get("Valid")) for d in data],
                         [("wscn:ScannerDescription", "true"), ("wscn:ScannerConfiguration", "true"),
                          ("wscn:ScannerStatus", "true"), ("wscn:DefaultScanTicket", "true"),
                          ("wscn:NoSuchElement", "false")])
        config = data[1].find("wscn:ScannerConfiguration", NS)
        self.assertEqual([f.text for f in config.findall("wscn:DeviceSettings/wscn:FormatsSupported/wscn:FormatValue",
                                                         NS)], ["png", "jfif", "tiff-single-uncompressed"])
        self.assertEqual(config.find("wscn:Platen/wscn:PlatenMaximumSize/wscn:Width", NS).text, str(PLATEN[0]))
        self.assertEqual(config.find("wscn:Platen/wscn:PlatenMaximumSize/wscn:Height", NS).text, str(PLATEN[1]))
        self.assertEqual(config.find("wscn:ADF/wscn:ADFSupportsDuplex", NS).text, "true")
        self.assertEqual(scanner_state(self.wsd), ("Idle", ["None"]))

    def test_validate_scan_ticket(self):
        for ticket, valid in [({}, "true"), ({"dpi": 7}, "false"), ({"fmt": "xps"}, "false"),
                              ({"source": "ADFDuplex", "back": True, "dpi": 100}, "true"),
                              ({"width": PLATEN[0] + 10, "height": 100}, "false")]:
            with self.subTest(ticket=ticket):
                answer = self.wsd.call("ValidateScanTicket", ticket_body("ValidateScanTicket", **ticket))
                self.assertEqual(answer.status, 200, answer.body)
                self.assertEqual(answer.text("soap:Body/wscn:ValidateScanTicketResponse/wscn:ValidationInfo/"
                                             "wscn:ValidTicket"), valid)

    def test_platen_job_gives_its_page_then_no_more_images(self):
        job_id, token, created = self.wsd.create_job(dpi=75, width=PLATEN[0], height=PLATEN[1])
        self.assertEqual(created.status, 200, created.body)
        front = "soap:Body/wscn:CreateScanJobResponse/wscn:ImageInformation/wscn:MediaFrontImageInfo/"
        width, height = int(created.text(front + "wscn:PixelsPerLine")), int(created.text(front + "wscn:NumberOfLines"))
        self.assertEqual((width, height), (638, 877))
        answer = self.wsd.retrieve(job_id, token)
        self.assertEqual(answer.status, 200, answer.body[:600])
        self.assertTrue(answer.headers["content-type"].startswith("multipart/related"))
        parts = answer.parts()
        # MTOM: the envelope first, the image second, as its xop:Include names it.
        self.assertEqual([p[0] for p in parts], ["application/xop+xml", "image/png"])
        self.assertIn(b"xop:Include", parts[0][2])
        self.assertIn(parts[1][1]["Content-ID"].strip("<>").encode(), parts[0][2])
        with Image.open(io.BytesIO(parts[1][2])) as page:
            self.assertEqual(page.size, (width, height))
            self.assertEqual(page.mode, "RGB")
        self.assertFault(self.wsd.retrieve(job_id, token), 400, "soap:Sender", "wscn:ClientErrorNoImagesAvailable")
        # The job's status and the lists.
        answer = self.wsd.call("GetJobElements", job_body("GetJobElements", job_id).replace(
            "</sca:JobId>", "</sca:JobId><sca:RequestedElements><sca:Name>sca:JobStatus</sca:Name>"
                            "<sca:Name>sca:ScanTicket</sca:Name></sca:RequestedElements>"))
        self.assertEqual(answer.status, 200, answer.body)
        status = "soap:Body/wscn:GetJobElementsResponse/wscn:JobElements/wscn:ElementData/wscn:JobStatus/"
        self.assertEqual(answer.text(status + "wscn:JobState"), "Completed")
        self.assertEqual(answer.text(status + "wscn:JobId"), job_id)
        history = self.wsd.call("GetJobHistory", "<sca:GetJobHistoryRequest/>")
        ids = [n.text for n in history.xml.findall(".//wscn:JobSummary/wscn:JobId", NS)]
        self.assertIn(job_id, ids)
        active = self.wsd.call("GetActiveJobs", "<sca:GetActiveJobsRequest/>")
        self.assertEqual(active.xml.findall(".//wscn:JobSummary", NS), [])

    def test_each_format_is_delivered(self):
        for fmt, mime, mode in [("jfif", "image/jpeg", "L"), ("tiff-single-uncompressed", "image/tiff", "L"),
                                ("png", "image/png", "1")]:
            with self.subTest(format=fmt):
                color = "BlackAndWhite1" if mode == "1" else "Grayscale8"
                job_id, token, created = self.wsd.create_job(dpi=75, color=color, fmt=fmt, width=1000, height=1000)
                self.assertEqual(created.status, 200, created.body)
                parts = self.wsd.retrieve(job_id, token).parts()
                self.assertEqual(parts[1][0], mime)
                with Image.open(io.BytesIO(parts[1][2])) as page:
                    self.assertEqual(page.size, (75, 75))
                    self.assertEqual(page.mode, mode)
                self.server.wait_idle()

    def test_feeder_job_gives_each_sheet_then_no_more_images(self):
        job_id, token, created = self.wsd.create_job(source="ADF", dpi=100, width=1000, height=1000)
        self.assertEqual(created.status, 200, created.body)
        for _ in range(3):
            answer = self.wsd.retrieve(job_id, token)
            self.assertEqual(answer.status, 200, answer.body[:600])
            self.assertEqual(answer.parts()[1][0], "image/png")
        self.assertFault(self.wsd.retrieve(job_id, token), 400, "soap:Sender", "wscn:ClientErrorNoImagesAvailable")

    def test_cancel_ends_the_job_and_a_later_retrieve_faults(self):
        job_id, token, _ = self.wsd.create_job(source="ADF", dpi=100, width=1000, height=1000)
        self.assertEqual(self.wsd.retrieve(job_id, token).status, 200)
        state, _ = scanner_state(self.wsd)
        self.assertEqual(state, "Processing")
        answer = self.wsd.call("CancelJob", job_body("CancelJob", job_id))
        self.assertEqual(answer.status, 200, answer.body)
        self.assertIsNotNone(answer.find("soap:Body/wscn:CancelJobResponse"))
        self.assertFault(self.wsd.retrieve(job_id, token), 400, "soap:Sender", "wscn:ClientErrorJobCancelled")
        self.assertFault(self.wsd.call("CancelJob", job_body("CancelJob", job_id)), 400, "soap:Sender",
                         "wscn:ClientErrorJobIdNotFound")

    def test_job_faults(self):
        job_id, token, _ = self.wsd.create_job(source="ADF", dpi=100, width=1000, height=1000)
        try:
            cases = [
                # A second job while one runs.
                (lambda: self.wsd.create_job()[2], 500, "soap:Receiver", "wscn:ServerErrorNotAcceptingJobs"),
                (lambda: self.wsd.retrieve(job_id, token + "x"), 400, "soap:Sender", "wscn:ClientErrorInvalidJobToken"),
                (lambda: self.wsd.retrieve(int(job_id) + 100, token), 400, "soap:Sender",
                 "wscn:ClientErrorJobIdNotFound"),
                (lambda: self.wsd.retrieve("abc", token), 400, "soap:Sender", "wscn:ClientErrorJobIdNotFound"),
                (lambda: self.wsd.call("CancelJob", job_body("CancelJob", int(job_id) + 100)), 400, "soap:Sender",
                 "wscn:ClientErrorJobIdNotFound"),
                (lambda: self.wsd.call("GetJobElements", job_body("GetJobElements", int(job_id) + 100).replace(
                    "</sca:JobId>", "</sca:JobId><sca:RequestedElements><sca:Name>sca:JobStatus</sca:Name>"
                                    "</sca:RequestedElements>")), 400, "soap:Sender", "wscn:ClientErrorJobIdNotFound"),
            ]
            for call, status, code, subcode in cases:
                with self.subTest(expect=subcode):
                    self.assertFault(call(), status, code, subcode)
            active = self.wsd.call("GetActiveJobs", "<sca:GetActiveJobsRequest/>")
            self.assertEqual([n.text for n in active.xml.findall(".//wscn:JobSummary/wscn:JobId", NS)], [job_id])
        finally:
            self.wsd.call("CancelJob", job_body("CancelJob", job_id))
        for ticket, subcode in [({"dpi": 7}, "wscn:InvalidArgs"),
                                ({"fmt": "xps"}, "wscn:ClientErrorFormatNotSupported"),
                                ({"width": PLATEN[0] + 10, "height": 100}, "wscn:InvalidArgs"),
                                ({"source": "Film"}, "wscn:InvalidArgs")]:
            with self.subTest(ticket=ticket):
                self.assertFault(self.wsd.create_job(**ticket)[2], 400, "soap:Sender", subcode)

    def test_conditions_as_scanner_state_and_reasons(self):
        # A cover opened now stops the scanner; a jam that stopped the last
        # job is its reason until the next job.
        self.assertEqual(self.server.request("POST", CONTROL, b"cover-open")[0], 200)
        try:
            self.assertEqual(scanner_state(self.wsd), ("Stopped", ["CoverOpen"]))
            self.assertFault(self.wsd.create_job()[2], 500, "soap:Receiver", "wscn:ServerErrorNotAcceptingJobs")
        finally:
            self.assertEqual(self.server.request("POST", CONTROL, b"cover-close")[0], 200)
        self.assertEqual(scanner_state(self.wsd), ("Idle", ["None"]))
        with Server(KORVAL, "--pages", "3", "--fault", "jam@2") as jamming:
            wsd = WsdClient(jamming.port)
            job_id, token, _ = wsd.create_job(source="ADF", dpi=100, width=1000, height=1000)
            self.assertEqual(wsd.retrieve(job_id, token).status, 200)
            self.assertFault(wsd.retrieve(job_id, token), 500, "soap:Receiver", "wscn:ServerErrorInternalError")
            self.assertEqual(scanner_state(wsd), ("Idle", ["MediaJam"]))
            answer = wsd.call("GetJobHistory", "<sca:GetJobHistoryRequest/>")
            summary = answer.find(".//wscn:JobSummary")
            self.assertEqual(summary.find("wscn:JobState", NS).text, "Aborted")
            self.assertEqual(summary.find("wscn:JobStateReasons/wscn:JobStateReason", NS).text, "ScannerStopped")
            # The next job clears the reason.
            job_id, token, _ = wsd.create_job(dpi=75, width=1000, height=1000)
            self.assertEqual(scanner_state(wsd)[1], ["None"])
            self.assertEqual(wsd.retrieve(job_id, token).status, 200)
        # An empty feeder: no images available, from an idle scanner.
        with Server(KORVAL, "--pages", "3") as empty:
            wsd = WsdClient(empty.port)
            self.assertEqual(empty.request("POST", CONTROL, b"refill 0")[0], 200)
            self.assertFault(wsd.create_job(source="ADF", dpi=100)[2], 400, "soap:Sender",
                             "wscn:ClientErrorNoImagesAvailable")
            self.assertEqual(scanner_state(wsd)[0], "Idle")

    def test_each_fault_as_retrieve_answer_scanner_reason_and_job_state(self):
        # (fault on page 2, RetrieveImage's fault for page 2, the scanner's
        # reasons after it, the job's state and reason): the README's table.
        internal = (500, "soap:Receiver", "wscn:ServerErrorInternalError")
        cases = [
            ("jam@2", internal, ["MediaJam"], ("Aborted", "ScannerStopped")),
            ("double-feed@2", internal, ["MultipleFeedError"], ("Aborted", "ScannerStopped")),
            ("cover-open@2", internal, ["CoverOpen"], ("Aborted", "ScannerStopped")),
            ("device-gone@2", internal, ["None"], ("Aborted", "ScannerStopped")),
            ("cancel@2", (400, "soap:Sender", "wscn:ClientErrorJobCancelled"), ["None"],
             ("Canceled", "JobCanceledAtDevice")),
        ]
        for fault, answer, reasons, job in cases:
            with self.subTest(fault=fault), Server(KORVAL, "--pages", "3", "--fault", fault) as server:
                wsd = WsdClient(server.port)
                job_id, token, _ = wsd.create_job(source="ADF", dpi=100, width=1000, height=1000)
                self.assertEqual(wsd.retrieve(job_id, token).status, 200)
                self.assertFault(wsd.retrieve(job_id, token), *answer)
                self.assertEqual(scanner_state(wsd), ("Idle", reasons))
                summary = wsd.call("GetJobHistory", "<sca:GetJobHistoryRequest/>").find(".//wscn:JobSummary")
                self.assertEqual((summary.find("wscn:JobState", NS).text,
                                  summary.find("wscn:JobStateReasons/wscn:JobStateReason", NS).text), job)

    def test_bad_requests_and_envelopes(self):
        to = self.wsd.address
        get = self.wsd.call
        ok_body = elements_body("sca:ScannerStatus")
        plain = "text/plain"
        cases = [
            # (name, request, HTTP status, SOAP fault or None)
            ("GET", lambda: self.wsd.post(None, None, method="GET"), 405, None),
            ("another path", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to), path="/wsd/x"), 404,
             None),
            ("text/xml", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to), "text/xml"), 415, None),
            ("no type", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to), None), 415, None),
            ("form body", lambda: self.wsd.post(b"a=b", "application/x-www-form-urlencoded"), 415, None),
            ("from a web page", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to),
                                                      headers={"Origin": "http://evil.example"}), 403, None),
            ("too large", lambda: self.wsd.post(b"<" + b"a" * (70 * 1024) + b"/>"), 413, None),
            ("not XML", lambda: self.wsd.post(b"hello"), 400, ("soap:Sender", None)),
            ("truncated", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to)[:-20]), 400,
             ("soap:Sender", None)),
            ("document type", lambda: self.wsd.post(b'<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "e">]>'
                                                    + envelope("GetScannerElements", ok_body, to)[21:]), 400,
             ("soap:Sender", None)),
            ("SOAP 1.1", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to,
                                                        soap_ns="http://schemas.xmlsoap.org/soap/envelope/")), 500,
             ("soap:VersionMismatch", None)),
            ("no To", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, None)), 400,
             ("soap:Sender", "wsa:MessageInformationHeaderRequired")),
            ("another To", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, "http://127.0.0.1:1/eSCL")),
             400, ("soap:Sender", "wsa:DestinationUnreachable")),
            ("another device", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, "urn:uuid:0")), 400,
             ("soap:Sender", "wsa:DestinationUnreachable")),
            ("unknown action", lambda: get("PrintDocument", ok_body), 400, ("soap:Sender", "wsa:ActionNotSupported")),
            ("body of another operation", lambda: get("CreateScanJob", ok_body), 400, ("soap:Sender", "wscn:InvalidArgs")),
            ("Get with a body", lambda: get(GET_ACTION, ok_body), 400, ("soap:Sender", None)),
            ("must understand", lambda: get("GetScannerElements", ok_body, extra_headers=(
                '<x:Secret xmlns:x="urn:x" soap:mustUnderstand="true">1</x:Secret>')), 500,
             ("soap:MustUnderstand", None)),
            ("deep nesting", lambda: get("GetScannerElements", "<a>" * 40 + "</a>" * 40), 400, ("soap:Sender", None)),
            ("undeclared prefix", lambda: get("GetScannerElements", elements_body("nope:ScannerStatus")), 400,
             ("soap:Sender", "wscn:InvalidArgs")),
            ("no JobToken", lambda: get("RetrieveImage", job_body("RetrieveImage", 1)), 400,
             ("soap:Sender", "wscn:InvalidArgs")),
            ("plain text type", lambda: self.wsd.post(envelope("GetScannerElements", ok_body, to), plain), 415, None),
        ]
        for name, request, status, fault in cases:
            with self.subTest(case=name):
                answer = request()
                self.assertEqual(answer.status, status, answer.body[-600:])
                if fault is not None:
                    self.assertEqual(answer.fault(), fault, answer.body[-600:])
        # The server answers as before.
        self.assertEqual(scanner_state(self.wsd)[0], "Idle")


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
