# SPDX-License-Identifier: MIT
"""Runs `korval serve` for a test: on 127.0.0.1 and a free port, in a private
TMPDIR, with a time limit as a safety net, and stopped by SIGTERM at the end.
Also small HTTP helpers over http.client."""
import http.client
import os
import re
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.parse

# The two eSCL namespaces, for ElementTree lookups.
NS = {"scan": "http://schemas.hp.com/imaging/escl/2011/05/03", "pwg": "http://www.pwg.org/schemas/2010/12/sm"}


def settings_xml(source="Platen", mode="RGB24", dpi=75, width=300, height=300, x=0, y=0, fmt="image/png",
                 duplex=False):
    """A ScanSettings document as sane-airscan writes it."""
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<scan:ScanSettings xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm" '
        'xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03">'
        "<pwg:Version>2.0</pwg:Version><pwg:ScanRegions><pwg:ScanRegion>"
        "<pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits>"
        f"<pwg:XOffset>{x}</pwg:XOffset><pwg:YOffset>{y}</pwg:YOffset>"
        f"<pwg:Width>{width}</pwg:Width><pwg:Height>{height}</pwg:Height>"
        "</pwg:ScanRegion></pwg:ScanRegions>"
        f"<pwg:InputSource>{source}</pwg:InputSource><scan:ColorMode>{mode}</scan:ColorMode>"
        f"<pwg:DocumentFormat>{fmt}</pwg:DocumentFormat><scan:DocumentFormatExt>{fmt}</scan:DocumentFormatExt>"
        f"<scan:XResolution>{dpi}</scan:XResolution><scan:YResolution>{dpi}</scan:YResolution>"
        + ("<scan:Duplex>true</scan:Duplex>" if duplex else "") +
        "</scan:ScanSettings>\n"
    ).encode()


class Client:
    """HTTP helpers over http.client for one eSCL server on 127.0.0.1."""

    def __init__(self, port=None, scheme="http"):
        self.port = port
        self.scheme = scheme
        self.requests_made = 0  # through request(), open_next_document() and next_document()

    def connection(self, timeout=30):
        if self.scheme == "https":
            # The tests' own certificate: checked by the tests that make it.
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None):
        """One request on its own connection: (status, headers dict, body).
        `path` may be a job's absolute address (its Location)."""
        path = path_of(path)
        conn = self.connection()
        self.requests_made += 1
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            data = response.read()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, data
        finally:
            conn.close()

    def open_next_document(self, job, patience=60, timeout=30):
        """Asks for the job's next page as eSCL clients do, asking again
        after each 503's Retry-After for up to `patience` seconds (a loaded
        or sanitized build can take longer than the server's own short wait
        to start a page): (connection, response) with the body unread; the
        connection gives up on a silence of `timeout` seconds."""
        deadline = time.monotonic() + patience
        while True:
            conn = self.connection(timeout)
            self.requests_made += 1
            conn.request("GET", path_of(job) + "/NextDocument")
            response = conn.getresponse()
            if response.status != 503 or time.monotonic() > deadline:
                return conn, response
            response.read()
            conn.close()
            time.sleep(float(response.getheader("retry-after", "1")))

    def next_document(self, job, patience=60, timeout=30):
        """The job's next page read whole, asked for as open_next_document
        does: (status, headers dict, body); the connection is closed after."""
        conn, response = self.open_next_document(job, patience, timeout)
        try:
            body = response.read()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, body
        finally:
            conn.close()

    def wait_idle(self, timeout=10):
        """Polls ScannerStatus until the scanner is Idle; the last document."""
        import xml.etree.ElementTree as ET
        deadline = time.monotonic() + timeout
        while True:
            status, _, body = self.request("GET", "/eSCL/ScannerStatus")
            root = ET.fromstring(body)
            if status == 200 and root.find("pwg:State", NS).text == "Idle":
                return root
            if time.monotonic() > deadline:
                raise AssertionError("the scanner did not become idle: " + body.decode())
            time.sleep(0.05)


