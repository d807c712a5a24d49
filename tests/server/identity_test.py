#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Who `korval serve` is to its clients: a UUID that stays the same across
restarts and differs between ports and devices, a serial number, the name
given with --name, and the icon the TXT record points to.

    identity_test.py KORVAL_BINARY
"""
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import NS, Server  # noqa: E402

KORVAL = None


class PortTaken(Exception):
    """Another program took the port between two starts of the server."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def on_free_ports(count, run):
    """`run(*ports)` on `count` ports free when it starts. A test that
    restarts the server on the same port cannot hold it in between, and
    another program (a parallel test) may take it: the run is then made
    again on other ports, a few times at most."""
    for attempt in range(5):
        try:
            return run(*(free_port() for _ in range(count)))
        except PortTaken:
            if attempt == 4:
                raise


def identity(*extra, port=0):
    """(UUID, serial number, startup line) of a server started with `extra`."""
    try:
        server = Server(KORVAL, *extra, port=port).__enter__()
    except AssertionError as refused:
        if "choose another port" in str(refused):
            raise PortTaken(str(refused)) from refused
        raise
    try:
        caps = ET.fromstring(server.request("GET", "/eSCL/ScannerCapabilities")[2])
        banner = server.banner
        assert server.stop() == 0, server.output
    finally:
        server.__exit__(None, None, None)
    return caps.find("scan:UUID", NS).text, caps.find("pwg:SerialNumber", NS).text, banner


class IdentityTest(unittest.TestCase):
    def test_uuid_is_kept_across_restarts_and_differs_between_ports_and_devices(self):
        def identities(port, other_port):
            devices = []
            with tempfile.TemporaryDirectory() as folder:
                # The device file built beside the tool, as two files of their own.
                built = os.path.join(os.path.dirname(KORVAL), "..", "..", "devices", "korval_ds1.ipm")
                for name in ("a.ipm", "b.ipm"):
                    shutil.copy(built, os.path.join(folder, name))
                    devices.append(identity("--device", os.path.join(folder, name), port=port))
            return identity(port=port), identity(port=port), identity(port=other_port), devices

        first, again, other, devices = on_free_ports(2, identities)
        self.assertEqual(first[:2], again[:2])
        uuids = {first[0], other[0], devices[0][0], devices[1][0]}
        serials = {first[1], other[1], devices[0][1], devices[1][1]}
        self.assertEqual((len(uuids), len(serials)), (4, 4))
        for uuid, serial, _ in (first, other, *devices):
            self.assertRegex(uuid, r"^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            self.assertRegex(serial, r"^KV[0-9A-F]{10}$")

    def test_name_is_shown_and_does_not_change_the_uuid(self):
        plain, named = on_free_ports(1, lambda port: (identity(port=port),
                                                      identity("--name", "Scanner in room 2", port=port)))
        self.assertIn("Scanner in room 2 at http://127.0.0.1:", named[2])
        self.assertIn("KORVAL DS-1 at http://127.0.0.1:", plain[2])
        self.assertEqual(plain[0], named[0])
        for bad in ("", "x" * 64):
            result = subprocess.run([KORVAL, "serve", "--name", bad, "--no-announce"], capture_output=True,
                                    text=True, timeout=30)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("--name wants 1 to 63 bytes", result.stderr)

    def test_the_icon_is_a_png(self):
        with Server(KORVAL) as server:
            status, headers, body = server.request("GET", "/eSCL/icon.png")
            self.assertEqual((status, headers["content-type"]), (200, "image/png"))
            icon = Image.open(io.BytesIO(body))
            self.assertEqual((icon.format, icon.size), ("PNG", (128, 128)))
            self.assertGreater(len(set(icon.convert("RGB").getdata())), 3, "the icon is drawn")
            self.assertEqual(server.request("POST", "/eSCL/icon.png")[0], 405)
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
