"""The stand-in station directory (tests/support/directory_server.py) as a
child process."""

import socket
import subprocess
import sys
import threading
import urllib.request

from . import SUPPORT

DIRECTORY_SERVER = SUPPORT / "directory_server.py"
# The uuid of every station the stand-in finds.
STATION_UUID = "96062a7b-0601-11e8-ae97-52543be04c81"


class DirectoryServer:
    """Started through `owner` (a Procs or an XServer: ended with the owner's
    other processes); keeps the requests it reports. Stations are found at
    `stream_url`; `mode` says how lookups are answered (see the script)."""

    def __init__(self, owner, stream_url, mode="found", lifetime=600):
        args = [sys.executable, str(DIRECTORY_SERVER), "--stream", stream_url, "--mode", mode,
                "--lifetime", str(lifetime), "--watch-stdin"]
        self.proc = owner.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            raise RuntimeError("the directory stand-in gave no port")
        self.port = int(line)
        self.base = f"http://127.0.0.1:{self.port}"
        self._lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self._lines.append(raw.decode(errors="replace").rstrip("\n"))

    def requests(self, prefix=""):
        """(path, user agent) of the requests so far whose path begins with prefix."""
        with self._lock:
            lines = list(self._lines)
        found = []
        for line in lines:
            _, path, agent = (line.split(" ", 2) + ["", ""])[:3]
            if path.startswith(prefix) and not path.startswith("/mode/"):
                found.append((path, agent))
        return found

    def set_mode(self, mode):
        with urllib.request.urlopen(f"{self.base}/mode/{mode}", timeout=10) as answer:
            answer.read()


# Sockets that hold the refused ports: bound, never listened on.
_HELD = []


def refused_port():
    """A port on 127.0.0.1 where nobody listens (a connection is refused). It
    stays bound, never listened on, while this process lives: no server of a
    test running beside this one gets it meanwhile."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    _HELD.append(s)
    return s.getsockname()[1]
