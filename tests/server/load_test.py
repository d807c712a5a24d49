#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A bounded load test of `korval serve` on the loopback address: 64 clients
poll ScannerStatus while 4 clients race to start feeder jobs and fetch their
pages, for a fixed number of requests. Every request must succeed (or be
told 503 with Retry-After where the protocol says so), every page must arrive
whole, and afterwards the server holds no extra descriptor, has no temporary
file left, and stops cleanly.

    load_test.py KORVAL_BINARY
"""
import http.client
import io
import os
import re
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server, path_of, settings_xml  # noqa: E402

KORVAL = None
POLLERS = 64
POLLS_EACH = 40
RACERS = 4
JOBS_EACH = 4
FEEDER_PAGES = 3
# Small pages: 1 x 1 inch regions at 100 dpi.
MODES = [("RGB24", "RGB"), ("Grayscale8", "L")]
DEADLINE_SECONDS = 90


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.failures = []
        self.pages = 0
        self.jobs = 0

    def count(self, n=1):
        with self.lock:
            self.requests += n

    def fail(self, what):
        with self.lock:
            self.failures.append(what)


class Client:
    """One keep-alive connection that reconnects when the server closes it."""

    def __init__(self, port, tally):
        self.port = port
        self.tally = tally
        self.conn = None

    def request(self, method, path, body=None):
        for attempt in range(2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.conn.request(method, path, body=body)
                response = self.conn.getresponse()
                data = response.read()
                self.tally.count()
                if response.will_close:
                    self.close()
                return response.status, {k.lower(): v for k, v in response.getheaders()}, data
            except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
                # The server closed an idle keep-alive connection first.
                self.close()
                if attempt == 1:
                    raise
        raise AssertionError("unreachable")

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def poller(port, tally, deadline):
    client = Client(port, tally)
    try:
        for _ in range(POLLS_EACH):
            status, headers, body = client.request("GET", "/eSCL/ScannerStatus")
            if status != 200 or headers.get("content-type") != "text/xml":
                tally.fail(f"ScannerStatus: {status}")
                continue
            state = ET.fromstring(body).find("pwg:State", NS).text
            if state not in ("Idle", "Processing"):
                tally.fail(f"ScannerStatus state {state}")
            if time.monotonic() > deadline:
                tally.fail("poller ran out of time")
                return
    except Exception as error:  # noqa: BLE001 - every failure counts
        tally.fail(f"poller: {error!r}")
    finally:
        client.close()


def racer(index, port, tally, deadline):
    client = Client(port, tally)
    try:
        done = 0
        while done < JOBS_EACH:
            if time.monotonic() > deadline:
                tally.fail("racer ran out of time")
                return
            mode, pil_mode = MODES[(index + done) % len(MODES)]
            status, headers, body = client.request(
                "POST", "/eSCL/ScanJobs", settings_xml(source="Feeder", mode=mode, dpi=100, width=300, height=300))
            if status == 503 and "retry-after" in headers:
                time.sleep(0.005)  # another racer's job runs
                continue
            if status != 201:
                tally.fail(f"POST ScanJobs: {status} {body[:100]!r}")
                return
            job = path_of(headers["location"])
            pages = 0
            while True:
                status, headers, body = client.request("GET", job + "/NextDocument")
                if status == 503 and "retry-after" in headers:
                    time.sleep(0.005)
                    continue
                if status == 404:
                    break
                if status != 200:
                    tally.fail(f"NextDocument: {status}")
                    return
                picture = Image.open(io.BytesIO(body))
                picture.load()
                if (picture.size, picture.mode) != ((100, 100), pil_mode):
                    tally.fail(f"page {picture.size} {picture.mode}")
                pages += 1
            if pages != FEEDER_PAGES:
                tally.fail(f"job {job}: {pages} pages")
            with tally.lock:
                tally.pages += pages
                tally.jobs += 1
            done += 1
    except Exception as error:  # noqa: BLE001
        tally.fail(f"racer: {error!r}")
    finally:
        client.close()


class LoadTest(unittest.TestCase):
    def test_status_pollers_and_job_racers(self):
        with Server(KORVAL, "--pages", str(FEEDER_PAGES)) as server:
            server.wait_idle()
            fds_before = server.open_fds()
            tally = Tally()
            deadline = time.monotonic() + DEADLINE_SECONDS
            threads = [threading.Thread(target=poller, args=(server.port, tally, deadline)) for _ in range(POLLERS)]
            threads += [threading.Thread(target=racer, args=(i, server.port, tally, deadline)) for i in range(RACERS)]
            start = time.monotonic()
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(DEADLINE_SECONDS + 30)
            seconds = time.monotonic() - start
            self.assertFalse(any(thread.is_alive() for thread in threads), "a client hangs")
            print(f"load: {tally.requests} requests, {tally.jobs} jobs, {tally.pages} pages, "
                  f"{len(tally.failures)} failures in {seconds:.2f} s")
            self.assertEqual(tally.failures, [])
            self.assertEqual(tally.jobs, RACERS * JOBS_EACH)
            self.assertEqual(tally.pages, RACERS * JOBS_EACH * FEEDER_PAGES)

            server.wait_idle()
            # Connections close as the clients leave; then nothing is left open.
            settle = time.monotonic() + 10
            while server.open_fds() > fds_before and time.monotonic() < settle:
                time.sleep(0.05)
            self.assertLessEqual(server.open_fds(), fds_before)
            self.assertEqual(server.stop(), 0, server.output)
            summary = re.search(r"(\d+) requests, (\d+) jobs, (\d+) pages delivered, (\d+) dropped", server.output)
            self.assertIsNotNone(summary, server.output)
            # Every request the clients made reached the service (with the
            # test's own status requests), every page was delivered.
            self.assertEqual(int(summary.group(1)), tally.requests + server.requests_made)
            self.assertEqual(int(summary.group(3)), tally.pages)
            self.assertEqual(int(summary.group(4)), 0)
            self.assertEqual(server.temp_files(), [])


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
