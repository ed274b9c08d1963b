"""Desktop services a test starts for itself, and the clients that talk to
the program through them: a private D-Bus session bus, a StatusNotifier
watcher on it (tests/support/desktop_bus.py), playerctl for the media
player interface (MPRIS).

Every process here is started through an owner (a Procs or an XServer) and
ended with the owner's other processes, by process id."""

import json
import re
import shutil
import subprocess
import threading
from pathlib import Path

from . import SUPPORT
from .wait import wait_for

# Debian's interpreter: python3-dbus and python3-gi belong to it, whatever
# python3 comes first on PATH.
DEBIAN_PYTHON = "/usr/bin/python3"
DESKTOP_BUS = SUPPORT / "desktop_bus.py"

# Program -> the Debian package that brings it.
TOOLS = {"dbus-daemon": "dbus-daemon", "playerctl": "playerctl", DEBIAN_PYTHON: "python3"}

# A session bus that starts no service on demand: whatever a test needs on
# it, the test starts itself (so nothing outlives the test).
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def missing_tools():
    missing = sorted({f"{tool} ({package})" for tool, package in TOOLS.items()
                      if shutil.which(tool) is None})
    probe = subprocess.run([DEBIAN_PYTHON, "-c", "import dbus, gi"], capture_output=True) \
        if shutil.which(DEBIAN_PYTHON) else None
    if probe is None or probe.returncode != 0:
        missing.append("python3-dbus and python3-gi for /usr/bin/python3")
    return missing


class _Lines:
    """The lines a child process writes, read on a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self._lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def snapshot(self):
        with self._lock:
            return list(self.lines)


class SessionBus:
    """A private session bus: dbus-daemon as a child of `owner`, its
    configuration in `folder`, listening on a socket of its own in /tmp or
    on the socket file `socket`. env holds what a client needs to use it."""

    def __init__(self, owner, folder, socket=None):
        config = Path(folder) / "session-bus.conf"
        listen = f"unix:path={socket}" if socket else "unix:tmpdir=/tmp"
        config.write_text(BUS_CONFIG.format(listen=listen))
        self.proc = owner.spawn(["dbus-daemon", f"--config-file={config}", "--nofork",
                                 "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def environ(self, base):
        return {**base, **self.env}


class DesktopBusClient:
    """desktop_bus.py's client commands on a bus."""

    def __init__(self, bus, base_env):
        self.env = bus.environ(base_env)

    def run(self, *args, check=True):
        result = subprocess.run([DEBIAN_PYTHON, str(DESKTOP_BUS), *args], env=self.env,
                                capture_output=True, timeout=30)
        if result.returncode != 0:
            if check:
                raise RuntimeError(f"desktop_bus.py {' '.join(args)}: "
                                   f"{result.stderr.decode(errors='replace').strip()}")
            return None
        return json.loads(result.stdout.decode())

    def props(self, name, path, interface, check=True):
        return self.run("props", name, path, interface, check=check)

    def call(self, name, path, interface, method, signature="", *args):
        return self.run("call", name, path, interface, method, signature,
                        *[json.dumps(a) for a in args])

    def menu(self, name, path):
        return self.run("menu", name, path)

    def click(self, name, path, ident):
        return self.run("click", name, path, str(ident))


class StatusNotifierWatcher:
    """desktop_bus.py watch on a bus: icons of programs started after it go
    to it as StatusNotifierItems."""

    def __init__(self, owner, bus, base_env):
        self.proc = owner.spawn([DEBIAN_PYTHON, str(DESKTOP_BUS), "watch"], env=bus.environ(base_env),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self._out = _Lines(self.proc.stdout)
        wait_for(lambda: "READY" in self._out.snapshot() or self.proc.poll() is not None,
                 timeout=30, what="the StatusNotifier watcher to own its name")
        if self.proc.poll() is not None:
            raise RuntimeError("the StatusNotifier watcher ended at start")

    def items(self):
        """(bus name, object path) of every registration so far."""
        return [tuple(line.split(" ", 2)[1:]) for line in self._out.snapshot()
                if line.startswith("ITEM ")]

    def gone(self):
        """Bus names of items that left."""
        return [line.split(" ", 1)[1] for line in self._out.snapshot() if line.startswith("GONE ")]


class NotificationServer:
    """desktop_bus.py notifications on a bus: calls() gives each Notify it
    was asked, as a dict, in order."""

    def __init__(self, owner, bus, base_env):
        self.proc = owner.spawn([DEBIAN_PYTHON, str(DESKTOP_BUS), "notifications"],
                                env=bus.environ(base_env), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._out = _Lines(self.proc.stdout)
        wait_for(lambda: "READY" in self._out.snapshot() or self.proc.poll() is not None,
                 timeout=30, what="the notification server to own its name")
        if self.proc.poll() is not None:
            raise RuntimeError("the notification server ended at start")

    def calls(self):
        return [json.loads(line) for line in self._out.snapshot() if line.startswith("{")]


class PropertyChanges:
    """desktop_bus.py changes on a bus: every PropertiesChanged signal of the
    object at `path`, as {"interface", "changed"} dicts, in order."""

    def __init__(self, owner, bus, base_env, path):
        self.proc = owner.spawn([DEBIAN_PYTHON, str(DESKTOP_BUS), "changes", path], env=bus.environ(base_env),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._out = _Lines(self.proc.stdout)
        wait_for(lambda: "READY" in self._out.snapshot() or self.proc.poll() is not None,
                 timeout=30, what="the listener to listen")
        if self.proc.poll() is not None:
            raise RuntimeError("the listener ended at start")

    def signals(self):
        return [json.loads(line) for line in self._out.snapshot() if line.startswith("{")]


class Playerctl:
    """playerctl for one player on a bus."""

    def __init__(self, bus, base_env, player="tonebird"):
        self.env = bus.environ(base_env)
        self.player = player

    def result(self, *args):
        return subprocess.run(["playerctl", "-p", self.player, *args], env=self.env,
                              capture_output=True, timeout=30)

    def __call__(self, *args):
        """The output of a command that must succeed, without the line end."""
        result = self.result(*args)
        if result.returncode != 0:
            raise RuntimeError(f"playerctl {' '.join(args)}: "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode().rstrip("\n")

    def answers(self):
        """True once the player is on the bus."""
        return self.result("status").returncode == 0

    def follow(self, owner, *query):
        """`playerctl --follow QUERY` as a child of owner (say "volume", or
        "metadata --format TEMPLATE"): it prints a line whenever the answer
        changed, as far as the player announced it (PropertiesChanged)."""
        proc = owner.spawn(["playerctl", "-p", self.player, "--follow", *query], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        return _Lines(proc.stdout)


def volume_of(text):
    """playerctl's volume ("0.400000") as a float."""
    if not re.fullmatch(r"\d+(\.\d+)?", text.strip()):
        raise ValueError(f"not a volume: {text!r}")
    return float(text)
