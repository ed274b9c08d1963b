"""The test radio (tests/support/stream_server.py) as a child process."""

import subprocess
import sys
import threading

from . import STREAM_SERVER


class StreamServer:
    """Starts the test radio through `owner` (a Procs or an XServer: it is
    ended with the owner's other processes) and keeps the OPEN/CLOSE lines
    it reports.

    Without mp3 the server makes its own tone (128 kbit/s); other options go
    to the server as they are: byterate, icy_title."""

    def __init__(self, owner, mp3=None, lifetime=600, byterate=None, icy_title=None):
        args = [sys.executable, str(STREAM_SERVER), "--lifetime", str(lifetime), "--watch-stdin"]
        if mp3 is not None:
            args += ["--mp3", str(mp3)]
        if byterate is not None:
            args += ["--byterate", str(byterate)]
        if icy_title is not None:
            args += ["--icy-title", icy_title]
        self.proc = owner.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            raise RuntimeError("the stream server gave no port (is ffmpeg installed?)")
        self.port = int(line)
        self.events = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.events.append(raw.decode(errors="replace").strip())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def count(self, event):
        """How often a line such as "OPEN /live.mp3" has come so far."""
        with self._lock:
            return self.events.count(event)
