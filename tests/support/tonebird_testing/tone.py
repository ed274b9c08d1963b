"""The test tone: a 440 Hz sine as bare MPEG audio frames, the way a radio
station sends it (no ID3 tag, no Xing header with a duration)."""

import shutil
import subprocess
import tempfile
from pathlib import Path

SECONDS = 10
KBPS = 128
CHANNELS = 2


def make_tone(path, seconds=SECONDS, kbps=KBPS, channels=CHANNELS):
    """Writes the tone to `path` with ffmpeg; returns the path."""
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
                    "-ac", str(channels), "-ar", "44100", "-b:a", f"{kbps}k",
                    "-write_xing", "0", "-id3v2_version", "0", str(path)],
                   check=True, timeout=120, stdin=subprocess.DEVNULL)
    return Path(path)


def tone_bytes(seconds=SECONDS, kbps=KBPS, channels=CHANNELS):
    """The tone's bytes, made in a temporary folder that is removed again."""
    folder = tempfile.mkdtemp(prefix="tonebird-tone-")
    try:
        return make_tone(Path(folder) / "tone.mp3", seconds, kbps, channels).read_bytes()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
