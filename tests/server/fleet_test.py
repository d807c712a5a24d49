#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`korval serve --config`: several scanners, each in a process of its own.
Their identities and eSCL roots, jobs on two at once, a jam on one while
another scans, a scanner process killed and started again (and the bound on
that), SIGTERM with jobs running, the scenario API (control, documents and
faults between jobs), configurations refused with their line, and
`sane-device = all` over SANE's test backend. Every stop leaves no process
and no file.

    fleet_test.py KORVAL_BINARY DEVICE_DIR
"""
import errno
import http.client
import io
import json
import os
import socket
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fleet_support import Fleet  # noqa: E402
from serve_support import NS, settings_xml  # noqa: E402

KORVAL = None
DEVICES = None
FEEDER_PAGES = 3
FEEDER_JOB = settings_xml(source="Feeder", dpi=150, width=300, height=300)
PLATEN_JOB = settings_xml(dpi=75, width=300, height=300)


def config(documents_folder=None, jam=True):
    text = "[server]\npages = %d\n" % FEEDER_PAGES
    if documents_folder:
        text += f"documents-folder = {documents_folder}\n"
    return text + (
        "[scanner office]\n"
        f"device = {DEVICES}/korval_ds1.ipm\n"
        "[scanner sheetfed]\n"
        f"device = {DEVICES}/korval_sf2.ipm\n"
        + ("fault = jam@2\n" if jam else "") +
        "[scanner letters]\n"
        f"device = {DEVICES}/korval_ds1.ipm\n"
        "name = Letters\n")


def gone_or_zombie(pid):
    """Whether the process `pid` has ended (its descriptors closed)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def start_job(test, client, body=FEEDER_JOB):
    status, headers, text = client.request("POST", "/eSCL/ScanJobs", body, {"Content-Type": "text/xml"})
    test.assertEqual(status, 201, text)
    location = headers["location"]
    return location[location.index("/eSCL"):]


def newest_job_state(client):
    status, _, body = client.request("GET", "/eSCL/ScannerStatus")
    root = ET.fromstring(body)
    job = root.find("scan:Jobs/scan:JobInfo", NS)
    reasons = [r.text for r in job.findall("pwg:JobStateReasons/pwg:JobStateReason", NS)]
    return job.find("pwg:JobState", NS).text, reasons


def pixel(png):
    return Image.open(io.BytesIO(png)).convert("RGB").getpixel((10, 10))


