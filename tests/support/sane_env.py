# SPDX-License-Identifier: MIT
"""The environment of a SANE front end (scanimage, saned) that loads only
the korval backend of this build, for the tests that drive real front ends."""
import os
import sys


def korval_only_sane_env(config, backend_dir, tmp, preload=None):
    """Writes `config`/dll.conf naming only the korval backend and returns
    the environment that uses it: no system backend is loaded (no trailing
    colon), the backend comes from `backend_dir`, temporary files go to
    `tmp`. Under AddressSanitizer the uninstrumented front end gets the
    sanitizer runtime `preload`, with leak checks off for it."""
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "dll.conf"), "w") as f:
        f.write("korval\n")
    env = dict(os.environ, SANE_CONFIG_DIR=config, LD_LIBRARY_PATH=backend_dir, TMPDIR=tmp)
    if preload:
        env["LD_PRELOAD"] = preload
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    return env


def front_end_arguments(args):
    """The command line of a test that drives SANE's front ends, without
    the sanitizer mode CMake appends: (the other arguments, the runtime
    to preload or None). `--sanitized` (a backend the uninstrumented front
    ends cannot load) ends the test as skipped, exit status 77."""
    args = list(args)
    if "--sanitized" in args:
        print("skipped: the SANE backend is built with sanitizers, and scanimage (not instrumented) "
              "cannot load an instrumented backend; the backend's own tests cover it under sanitizers")
        sys.exit(77)
    preload = None
    if "--preload" in args:
        at = args.index("--preload")
        preload = args[at + 1]
        del args[at:at + 2]
    return args, preload