class Server(Client):
    """`korval serve` on a free loopback port; use as a context manager."""

    def __init__(self, tool, *extra, time_limit=110, port=0, listen=None, scheme="http"):
        super().__init__(None, scheme)
        self.tool = tool
        self.listen = listen if listen is not None else f"127.0.0.1:{port}"
        self.extra = list(extra)
        self.time_limit = time_limit
        self.tmp = tempfile.TemporaryDirectory(prefix="korval-serve-test-")
        self.tmpdir = os.path.join(self.tmp.name, "tmp")
        os.mkdir(self.tmpdir)
        # The request log goes to a file: a pipe nobody reads would fill.
        self.log_path = os.path.join(self.tmp.name, "serve.log")
        if "--quiet" not in self.extra and "--log" not in self.extra:
            self.extra += ["--log", self.log_path]
        self.process = None
        self.port = None
        self.output = ""

    def __enter__(self):
        env = dict(os.environ, TMPDIR=self.tmpdir)
        self.process = subprocess.Popen(
            [self.tool, "serve", "--listen", self.listen, "--no-announce", "--time-limit", str(self.time_limit)]
            + self.extra,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        line = self.process.stdout.readline()
        self.banner = line
        match = re.search(self.scheme + r"://[^/]*:(\d+)/eSCL", line)
        if not match:
            self.process.kill()
            raise AssertionError("the server did not start: " + line + self.process.stderr.read())
        self.port = int(match.group(1))
        return self

    def stop(self):
        """SIGTERM, then the exit status and the whole output."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise AssertionError("the server did not stop within 30 s")
        self.output = out + err
        return self.process.returncode

    def stop_and_check(self, check_leftovers=True):
        """Stops the server for good and asserts that it exited 0 and (when
        `check_leftovers`) left nothing in its TMPDIR; its whole output.
        The server is cleaned up whatever the outcome."""
        try:
            code = self.stop()
            leftovers = self.temp_files() if check_leftovers else []
        finally:
            self.__exit__(None, None, None)
        assert code == 0, self.output
        assert not leftovers, leftovers
        return self.output

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.tmp.cleanup()

    def log(self):
        """The request and job log so far."""
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def wait_for_log(self, pattern, timeout=10):
        """The log once the regular expression `pattern` matches in it,
        within `timeout` seconds: a request is logged once its answer has
        left, a moment after the client has it."""
        deadline = time.monotonic() + timeout
        while True:
            log = self.log()
            if re.search(pattern, log):
                return log
            if time.monotonic() > deadline:
                raise AssertionError(f"no line matching {pattern!r} in the log within {timeout} s:\n{log}")
            time.sleep(0.02)

    def open_fds(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def temp_files(self):
        """Everything under the server's TMPDIR."""
        found = []
        for root, dirs, files in os.walk(self.tmpdir):
            found += [os.path.join(root, name) for name in dirs + files]
        return found

def path_of(address):
    """The path of a job's absolute address (as Location and ScannerStatus
    give it), or `address` itself when it is a path already."""
    return urllib.parse.urlsplit(address).path if "://" in address else address


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 made by openssl: (cert, key)."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key


def korval_scan(tool, out_dir, pages, dpi, mode, width_units, height_units, source="platen"):
    """`korval scan` of the same page an eSCL job of this region gives (from
    `source`: platen, adf or duplex); the list of page files (PNG where the
    tool writes PNG, else PNM)."""
    width_mm = width_units / 300 * 25.4
    height_mm = height_units / 300 * 25.4
    usage = subprocess.run([tool, "scan", "--help"], capture_output=True, text=True).stdout
    fmt = ["--format", "png"] if "--format" in usage else ["--transfer", "memory"]
    subprocess.run([tool, "scan", "--quiet", "--pages", str(pages), "--dpi", str(dpi), "--mode", mode,
                    "--size", f"{width_mm!r}x{height_mm!r}", "--source", source, "--out", out_dir] + fmt,
                   check=True, capture_output=True)
    return sorted(os.path.join(out_dir, name) for name in os.listdir(out_dir) if name.startswith("page-"))
