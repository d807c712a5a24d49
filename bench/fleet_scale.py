#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How `korval serve --config` scales with its scanners, a process each:

  start     seconds from the command to the front's "listed at" line, for
            1, 4 and 16 scanners (and one server without --config);
  memory    proportional set size (PSS, shared pages split between the
            processes that map them) of each idle scanner's process and of
            the supervisor;
  16 jobs   sixteen clients, each scanning one A4 page on a scanner of its
            own, all at once: every page delivered, and the wall time;
  speed-up  pages per second of 8 clients on 8 scanners against 1 client on
            1 of them (A4 colour, 300 dpi, PNG, for SECONDS each), and one
            client of a server without --config against one of a scanner of
            the configuration (the page takes no way through another
            process: the ratio is 1 up to noise).

The machine's cores, its load average and the share of its CPU time that
other processes took while each phase ran are printed with the figures, as
the speed-up cannot pass the free cores.

    fleet_scale.py KORVAL_BINARY [--seconds S] [--quick]
"""
import argparse
import http.client
import multiprocessing
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from output_lines import OutputLines, children_of  # noqa: E402

SETTINGS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<scan:ScanSettings xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm" '
    'xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03"><pwg:Version>2.0</pwg:Version>'
    "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits>"
    "<pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset><pwg:Width>2480</pwg:Width><pwg:Height>3507</pwg:Height>"
    "</pwg:ScanRegion></pwg:ScanRegions><pwg:InputSource>Platen</pwg:InputSource>"
    "<scan:ColorMode>RGB24</scan:ColorMode><scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>"
    "<scan:XResolution>300</scan:XResolution><scan:YResolution>300</scan:YResolution></scan:ScanSettings>").encode()


def cpu_times():
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields), idle


def busy_share(before, after):
    total = after[0] - before[0]
    return 0.0 if total <= 0 else 1.0 - (after[1] - before[1]) / total


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Started:
    """A server (`korval serve --config` when `scanners` is given) until stopped."""

    def __init__(self, tool, scanners=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="korval-fleet-bench-")
        args = [tool, "serve", "--listen", "127.0.0.1:0", "--no-announce", "--quiet", "--time-limit", "900"]
        pattern = r"at http://127\.0\.0\.1:(\d+)/eSCL"
        if scanners is not None:
            path = os.path.join(self.tmp.name, "serve.conf")
            with open(path, "w") as f:
                f.write("".join(f"[scanner s{i}]\n" for i in range(scanners)))
            args += ["--config", path]
            pattern = r"listed at http://127\.0\.0\.1:(\d+)/korval/scanners"
        env = dict(os.environ, TMPDIR=self.tmp.name)
        start = time.monotonic()
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.lines = OutputLines(self.process, self.process.stdout)
        try:
            match = self.lines.wait_for(pattern, 100, "the server's address")
        except AssertionError as failed:
            self.process.kill()
            self.process.communicate()
            raise SystemExit(f"the server did not start: {failed}")
        self.seconds = time.monotonic() - start
        self.port = int(match.group(1))
        self.ports = [self.port]
        if scanners is not None:
            import json
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            conn.request("GET", "/korval/scanners")
            listed = json.loads(conn.getresponse().read())
            conn.close()
            self.ports = [int(entry["escl"].rsplit(":", 1)[1].split("/")[0]) for entry in listed]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.communicate(timeout=120)
        self.tmp.cleanup()
        return self.process.returncode


def one_page(port):
    """POST a job and read its page whole; the page's bytes (0: refused)."""
    while True:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        conn.request("POST", "/eSCL/ScanJobs", SETTINGS, {"Content-Type": "text/xml"})
        created = conn.getresponse()
        created.read()
        conn.close()
        if created.status == 503:
            time.sleep(0.005)
            continue
        if created.status != 201:
            return 0
        job = created.getheader("Location")
        job = job[job.index("/eSCL"):]
        while True:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            conn.request("GET", job + "/NextDocument")
            page = conn.getresponse()
            body = page.read()
            conn.close()
            if page.status == 503:
                time.sleep(0.005)
                continue
            return len(body) if page.status == 200 else 0


def pages_until(args):
    port, deadline = args
    pages = 0
    while time.time() < deadline:
        if one_page(port) == 0:
            return -1
        pages += 1
    return pages


def pages_per_second(pool, ports, seconds):
    before = cpu_times()
    start = time.time()
    counts = pool.map(pages_until, [(port, start + seconds) for port in ports])
    elapsed = time.time() - start
    if min(counts) < 0:
        raise SystemExit("a page failed")
    return sum(counts) / elapsed, busy_share(before, cpu_times())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--quick", action="store_true", help="a check that it runs: tiny counts")
    options = parser.parse_args()
    # Each figure shows as it is measured, also when the run is cut off.
    sys.stdout.reconfigure(line_buffering=True)
    counts = [1, 2] if options.quick else [1, 4, 16]
    seconds = 0.5 if options.quick else options.seconds
    cores = os.cpu_count()
    load = os.getloadavg()
    idle_sample = cpu_times()
    time.sleep(1)
    others = busy_share(idle_sample, cpu_times())
    print(f"machine: {cores} cores; load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; "
          f"{others * cores:.1f} cores busy with other work just before the run")

    single = Started(options.korval)
    print(f"start, one server without --config: {single.seconds * 1000:.0f} ms; PSS {pss_kib(single.process.pid)} KiB")
    assert single.stop() == 0

    for count in counts:
        fleet = Started(options.korval, count)
        children = children_of(fleet.process.pid)
        pss = [pss_kib(pid) for pid in children]
        print(f"start, {count:2d} scanners: {fleet.seconds * 1000:.0f} ms; PSS per idle scanner "
              f"{sum(pss) / max(1, len(pss)):.0f} KiB (min {min(pss)}, max {max(pss)}), supervisor "
              f"{pss_kib(fleet.process.pid)} KiB")
        assert fleet.stop() == 0

    jobs = 2 if options.quick else 16
    fleet = Started(options.korval, jobs)
    with multiprocessing.Pool(jobs) as pool:
        before = cpu_times()
        start = time.monotonic()
        sizes = pool.map(one_page, fleet.ports)
        wall = time.monotonic() - start
        share = busy_share(before, cpu_times())
    assert all(sizes), sizes
    print(f"{jobs} scanners each serving a job at once: {jobs} of {jobs} pages in {wall:.2f} s "
          f"({jobs / wall:.1f} pages/s; the machine was {share * 100:.0f} % busy)")
    assert fleet.stop() == 0

    wide = 2 if options.quick else 8
    fleet = Started(options.korval, wide)
    single = Started(options.korval)
    with multiprocessing.Pool(wide) as pool:
        alone, alone_busy = pages_per_second(pool, [single.ports[0]], seconds)
        one, one_busy = pages_per_second(pool, fleet.ports[:1], seconds)
        many, many_busy = pages_per_second(pool, fleet.ports, seconds)
    print(f"1 client, server without --config: {alone:.2f} pages/s (machine {alone_busy * 100:.0f} % busy)")
    print(f"1 client, 1 scanner of {wide}: {one:.2f} pages/s (machine {one_busy * 100:.0f} % busy); "
          f"x_single_server {one / alone:.2f}")
    print(f"{wide} clients, {wide} scanners: {many:.2f} pages/s (machine {many_busy * 100:.0f} % busy); "
          f"speed-up x{many / one:.2f}")
    assert fleet.stop() == 0 and single.stop() == 0


if __name__ == "__main__":
    main()