class FleetTest(unittest.TestCase):
    def stop_cleanly(self, fleet, pids=None):
        """SIGTERM; exit 0, the summary, no scanner process, no file."""
        pids = pids or fleet.scanner_pids()
        code = fleet.stop()
        self.assertEqual(code, 0, fleet.output)
        self.assertIn("korval serve: stopped; ", fleet.output)
        self.assertNotIn("as it stopped", fleet.output)
        for name, pid in pids.items():
            self.assertFalse(os.path.exists(f"/proc/{pid}"), f"{name}'s process {pid} is left")
        self.assertEqual(fleet.temp_files(), [])
        return fleet.output

    def test_each_scanner_has_its_own_identity_and_root_kept_across_restarts(self):
        seen = []
        for _ in range(2):
            with Fleet(KORVAL, config()) as fleet:
                listed = fleet.scanners()
                self.assertEqual([s["name"] for s in listed], ["office", "sheetfed", "letters"])
                self.assertEqual(len({s["uuid"] for s in listed}), 3, listed)
                self.assertEqual(len({s["escl"] for s in listed}), 3, listed)
                for entry in listed:
                    self.assertEqual(entry["state"], "idle")
                    self.assertEqual(entry["wsd"], entry["escl"][:-len("/eSCL")] + "/wsd")
                    client = fleet.scanner(entry["name"])
                    status, _, body = client.request("GET", "/eSCL/ScannerCapabilities")
                    self.assertEqual(status, 200)
                    root = ET.fromstring(body)
                    self.assertEqual(root.find("scan:UUID", NS).text, entry["uuid"])
                    self.assertEqual(root.find("pwg:MakeAndModel", NS).text, entry["model"])
                self.assertEqual([s["model"] for s in listed], ["KORVAL DS-1", "KORVAL SF-2", "KORVAL DS-1"])
                # Each scanner lists itself on its own port, as one server does.
                own = fleet.scanner("letters").request("GET", "/korval/scanners")
                self.assertIn(b'"name":"letters"', own[2])
                seen.append([(s["name"], s["uuid"]) for s in listed])
                self.stop_cleanly(fleet)
        self.assertEqual(seen[0], seen[1])

    def test_jobs_run_at_once_and_a_jam_reaches_only_its_scanner(self):
        with Fleet(KORVAL, config()) as fleet:
            office, sheetfed = fleet.scanner("office"), fleet.scanner("sheetfed")
            office_job = start_job(self, office)
            sheetfed_job = start_job(self, sheetfed)  # not 503: another scanner's job runs
            listed = fleet.wait_for(lambda l: [s["state"] for s in l[:2]] == ["processing", "processing"],
                                    "both scanners processing")
            self.assertEqual(listed[2]["state"], "idle")
            self.assertEqual(office.next_document(office_job)[0], 200)
            self.assertEqual(sheetfed.next_document(sheetfed_job)[0], 200)
            # sheetfed jams on its second page while office goes on.
            self.assertEqual(sheetfed.next_document(sheetfed_job)[0], 500)
            for _ in range(FEEDER_PAGES - 1):
                self.assertEqual(office.next_document(office_job)[0], 200)
            self.assertEqual(office.next_document(office_job)[0], 404)
            office.wait_idle(30)
            sheetfed.wait_idle(30)
            self.assertEqual(newest_job_state(office), ("Completed", ["JobCompletedSuccessfully"]))
            state, reasons = newest_job_state(sheetfed)
            self.assertEqual(state, "Aborted")
            self.assertIn("MediaJam", reasons)
            self.stop_cleanly(fleet)

    def test_a_killed_scanner_process_is_started_again_within_a_bound(self):
        with Fleet(KORVAL, config()) as fleet:
            before = {s["name"]: s for s in fleet.scanners()}
            pids = fleet.scanner_pids()
            sheetfed = fleet.scanner("sheetfed")
            office_port = fleet.scanner("office").port
            job = start_job(self, sheetfed)
            os.kill(pids["office"], signal.SIGKILL)
            deadline = time.monotonic() + 30
            while not gone_or_zombie(pids["office"]):
                self.assertLess(time.monotonic(), deadline, "the killed process did not end")
                time.sleep(0.01)
            # The supervisor keeps the port while the scanner is down: no
            # other program can take it, and a client that connects then
            # is answered by the process started again.
            with socket.socket() as other:
                with self.assertRaises(OSError) as taken:
                    other.bind(("127.0.0.1", office_port))
                self.assertEqual(taken.exception.errno, errno.EADDRINUSE)
            early = http.client.HTTPConnection("127.0.0.1", office_port, timeout=60)
            early.request("GET", "/eSCL/ScannerCapabilities")
            self.assertEqual(early.getresponse().status, 200)
            early.close()
            listed = fleet.wait_for(
                lambda l: l[0]["state"] == "idle" and fleet.scanner_pids().get("office") not in (None, pids["office"]),
                "office started again")
            # The same identity and address; the others untouched.
            self.assertEqual(listed[0]["uuid"], before["office"]["uuid"])
            self.assertEqual(listed[0]["escl"], before["office"]["escl"])
            self.assertEqual(fleet.scanner_pids()["sheetfed"], pids["sheetfed"])
            self.assertEqual(sheetfed.next_document(job)[0], 200)
            self.assertEqual(sheetfed.next_document(job)[0], 500)  # its own jam@2 ends the job
            office = fleet.scanner("office")
            self.assertEqual(office.next_document(start_job(self, office, PLATEN_JOB))[0], 200)
            # Killed again and again: at most five restarts in ten minutes
            # (after pauses of 0, 1, 2, 4 and 8 s), then it stays down.
            for restart in range(2, 7):
                pid = fleet.wait_for(lambda l: l[0]["state"] == "idle", "office serving", 30) and \
                    fleet.scanner_pids()["office"]
                os.kill(pid, signal.SIGKILL)
                if restart <= 5:
                    fleet.wait_for(lambda l: fleet.scanner_pids().get("office") not in (None, pid) and
                                   l[0]["state"] == "idle", f"restart {restart}", 30)
            listed = fleet.wait_for(lambda l: l[0]["state"] == "failed", "office given up")
            self.assertEqual([s["state"] for s in listed[1:]], ["idle", "idle"])
            # Given up, its port is let go: a client is refused, not queued.
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", office_port), timeout=30).close()
            output = self.stop_cleanly(fleet)
            self.assertIn(f"scanner office (process {pids['office']}) killed by signal 9", output)
            self.assertIn("restart 1 of at most 5", output)
            self.assertIn("not started again: 5 restarts within 10 minutes", output)

    def test_sigterm_with_jobs_running_stops_everything(self):
        for number in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(signal=number.name), Fleet(KORVAL, config()) as fleet:
                pids = fleet.scanner_pids()
                streams = []
                for name in ["office", "letters"]:
                    client = fleet.scanner(name)
                    job = start_job(self, client)
                    conn, response = client.open_next_document(job)
                    self.assertEqual(response.status, 200)
                    response.read(100)  # the page is on its way
                    streams.append(conn)
                fleet.process.send_signal(number)
                output = self.stop_cleanly(fleet, pids)
                self.assertIn("3 scanners served, 0 restarts", output)
                self.assertEqual(output.count("stopped; "), 4, output)
                for conn in streams:
                    conn.close()

    def test_scanners_stop_by_themselves_when_the_supervisor_is_killed(self):
        with Fleet(KORVAL, config()) as fleet:
            pids = fleet.scanner_pids()
            client = fleet.scanner("office")
            job = start_job(self, client)
            fleet.process.kill()
            fleet.process.wait()
            deadline = time.monotonic() + 30
            while any(os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z"
                      for pid in pids.values()):
                self.assertLess(time.monotonic(), deadline, "a scanner process outlived its supervisor")
                time.sleep(0.05)
            self.assertEqual(fleet.temp_files(), [])
            del job

    def test_the_scenario_api_changes_a_scanner_between_jobs(self):
        with tempfile.TemporaryDirectory() as folder:
            Image.new("RGB", (300, 300), (200, 0, 0)).save(os.path.join(folder, "red.png"))
            Image.new("RGB", (300, 300), (0, 0, 200)).save(os.path.join(folder, "blue.png"))
            with Fleet(KORVAL, config(folder)) as fleet:
                uuid = fleet.scanners()[2]["uuid"]
                for name, expected in [("red.png", (200, 0, 0)), ("blue.png", (0, 0, 200))]:
                    self.assertEqual(fleet.post("letters", "documents", name.encode()), (200, "ok"))
                    letters = fleet.scanner("letters")
                    status, _, page = letters.next_document(start_job(self, letters, PLATEN_JOB))
                    self.assertEqual(status, 200)
                    self.assertEqual(pixel(page), expected)
                    letters.wait_idle(30)
                self.assertEqual(fleet.scanners()[2]["uuid"], uuid)
                # Refused: outside the folder, missing, while a job runs.
                for body, code in [(b"../red.png", 404), (b"/etc/passwd", 404), (b"green.png", 404),
                                   (b".hidden", 404)]:
                    with self.subTest(documents=body):
                        self.assertEqual(fleet.post("letters", "documents", body)[0], code)
                job = start_job(self, letters, FEEDER_JOB)
                self.assertEqual(fleet.post("letters", "documents", b"red.png")[0], 409)
                self.assertEqual(fleet.post("letters", "fault", b"jam@1")[0], 409)
                letters.request("DELETE", job)
                letters.wait_idle(30)
                # A fault schedule, then none.
                self.assertEqual(fleet.post("letters", "fault", b"bogus@1")[0], 400)
                self.assertEqual(fleet.post("letters", "fault", b"jam@1"), (200, "ok"))
                letters = fleet.scanner("letters")
                self.assertEqual(letters.next_document(start_job(self, letters))[0], 500)
                letters.wait_idle(30)
                self.assertEqual(fleet.post("letters", "fault", b""), (200, "ok"))
                letters = fleet.scanner("letters")
                self.assertEqual(letters.next_document(start_job(self, letters))[0], 200)
                # The control endpoint's commands, per scanner.
                self.assertEqual(fleet.post("office", "control", b"cover-open"), (200, "ok"))
                status, _, text = fleet.request("GET", "/korval/scanners/office/control")
                self.assertIn(b"cover open", text)
                status, _, text = fleet.request("GET", "/korval/scanners/sheetfed/control")
                self.assertIn(b"cover closed", text)
                self.assertEqual(fleet.post("office", "control", b"bogus")[0], 400)
                self.assertEqual(fleet.post("nobody", "control", b"jam")[0], 404)
                self.assertEqual(fleet.request("GET", "/korval/scanners/office/nothing")[0], 404)
                self.assertEqual(fleet.request("DELETE", "/korval/scanners")[0], 405)
                self.assertEqual(fleet.request("GET", "/eSCL/ScannerCapabilities")[0], 404)
                self.assertEqual(fleet.request("GET", "/")[0], 200)  # the page lists them
                self.stop_cleanly(fleet)

    def test_the_front_obeys_allow_and_keeps_the_scenario_api_to_loopback(self):
        address = next((a for a in subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split()
                        if "." in a and not a.startswith("127.")), None)
        if address is None:
            self.skipTest("this machine has no IPv4 address besides loopback")
        with Fleet(KORVAL, config(), listen="0.0.0.0:0") as fleet:
            # Not admitted by --allow: 403 before anything else.
            conn = http.client.HTTPConnection(address, fleet.port, timeout=30)
            conn.request("GET", "/korval/scanners")
            self.assertEqual(conn.getresponse().status, 403)
            conn.close()
            self.stop_cleanly(fleet)
        with Fleet(KORVAL, config(), "--allow", f"{address}/32", "--allow", "127.0.0.0/8",
                   listen="0.0.0.0:0") as fleet:
            conn = http.client.HTTPConnection(address, fleet.port, timeout=30)
            conn.request("GET", "/korval/scanners", headers={"Host": f"{address}:{fleet.port}"})
            answer = conn.getresponse()
            listed = json.loads(answer.read())
            self.assertEqual(answer.status, 200)
            # The scanners listen on every address too: named as the client reached the front.
            self.assertTrue(all(s["escl"].startswith(f"http://{address}:") for s in listed), listed)
            for method, path in [("POST", "/korval/scanners/office/control"),
                                 ("GET", "/korval/scanners/office/control"),
                                 ("POST", "/korval/scanners/letters/fault"),
                                 ("POST", "/korval/scanners/letters/documents")]:
                with self.subTest(method=method, path=path):
                    conn.request(method, path, body=b"cover-open" if method == "POST" else None)
                    answer = conn.getresponse()
                    self.assertEqual(answer.status, 403)
                    self.assertIn(b"loopback", answer.read())
            conn.close()
            self.assertEqual(fleet.post("office", "control", b"cover-close"), (200, "ok"))
            self.stop_cleanly(fleet)

    def test_bad_configurations_are_refused_with_their_line(self):
        ds1 = f"{DEVICES}/korval_ds1.ipm"
        cases = [
            ("[scanner a]\nbogus = 1\n", "serve.conf:2: 'bogus' is not a key"),
            ("[scanner a]\nfault = jam@x\n", "serve.conf:2: --fault"),
            ("[scanner a]\n[scanner a]\n", "serve.conf:2: [scanner a] is there twice"),
            ("[scanner a/b]\n", "serve.conf:1: a scanner's name"),
            ("[printer a]\n", "serve.conf:1: sections are [server] and [scanner NAME]"),
            ("[server]\ndevice = x\n[scanner a]\n", "serve.conf:2: device belongs in a [scanner NAME] section"),
            ("[scanner a]\ntime-limit = 3\n", "serve.conf:2: time-limit belongs in [server]"),
            ("[scanner a]\nno-announce = maybe\n", "serve.conf:2: no-announce is a flag"),
            ("[scanner a]\nsane-device = test:0\ndocuments = x.png\n", "serve.conf:1: [scanner a]: --documents"),
            ("[server]\n", "no [scanner NAME] section"),
            (f"[scanner a]\ndevice = {ds1}.missing\n", "the scanner a did not start"),
        ]
        for text, message in cases:
            with self.subTest(config=text):
                with self.assertRaises(AssertionError) as refused:
                    with Fleet(KORVAL, text):
                        pass
                self.assertIn(message, str(refused.exception))

    def test_every_sane_device_is_a_scanner_of_its_own(self):
        if "without SANE" in subprocess.run([KORVAL, "serve", "--list-sane-devices"], capture_output=True,
                                            text=True).stderr:
            self.skipTest("korval is built without SANE")
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "dll.conf"), "w") as f:
                f.write("test\n")
            env = dict(os.environ, SANE_CONFIG_DIR=folder)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            with Fleet(KORVAL, f"[scanner office]\ndevice = {DEVICES}/korval_ds1.ipm\n"
                               "[scanner shared]\nsane-device = all\n", env=env) as fleet:
                listed = fleet.scanners()
                self.assertEqual([s["name"] for s in listed], ["office", "shared-test-0", "shared-test-1"])
                self.assertEqual(len({s["uuid"] for s in listed}), 3)
                shared = fleet.scanner("shared-test-1")
                status, _, page = shared.next_document(start_job(self, shared, PLATEN_JOB))
                self.assertEqual(status, 200)
                self.assertEqual(page[:4], b"\x89PNG")
                # A SANE device's condition is its own: no control endpoint.
                self.assertEqual(fleet.post("shared-test-0", "control", b"cover-open")[0], 404)
                # Devices that come and go are found when the list is asked for.
                for count, names in [(3, ["shared-test-0", "shared-test-1", "shared-test-2"]), (1, ["shared-test-0"])]:
                    with open(os.path.join(folder, "test.conf"), "w") as f:
                        f.write(f"number_of_devices {count}\n")
                    fleet.wait_for(lambda l: [s["name"] for s in l] == ["office"] + names, f"{count} SANE devices")
                self.stop_cleanly(fleet)

    def test_sane_airscan_scans_from_each_scanner(self):
        # No jam: sane-airscan may see a jam of the page scanned ahead
        # before it starts the first.
        with Fleet(KORVAL, config(jam=False)) as fleet, tempfile.TemporaryDirectory() as folder:
            listed = fleet.scanners()
            with open(os.path.join(folder, "dll.conf"), "w") as f:
                f.write("airscan\n")
            with open(os.path.join(folder, "airscan.conf"), "w") as f:
                f.write("[options]\ndiscovery = disable\n\n[devices]\n")
                for entry in listed:
                    f.write(f'"{entry["name"]}" = {entry["escl"]}, eSCL\n')
            env = dict(os.environ, SANE_CONFIG_DIR=folder)
            # sane-airscan numbers the devices of its configuration.
            for index, entry in enumerate(listed):
                with self.subTest(scanner=entry["name"]):
                    out = os.path.join(folder, entry["name"] + ".png")
                    result = subprocess.run(
                        ["scanimage", "-d", f"airscan:e{index}:{entry['name']}", "--format", "png", "-x", "25.4", "-y",
                         "25.4", "--resolution", "150", "-o", out], env=env, capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                    with Image.open(out) as image:
                        self.assertEqual(image.size, (150, 150))
            self.stop_cleanly(fleet)


if __name__ == "__main__":
    DEVICES = sys.argv.pop(2)
    KORVAL = sys.argv.pop(1)
    unittest.main(verbosity=2)
