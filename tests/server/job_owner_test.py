#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve`'s jobs and their clients, over the real server on loopback:
a client killed or stopped at each stage of its job lets the scanner go
within the job time-out of its last sign, and another client's job starts;
a slow but steady client keeps its job; ScannerStatus shows a job's URI only
to the address that created it, and the URI alone lets anyone fetch and
cancel.

    job_owner_test.py KORVAL_BINARY
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, settings_xml  # noqa: E402

KORVAL = None
SANITIZED = False
# The tests' job time-out: a page whose bytes are not taken ends its
# connection after half of it.
TIMEOUT = 4
# What a loaded (or sanitized) machine adds to a bound: the server's own
# look every 100 ms, the poll below, slow starts.
SLACK = 4

# The client, as its own process so that it can be killed or stopped:
# raw HTTP over a socket with a small receive buffer (so that a page it
# stops reading fills the server's side). It does the steps up to its stage,
# says "ready" and waits.
CLIENT = r'''
import socket, sys, time
port, path, stage, settings = int(sys.argv[1]), sys.argv[2], sys.argv[3], open(sys.argv[4], "rb").read()

def connect():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    s.settimeout(60)
    s.connect(("127.0.0.1", port))
    return s

def head(s, request):
    s.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            raise SystemExit("closed: " + repr(data))
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest

def next_document(job):
    while True:
        s = connect()
        status, rest = head(s, b"GET " + job.encode() + b"/NextDocument HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        if " 503 " not in status.split("\r\n")[0]:
            return s, status, rest
        s.close()
        time.sleep(0.2)

s = connect()
status, _ = head(s, b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                    b"Content-Length: %d\r\n\r\n" % len(settings) + settings)
location = [line.split(":", 1)[1].strip() for line in status.split("\r\n") if line.lower().startswith("location:")][0]
job = "/" + location.split("/", 3)[3] if "://" in location else location
s.close()
if stage == "between-pages":
    s, status, rest = next_document(job)
    s.settimeout(60)
    data = rest
    while not data.endswith(b"0\r\n\r\n"):
        data += s.recv(65536)
elif stage.startswith("mid-page"):
    s, status, rest = next_document(job)
    data = rest
    while len(data) < 1000:
        data += s.recv(1000)
print(job, flush=True)
sys.stdin.read()
'''


def job_states(root):
    return [info.find("pwg:JobState", NS).text for info in root.findall("scan:Jobs/scan:JobInfo", NS)]


