# SPDX-License-Identifier: MIT
"""WS-Scan requests as sane-airscan writes them, POSTed to a `korval serve`
WSD address, and their answers read: a SOAP envelope (or fault) parsed with
ElementTree, or RetrieveImage's multipart answer split into its parts."""
import email.parser
import email.policy
import http.client
import uuid
import xml.etree.ElementTree as ET

SOAP = "http://www.w3.org/2003/05/soap-envelope"
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
SCAN = "http://schemas.microsoft.com/windows/2006/08/wdp/scan"
NS = {"soap": SOAP, "wsa": WSA, "sca": SCAN, "wscn": SCAN,
      "wsx": "http://schemas.xmlsoap.org/ws/2004/09/mex",
      "wsdp": "http://schemas.xmlsoap.org/ws/2006/02/devprof",
      "xop": "http://www.w3.org/2004/08/xop/include"}
GET_ACTION = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get"
SOAP_TYPE = "application/soap+xml"


def envelope(action, body, to, message_id=None, extra_headers="", soap_ns=SOAP):
    """A request envelope: `action` is a scan operation's name or a whole
    action URI; `body` the Body's content; `to` wsa:To (None: left out)."""
    if "://" not in action:
        action = f"{SCAN}/{action}"
    message_id = message_id or f"urn:uuid:{uuid.uuid4()}"
    to_header = f"<wsa:To>{to}</wsa:To>" if to is not None else ""
    return (f'<?xml version="1.0" ?><soap:Envelope xmlns:soap="{soap_ns}" xmlns:wsa="{WSA}" xmlns:sca="{SCAN}">'
            f"<soap:Header><wsa:MessageID>{message_id}</wsa:MessageID>{to_header}"
            f"<wsa:ReplyTo><wsa:Address>{WSA}/role/anonymous</wsa:Address></wsa:ReplyTo>"
            f"<wsa:Action>{action}</wsa:Action>{extra_headers}</soap:Header>"
            f"<soap:Body>{body}</soap:Body></soap:Envelope>").encode()


def elements_body(*names):
    return ("<sca:GetScannerElementsRequest><sca:RequestedElements>"
            + "".join(f"<sca:Name>{name}</sca:Name>" for name in names)
            + "</sca:RequestedElements></sca:GetScannerElementsRequest>")


def ticket_body(operation="CreateScanJob", source="Platen", color="RGB24", dpi=75, width=None, height=None,
                fmt="png", back=False, images=0):
    """A CreateScanJob (or ValidateScanTicket) request as sane-airscan sends
    it: the region in 1/1000 inch (None: left out)."""
    region = ""
    if width is not None:
        region = (f"<sca:ScanRegion><sca:ScanRegionXOffset>0</sca:ScanRegionXOffset>"
                  f"<sca:ScanRegionYOffset>0</sca:ScanRegionYOffset><sca:ScanRegionWidth>{width}"
                  f"</sca:ScanRegionWidth><sca:ScanRegionHeight>{height}</sca:ScanRegionHeight></sca:ScanRegion>")
    side = (f"{region}<sca:ColorProcessing>{color}</sca:ColorProcessing><sca:Resolution><sca:Width>{dpi}</sca:Width>"
            f"<sca:Height>{dpi}</sca:Height></sca:Resolution>")
    sides = f"<sca:MediaFront>{side}</sca:MediaFront>" + (f"<sca:MediaBack>{side}</sca:MediaBack>" if back else "")
    return (f"<sca:{operation}Request><sca:ScanTicket><sca:JobDescription><sca:JobName>test</sca:JobName>"
            "<sca:JobOriginatingUserName>test</sca:JobOriginatingUserName></sca:JobDescription>"
            f"<sca:DocumentParameters><sca:Format>{fmt}</sca:Format><sca:ImagesToTransfer>{images}"
            f"</sca:ImagesToTransfer><sca:InputSource>{source}</sca:InputSource>"
            f"<sca:MediaSides>{sides}</sca:MediaSides></sca:DocumentParameters></sca:ScanTicket>"
            f"</sca:{operation}Request>")


def job_body(operation, job_id, token=None):
    token_xml = f"<sca:JobToken>{token}</sca:JobToken>" if token is not None else ""
    return f"<sca:{operation}Request><sca:JobId>{job_id}</sca:JobId>{token_xml}</sca:{operation}Request>"


class Answer:
    """One answer: status, headers (lower-case names), body; `xml` the
    parsed envelope when it is one."""

    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body
        self.xml = None
        if headers.get("content-type", "").startswith(SOAP_TYPE):
            self.xml = ET.fromstring(body)

    def find(self, path):
        return self.xml.find(path, NS) if self.xml is not None else None

    def text(self, path):
        node = self.find(path)
        return node.text if node is not None else None

    def fault(self):
        """(code, subcode) of a SOAP fault, or None."""
        if self.xml is None or self.find("soap:Body/soap:Fault") is None:
            return None
        return (self.text("soap:Body/soap:Fault/soap:Code/soap:Value"),
                self.text("soap:Body/soap:Fault/soap:Code/soap:Subcode/soap:Value"))

    def parts(self):
        """A multipart answer's parts: [(content type, headers, bytes)]."""
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers["content-type"].encode() + b"\r\n\r\n" + self.body)
        return [(part.get_content_type(), dict(part.items()), part.get_payload(decode=True))
                for part in message.iter_parts()]


class WsdClient:
    """POSTs to http://127.0.0.1:PORT/wsd, one connection a request."""

    def __init__(self, port, path="/wsd"):
        self.port, self.path = port, path
        self.address = f"http://127.0.0.1:{port}{path}"

    def post(self, body, content_type=SOAP_TYPE, path=None, method="POST", headers=None, timeout=60):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            all_headers = {"Content-Type": content_type} if content_type else {}
            all_headers.update(headers or {})
            conn.request(method, path or self.path, body=body, headers=all_headers)
            response = conn.getresponse()
            data = response.read()
            return Answer(response.status, {k.lower(): v for k, v in response.getheaders()}, data)
        finally:
            conn.close()

    def call(self, action, body="", **options):
        return self.post(envelope(action, body, self.address, **options))

    def create_job(self, **ticket):
        """(JobId, JobToken, answer) of a CreateScanJob."""
        answer = self.call("CreateScanJob", ticket_body(**ticket))
        response = "soap:Body/wscn:CreateScanJobResponse/"
        return answer.text(response + "wscn:JobId"), answer.text(response + "wscn:JobToken"), answer

    def retrieve(self, job_id, token):
        return self.call("RetrieveImage", job_body("RetrieveImage", job_id, token) .replace(
            "</sca:JobToken>", "</sca:JobToken><sca:DocumentDescription><sca:DocumentName>IMAGE000001.PNG"
            "</sca:DocumentName></sca:DocumentDescription>"))
