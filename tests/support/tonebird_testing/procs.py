"""Processes a test or benchmark starts, each ended by its process id (or
by the process group it leads), never by name."""

import os
import signal
import subprocess
import time
from pathlib import Path

DEFAULT_GRACE = 5.0


def stop_process(proc, grace=DEFAULT_GRACE, group=False):
    """Ends one process we started (and, with group, the process group it
    leads): SIGTERM, then SIGKILL after the grace time. Closes its pipes."""
    if proc is None:
        return

    def send(sig):
        try:
            if group:
                os.killpg(proc.pid, sig)
            else:
                proc.send_signal(sig)
        except (ProcessLookupError, PermissionError):
            pass

    def wait():
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass

    if proc.poll() is None:
        send(signal.SIGTERM)
        wait()
    # Members of the group (the web engine's helpers) may outlive its leader.
    send(signal.SIGKILL)
    wait()
    if group:
        # A member killed a moment ago may still be dying (on a busy machine,
        # for a while): done once none is left.
        deadline = time.monotonic() + grace
        while group_alive(proc.pid) and time.monotonic() < deadline:
            time.sleep(0.01)
    for pipe in (proc.stdin, proc.stdout, proc.stderr):
        if pipe is not None:
            try:
                pipe.close()
            except OSError:
                pass


class Procs:
    """The processes one test or benchmark started, ended in reverse order."""

    def __init__(self, grace=DEFAULT_GRACE):
        self.grace = grace
        self.items = []  # (Popen, leads its own group)

    def spawn(self, args, group=False, **popen_kwargs):
        """Starts a process; with group it leads a new process group (and
        session), which stop() ends as a whole."""
        proc = subprocess.Popen(args, start_new_session=group, **popen_kwargs)
        self.items.append((proc, group))
        return proc

    def stop(self, proc, grace=None):
        """Ends one process started here (nothing when it is not ours)."""
        for i, (p, group) in enumerate(self.items):
            if p is proc:
                del self.items[i]
                stop_process(p, self.grace if grace is None else grace, group)
                return

    def stop_all(self):
        while self.items:
            proc, group = self.items.pop()
            stop_process(proc, self.grace, group)


def proc_stat(pid):
    """The fields of /proc/PID/stat after the command name (state first,
    then ppid, pgrp, ...), or None when the process is gone."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def group_alive(pgid):
    """True while a process of the group lives (zombies do not count)."""
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            fields = proc_stat(entry.name)
            if fields and int(fields[2]) == pgid and fields[0] != "Z":
                return True
    return False


def processes_with_environment(name, value):
    """(pid, command name) of every live process whose environment, as it was
    started, holds name=value; zombies and processes we may not read do not
    count. A process keeps the environment it inherited even when it left
    its parent's process group and session (as a daemon does)."""
    wanted = f"{name}={value}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environ = (entry / "environ").read_bytes().split(b"\0")
            comm = (entry / "comm").read_text().strip()
        except OSError:
            continue
        fields = proc_stat(entry.name)
        if wanted in environ and fields and fields[0] != "Z":
            found.append((int(entry.name), comm))
    return found


def kill_pids(pids):
    """SIGKILL to each process id (left over from a program we started)."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
