"""A sound server of the benchmark's own and an ear on it.

SoundServer starts PulseAudio as a user daemon with a null sink, in folders
of its own (no other client on the machine can reach it, it reaches no
device); clients find it through `env` (PULSE_SERVER). Ear records the null
sink's monitor with parec and tells when sound first came after a moment:
what a listener would hear, whatever the player did before.

Every process is started through an owner (a Procs or an XServer) and ended
with its other processes, by process id.
"""

import array
import os
import subprocess
import threading
import time
from pathlib import Path

RATE = 48000
CHANNELS = 2
FRAME = 2 * CHANNELS  # s16le
# A sample above this (of 32767) is sound. The test tone at the players'
# usual volumes peaks at 500 and more; the sink's monitor gives exact zeros
# when nobody plays, the tone's encoder delay a few units.
LOUD = 64
SINK = "bench"


class SoundServer:
    """PulseAudio with one null sink; `env` points clients at it."""

    def __init__(self, owner, folder):
        self.owner = owner
        folder = Path(folder)
        runtime = folder / "pulse-run"
        home = folder / "pulse-home"
        for d in (runtime, home):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.socket = runtime / "native"
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), HOME=str(home),
                   PULSE_RUNTIME_PATH=str(runtime), PULSE_STATE_PATH=str(home))
        env.pop("PULSE_SERVER", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.proc = owner.spawn(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
             "-L", f"module-null-sink sink_name={SINK} rate={RATE} channels={CHANNELS}",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.env = {"PULSE_SERVER": f"unix:{self.socket}"}
        deadline = time.monotonic() + 30
        while True:
            probe = subprocess.run(["pactl", "info"], env=self.environ(os.environ),
                                   capture_output=True, timeout=10)
            if probe.returncode == 0:
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("PulseAudio did not start")
            time.sleep(0.1)
        subprocess.run(["pactl", "set-default-sink", SINK], env=self.environ(os.environ),
                       capture_output=True, timeout=10)

    def environ(self, base):
        return {**base, **self.env}

    @property
    def pid(self):
        return self.proc.pid


class Ear:
    """parec on the sink's monitor while it is open. Each read is kept with
    its arrival time; a frame's time is its read's arrival less what came
    after it in that read."""

    def __init__(self, server):
        self.server = server
        self.proc = server.owner.spawn(
            ["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             f"--channels={CHANNELS}", "--latency-msec=5", "--process-time-msec=5"],
            env=server.environ(os.environ), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self._chunks = []  # (arrival, samples)
        self._lock = threading.Lock()
        self._rest = b""
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        self.wait_silence(0.3, timeout=10)

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            try:
                data = os.read(fd, 8192)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            data = self._rest + data
            whole = len(data) - len(data) % FRAME
            self._rest = data[whole:]
            samples = array.array("h")
            samples.frombytes(data[:whole])
            with self._lock:
                self._chunks.append((now, samples))
                # Keep about a minute.
                if len(self._chunks) > 20000:
                    del self._chunks[:10000]

    def close(self):
        self.server.owner.stop(self.proc)

    def _loud_in(self, samples):
        return max(samples, default=0) > LOUD or -min(samples, default=0) > LOUD

    def last_loud(self):
        """Arrival time of the last read that held sound (0: none)."""
        with self._lock:
            for arrival, samples in reversed(self._chunks):
                if self._loud_in(samples):
                    return arrival
        return 0.0

    def wait_silence(self, seconds, timeout=15):
        """Waits until the sink has been silent for `seconds`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if time.monotonic() - max(self.last_loud(), 0.0) >= seconds:
                with self._lock:
                    fresh = self._chunks and time.monotonic() - self._chunks[-1][0] < 0.5
                if fresh:
                    return
            time.sleep(0.05)
        raise RuntimeError(f"the sink did not fall silent for {seconds} s")

    def first_sound(self, t0, timeout=30, after_gap=0.0):
        """Seconds from t0 to the first loud frame after t0; with after_gap,
        to the first loud frame after a silence of at least that many
        seconds that began after t0 (a station change: the old station's
        sound stops, the new one's starts). None when nothing came.
        Each read is looked at once, frame by frame only when it holds sound."""
        deadline = t0 + timeout
        quiet_since = None if after_gap else t0
        seen = None  # arrival of the last read looked at
        while time.monotonic() < deadline:
            time.sleep(0.02)
            with self._lock:
                chunks = [c for c in self._chunks if c[0] >= t0 and (seen is None or c[0] > seen)]
            for arrival, samples in chunks:
                seen = arrival
                n = len(samples) // CHANNELS
                first = arrival - n / RATE
                if not self._loud_in(samples):
                    if quiet_since is None:
                        quiet_since = max(first, t0)
                    continue
                for i in range(n):
                    when = first + i / RATE
                    if when < t0:
                        continue
                    s = samples[i * CHANNELS:(i + 1) * CHANNELS]
                    if max(abs(v) for v in s) <= LOUD:
                        if quiet_since is None:
                            quiet_since = when
                        continue
                    if quiet_since is not None and when - quiet_since >= after_gap:
                        return when - t0
                    quiet_since = None
        return None

    def silent_now(self, seconds=0.2):
        return time.monotonic() - self.last_loud() >= seconds
