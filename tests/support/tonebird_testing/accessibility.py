"""The desktop's accessibility bus, as a screen reader finds it, for a test:
the bus launcher on a private session bus, the screen reader announced on it
(org.a11y.Status ScreenReaderEnabled, as a screen reader sets it), and a
client that follows events and reads the tree (tests/support/atspi_client.py).

Every process here is started through an owner (a Procs or an XServer) and
ended with the owner's other processes, by process id; the launcher's bus and
the registry it starts stay in the launcher's process group, which is ended
with it."""

import json
import shutil
import subprocess
from pathlib import Path

from . import SUPPORT
from .desktop import DEBIAN_PYTHON, _Lines
from .wait import wait_for

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CLIENT = SUPPORT / "atspi_client.py"


def missing_tools():
    missing = []
    if not Path(LAUNCHER).exists():
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    if shutil.which("dbus-send") is None:
        missing.append("dbus-send (dbus)")
    probe = subprocess.run([DEBIAN_PYTHON, "-c", "import pyatspi"], capture_output=True) \
        if shutil.which(DEBIAN_PYTHON) else None
    if probe is None or probe.returncode != 0:
        missing.append("python3-pyatspi for /usr/bin/python3")
    return missing


class AccessibilityBus:
    """at-spi-bus-launcher on `bus` (a desktop.SessionBus) for the X server
    `x`, its files in `folder`, with a screen reader announced."""

    def __init__(self, x, bus, folder):
        runtime = Path(folder) / "at-spi-run"
        runtime.mkdir(mode=0o700, exist_ok=True)
        self.env = {**x.env, **bus.env}
        # Settings in memory: the launcher keeps ScreenReaderEnabled there
        # (a desktop keeps it in dconf, which the test has none of).
        launcher_env = {**self.env, "GSETTINGS_BACKEND": "memory", "XDG_RUNTIME_DIR": str(runtime)}
        self.proc = x.spawn([LAUNCHER, "--launch-immediately"], env=launcher_env, group=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
        wait_for(lambda: self._status() is not None, timeout=30,
                 what="the accessibility bus launcher on the session bus")

    def _send(self, *args):
        return subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
                               "/org/a11y/bus", *args], env=self.env, capture_output=True,
                              timeout=30)

    def _status(self):
        got = self._send("org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status",
                         "string:ScreenReaderEnabled")
        if got.returncode != 0:
            return None
        return "true" in got.stdout.decode()

    def announce_screen_reader(self):
        """Sets ScreenReaderEnabled, as a screen reader does when it starts."""
        self._send("org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                   "string:ScreenReaderEnabled", "variant:boolean:true")
        wait_for(lambda: self._status(), timeout=30, what="ScreenReaderEnabled to be set")


class ScreenReader:
    """What a screen reader hears of the programs on the accessibility bus:
    events() gives every event so far, as a dict (atspi_client.py listen)."""

    def __init__(self, owner, access_bus):
        self.env = access_bus.env
        self.proc = owner.spawn([DEBIAN_PYTHON, str(CLIENT), "listen"], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self._out = _Lines(self.proc.stdout)
        wait_for(lambda: "READY" in self._out.snapshot() or self.proc.poll() is not None,
                 timeout=30, what="the accessibility event listener to start")
        if self.proc.poll() is not None:
            raise RuntimeError("the accessibility event listener ended at start")

    def events(self, pid=None):
        found = [json.loads(line) for line in self._out.snapshot() if line.startswith("{")]
        return [e for e in found if pid is None or e.get("pid") == pid]

    def _client(self, *args):
        result = subprocess.run([DEBIAN_PYTHON, str(CLIENT), *args], env=self.env,
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"atspi_client.py {' '.join(args)}: "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode()

    def tree(self, pid):
        """Every object of the program `pid`, depth first: dicts with role,
        name, description, value, depth, screen and window extents
        [x, y, w, h], focusable, focused and actions."""
        return json.loads(self._client("tree", str(pid)))

    def set_value(self, pid, name, value):
        self._client("set-value", str(pid), name, str(value))