class VanishedClientTest(unittest.TestCase):
    """A client killed (its connections closed by the kernel) or stopped
    (its connections open, nothing read) at each stage of its job: another
    client's job starts within the time-out of the first one's last sign,
    and the log says why the job ended."""

    def test_a_vanished_client_lets_the_scanner_go(self):
        # A feeder job of three 300 dpi grey A4 pages, 8.7 MB each as TIFF.
        settings = settings_xml(source="Feeder", mode="Grayscale8", dpi=300, width=2480, height=3507,
                                fmt="image/tiff")
        cases = [
            # stage, signal, the log line that says why
            ("created", signal.SIGKILL, "no page fetched for %d s; its client is gone" % TIMEOUT),
            ("created", signal.SIGSTOP, "no page fetched for %d s; its client is gone" % TIMEOUT),
            ("between-pages", signal.SIGKILL, "no page fetched for %d s; its client is gone" % TIMEOUT),
            ("mid-page", signal.SIGKILL, "its client left in the middle of a page"),
            ("mid-page", signal.SIGSTOP, "took none of a response's bytes for %d s" % (TIMEOUT // 2)),
        ]
        with tempfile.TemporaryDirectory() as folder, \
                Server(KORVAL, "--pages", "3", "--job-timeout", str(TIMEOUT), time_limit=200) as server:
            settings_file = os.path.join(folder, "settings.xml")
            with open(settings_file, "wb") as out:
                out.write(settings)
            for stage, kill, reason in cases:
                with self.subTest(stage=stage, signal=kill.name):
                    client = subprocess.Popen([sys.executable, "-c", CLIENT, str(server.port), "/eSCL", stage,
                                               settings_file], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              text=True)
                    try:
                        job = client.stdout.readline().strip()
                        self.assertTrue(job.startswith("/eSCL/ScanJobs/"), job)
                        os.kill(client.pid, kill)
                        gone = time.monotonic()
                        # Another client asks for a job until it gets one.
                        while True:
                            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", settings_xml(),
                                                                {"Content-Type": "text/xml"})
                            if status != 503 or time.monotonic() - gone > TIMEOUT + SLACK + 5:
                                break
                            time.sleep(0.1)
                        waited = time.monotonic() - gone
                        print(f"{stage} ({kill.name}): the next job started after {waited:.1f} s")
                        self.assertEqual(status, 201)
                        self.assertLess(waited, TIMEOUT + SLACK)
                        uuid = job.rsplit("/", 1)[1]
                        log = server.log()
                        self.assertIn(reason, log)
                        self.assertIn(f"job {uuid} Canceled", log)
                        # The other client's job ends as any other.
                        next_job = urllib.parse.urlsplit(headers["location"]).path
                        self.assertEqual(server.next_document(next_job)[0], 200)
                    finally:
                        client.kill()
                        client.wait()
                        client.stdout.close()
                        client.stdin.close()
            self.assertEqual(server.stop(), 0, server.output)

    def test_a_slow_but_steady_client_keeps_its_job(self):
        # A paced 300 dpi colour page read 4 KB every 0.2 s through a small
        # buffer, for three times the time a page may go untaken.
        with Server(KORVAL, "--job-timeout", str(TIMEOUT), "--pacing", "20ppm@300") as server:
            status, headers, _ = server.request(
                "POST", "/eSCL/ScanJobs", settings_xml(mode="RGB24", dpi=300, width=2480, height=3507,
                                                       fmt="image/tiff"))
            self.assertEqual(status, 201)
            job = urllib.parse.urlsplit(headers["location"]).path
            raw = socket.socket()
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            raw.settimeout(30)
            raw.connect(("127.0.0.1", server.port))
            try:
                raw.sendall(b"GET " + job.encode() + b"/NextDocument HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                taken = 0
                start = time.monotonic()
                while time.monotonic() - start < 3 * TIMEOUT / 2:
                    chunk = raw.recv(4096)
                    self.assertTrue(chunk, "the server closed the connection of a steady client")
                    taken += len(chunk)
                    time.sleep(0.2)
                status, _, body = server.request("GET", "/eSCL/ScannerStatus")
                root = ET.fromstring(body)
                self.assertEqual(job_states(root)[0], "Processing")
                print(f"steady client: {taken} bytes in {time.monotonic() - start:.1f} s, its job still runs")
            finally:
                raw.close()
            self.assertEqual(server.stop(), 0, server.output)
            self.assertNotIn("took none", server.log())

    def test_the_default_time_out_is_in_the_help(self):
        usage = subprocess.run([KORVAL, "serve", "--help"], capture_output=True, text=True, timeout=30).stdout
        self.assertRegex(usage, r"--job-timeout SECONDS(\n[^\n]*){0,2}\(default 30\)")


class JobOwnershipTest(unittest.TestCase):
    """The job's URI is the key to it: ScannerStatus shows it only to the
    address that created the job, other addresses see that a job runs (its
    state, age and images) without it, and the URI alone fetches and
    cancels from any address."""

    @staticmethod
    def status_from(server, source):
        with socket.create_connection(("127.0.0.1", server.port), timeout=10, source_address=(source, 0)) as raw:
            raw.sendall(b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answer = b""
            while chunk := raw.recv(65536):
                answer += chunk
        head, body = answer.split(b"\r\n\r\n", 1)
        return ET.fromstring(body)

    @staticmethod
    def request_from(server, source, method, path):
        with socket.create_connection(("127.0.0.1", server.port), timeout=30, source_address=(source, 0)) as raw:
            raw.sendall(f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
            answer = b""
            while chunk := raw.recv(65536):
                answer += chunk
        return int(answer.split(b" ", 2)[1]), answer.split(b"\r\n\r\n", 1)[1]

    def test_only_the_creator_sees_the_uri_and_the_uri_is_enough(self):
        with Server(KORVAL, "--pages", "2") as server:
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", settings_xml(source="Feeder", dpi=100))
            self.assertEqual(status, 201)
            job = urllib.parse.urlsplit(headers["location"]).path
            uuid = job.rsplit("/", 1)[1]
            self.assertRegex(uuid, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            mine = self.status_from(server, "127.0.0.1")
            theirs = self.status_from(server, "127.0.0.2")
            for root, shown in [(mine, True), (theirs, False)]:
                infos = root.findall("scan:Jobs/scan:JobInfo", NS)
                self.assertEqual(len(infos), 1)
                self.assertEqual(infos[0].find("pwg:JobState", NS).text, "Processing")
                self.assertEqual(infos[0].find("pwg:ImagesToTransfer", NS).text, "2")
                self.assertIsNotNone(infos[0].find("scan:Age", NS))
                self.assertEqual(infos[0].find("pwg:JobUuid", NS) is not None, shown)
                self.assertEqual(infos[0].find("pwg:JobUri", NS) is not None, shown)
                self.assertEqual(uuid.encode() in ET.tostring(root), shown)
            self.assertEqual(theirs.find("pwg:State", NS).text, "Processing")
            # Whoever holds the URI fetches and cancels.
            status, page = self.request_from(server, "127.0.0.2", "GET", job + "/NextDocument")
            self.assertEqual(status, 200)
            self.assertIn(b"PNG", page[:64])
            self.assertEqual(self.request_from(server, "127.0.0.3", "DELETE", job)[0], 200)
            states = job_states(self.status_from(server, "127.0.0.1"))
            self.assertEqual(states, ["Canceled"])
            self.assertEqual(server.stop(), 0, server.output)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    with open(KORVAL, "rb") as binary:
        SANITIZED = b"AddressSanitizer" in binary.read()
    unittest.main(verbosity=2)
