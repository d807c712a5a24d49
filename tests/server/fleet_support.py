# SPDX-License-Identifier: MIT
"""`korval serve --config` for a test: the configuration written by the test,
the front on 127.0.0.1 and a free port (each scanner on a free port of its
own), a private TMPDIR, a time limit as a safety net."""
import json
import os
import re
import signal
import sys
import subprocess
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from output_lines import OutputLines  # noqa: E402
from serve_support import Client  # noqa: E402

FRONT_LINE = re.compile(r"listed at http://[^/]+:(\d+)/korval/scanners")


class Fleet(Client):
    """The supervisor and its scanners; use as a context manager."""

    def __init__(self, tool, config, *extra, listen="127.0.0.1:0", time_limit=150, env=None, start_bound=60):
        super().__init__()
        self.tool = tool
        self.tmp = tempfile.TemporaryDirectory(prefix="korval-fleet-test-")
        self.tmpdir = os.path.join(self.tmp.name, "tmp")
        os.mkdir(self.tmpdir)
        self.config_path = os.path.join(self.tmp.name, "serve.conf")
        with open(self.config_path, "w") as f:
            f.write(config)
        self.log_path = os.path.join(self.tmp.name, "serve.log")
        self.extra = list(extra)
        self.listen = listen
        self.time_limit = time_limit
        self.env = dict(env if env is not None else os.environ, TMPDIR=self.tmpdir)
        self.start_bound = start_bound
        self.process = None
        self.banner = ""
        self.output = ""

    def __enter__(self):
        self.process = subprocess.Popen(
            [self.tool, "serve", "--config", self.config_path, "--listen", self.listen, "--no-announce",
             "--time-limit", str(self.time_limit), "--log", self.log_path] + self.extra,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env)
        self.lines = OutputLines(self.process, self.process.stdout)
        try:
            match = self.lines.wait_for(FRONT_LINE, self.start_bound, "the supervisor's front line")
        except AssertionError:
            self.process.kill()
            self.process.communicate()
            self.tmp.cleanup()
            raise
        self.banner = self.lines.seen
        self.port = int(match.group(1))
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            for pid in self.scanner_pids().values():
                os.kill(pid, signal.SIGKILL)
            self.process.kill()
            self.process.wait()
        self.tmp.cleanup()

    def scanners(self):
        status, headers, body = self.request("GET", "/korval/scanners")
        assert status == 200, body
        assert headers["content-type"] == "application/json", headers
        return json.loads(body)

    def scanner(self, name):
        """A client of the scanner `name`'s own eSCL port."""
        for entry in self.scanners():
            if entry["name"] == name:
                match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/eSCL", entry["escl"] or "")
                assert match, entry
                return Client(int(match.group(1)))
        raise AssertionError(f"no scanner {name}")

    def scanner_pids(self):
        """{section name: pid} of the supervisor's scanner processes."""
        found = {}
        if self.process is None or self.process.poll() is not None:
            return found
        for task in os.listdir(f"/proc/{self.process.pid}/task"):
            try:
                with open(f"/proc/{self.process.pid}/task/{task}/children") as f:
                    children = [int(pid) for pid in f.read().split()]
            except OSError:
                continue
            for pid in children:
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        words = f.read().split(b"\0")
                except OSError:
                    continue
                if b"--scanner" in words:
                    found[words[words.index(b"--scanner") + 1].decode()] = pid
        return found

    def wait_for(self, condition, what, timeout=30):
        """Polls `condition` (given the list) until it holds."""
        deadline = time.monotonic() + timeout
        while True:
            listed = self.scanners()
            if condition(listed):
                return listed
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} did not happen: {listed}")
            time.sleep(0.05)

    def post(self, name, what, body):
        status, _, text = self.request("POST", f"/korval/scanners/{name}/{what}", body)
        return status, text.decode(errors="replace").strip()

    def stop(self, number=signal.SIGTERM):
        """The signal, then the exit status and the whole output."""
        if self.process.poll() is None:
            self.process.send_signal(number)
        try:
            out, _ = self.process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise AssertionError("the supervisor did not stop within 60 s")
        self.output = self.lines.seen + self.lines.pending.decode(errors="replace") + out.decode(errors="replace")
        return self.process.returncode

    def temp_files(self):
        found = []
        for root, dirs, files in os.walk(self.tmpdir):
            found += [os.path.join(root, name) for name in dirs + files]
        return found

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()
