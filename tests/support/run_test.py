#!/usr/bin/env python3
"""Runs one test program with everything it may touch made its own, so that
tests run side by side (ctest -j) without meeting:

    run_test.py [--xvfb] [--shard K/N] [--] PROGRAM [ARG ...]

Always: a fresh folder for HOME, XDG_RUNTIME_DIR (mode 0700),
XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME, removed afterwards; no
session bus (DBUS_SESSION_BUS_ADDRESS names none, and the runtime folder
holds none); screenshots ($TONEBIRD_SHOTS) in that folder unless the caller
names a folder.

--xvfb       an X server of its own: Xvfb on the display number it picks
             itself (-displayfd), never a guessed one; DISPLAY names it.
--shard K/N  PROGRAM is a Qt Test program: of its test functions (as its
             -functions option lists them, in their order), only every N-th,
             starting at the K-th (0 <= K < N), runs. Every function is in
             exactly one shard, new ones included, and each function sets
             its fixture up itself, so shards need no order.

The program's exit status is ours. The X server and the program end with
us, by their process ids (also when we are killed: they get the parent-death
signal).
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tonebird_testing.procs import Procs  # noqa: E402
from tonebird_testing.xserver import XServer  # noqa: E402

# A bus address nobody can connect to: libdbus then neither connects to the
# desktop's bus nor starts one of its own.
NO_SESSION_BUS = "disabled:"

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """In the child, before exec: SIGKILL when the process that started it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class _TiedProcs(Procs):
    """Procs whose processes also end when we are killed outright."""

    def spawn(self, args, group=False, **popen_kwargs):
        popen_kwargs.setdefault("preexec_fn", _die_with_parent)
        return super().spawn(args, group=group, **popen_kwargs)


def private_environment(root, base):
    env = dict(base)
    folders = {"HOME": "home", "XDG_RUNTIME_DIR": "run", "XDG_CONFIG_HOME": "config",
               "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache"}
    for name, sub in folders.items():
        path = root / sub
        path.mkdir(mode=0o700)
        env[name] = str(path)
    env.setdefault("TONEBIRD_SHOTS", str(root / "shots"))
    env["DBUS_SESSION_BUS_ADDRESS"] = NO_SESSION_BUS
    for name in ("SESSION_MANAGER", "XAUTHORITY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def qtest_functions(program, env):
    listed = subprocess.run([program, "-functions"], env=env, capture_output=True, text=True,
                            timeout=120, preexec_fn=_die_with_parent)
    if listed.returncode != 0:
        raise RuntimeError(f"{program} -functions ended with {listed.returncode}: {listed.stderr}")
    names = [line.strip()[:-2] for line in listed.stdout.splitlines() if line.strip().endswith("()")]
    if not names:
        raise RuntimeError(f"{program} -functions listed no test function")
    return names


def shard(text):
    k, n = (int(part) for part in text.split("/"))
    if not 0 <= k < n:
        raise argparse.ArgumentTypeError(f"shard {text}: needs 0 <= K < N")
    return k, n


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--xvfb", action="store_true")
    parser.add_argument("--shard", type=shard)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program to run")

    root = Path(tempfile.mkdtemp(prefix="tonebird-test-"))
    procs = _TiedProcs()
    child = None

    def end(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    try:
        env = private_environment(root, os.environ)
        if args.xvfb:
            server = XServer(procs)
            env["DISPLAY"] = server.display
        if args.shard:
            k, n = args.shard
            functions = qtest_functions(command[0], env)[k::n]
            if not functions:
                print(f"shard {k}/{n}: no test function", flush=True)
                return 0
            command = command + functions
        child = procs.spawn(command, env=env)
        return child.wait()
    finally:
        procs.stop_all()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
