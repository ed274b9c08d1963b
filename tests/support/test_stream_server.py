"""The test radio (stream_server.py) as its users see it: the tone it makes
itself, a file given with --mp3, ICY metadata, its stdout lines.

Run from this folder (needs ffmpeg):
    python3 -m unittest -v test_stream_server
"""

import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tonebird_testing import STREAM_SERVER, icy  # noqa: E402
from tonebird_testing.procs import Procs  # noqa: E402
from tonebird_testing.radio import StreamServer  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402

DEFAULT_TITLE = "测试歌曲 - 晴岚"
DEFAULT_NAME = "Tonebird 测试电台"
# Not MPEG audio: bytes whose place in the file can be told from their value.
FILE_DATA = bytes((i * 7 + i // 251) % 256 for i in range(5000))
FILE_TITLE = "It's ☆ 晴岚"


def get(port, path, headers=None, amount=None):
    """(response, body): the whole body, or its first `amount` bytes."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", path, headers=headers or {})
        response = conn.getresponse()
        body = response.read(amount) if amount is not None else response.read()
        return response, body
    finally:
        conn.close()


def header_bytes(response, name):
    """A header's value as the bytes that came (http.client reads Latin-1)."""
    value = response.getheader(name)
    return None if value is None else value.encode("latin-1")


class _WithTmpdir:
    """Starts processes through `procs` with TMPDIR set to `folder`."""

    def __init__(self, procs, folder):
        self.procs, self.folder = procs, folder

    def spawn(self, args, **kwargs):
        return self.procs.spawn(args, env=dict(os.environ, TMPDIR=str(self.folder)), **kwargs)


class StreamServerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if shutil.which("ffmpeg") is None:
            raise unittest.SkipTest("no ffmpeg (apt-get install ffmpeg)")
        cls.procs = Procs(grace=2)
        cls.tmp = Path(tempfile.mkdtemp(prefix="tonebird-server-test-"))
        cls.server_tmp = cls.tmp / "server-tmp"
        cls.server_tmp.mkdir()
        try:
            # Its own tone, with the default title.
            cls.tone = StreamServer(_WithTmpdir(cls.procs, cls.server_tmp), lifetime=300)
            mp3 = cls.tmp / "data.mp3"
            mp3.write_bytes(FILE_DATA)
            cls.file = StreamServer(cls.procs, mp3=mp3, lifetime=300, icy_title=FILE_TITLE)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.procs.stop_all()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_made_tone_is_128_kbit_stereo_mpeg_audio_and_leaves_no_file(self):
        self.assertEqual(list(self.server_tmp.iterdir()), [])
        response, clip = get(self.tone.port, "/clip.mp3")
        # Three seconds at 16000 bytes a second.
        self.assertEqual(response.getheader("Content-Length"), "48000")
        self.assertEqual(len(clip), 48000)
        # The first frame header: MPEG-1 layer III, 128 kbit/s, not mono.
        self.assertEqual((clip[0], clip[1] & 0xFE), (0xFF, 0xFA), clip[:4].hex())
        self.assertEqual(clip[2] >> 4, 9, "bitrate index of 128 kbit/s")
        self.assertNotEqual(clip[3] >> 6, 3, "channel mode mono")
        self.assertFalse(clip.startswith(b"ID3"))

    def test_a_file_is_sent_as_it_is_at_8000_bytes_a_second(self):
        _, clip = get(self.file.port, "/clip.mp3")
        self.assertEqual(clip, FILE_DATA[:24000])
        _, live = get(self.file.port, "/live.mp3", amount=12000)
        self.assertEqual(live, (FILE_DATA * 3)[:12000], "the file looped")

    def test_stdout_reports_each_request(self):
        opened = self.file.count("OPEN /html")
        closed = self.file.count("CLOSE /html")
        get(self.file.port, "/html")
        wait_for(lambda: self.file.count("CLOSE /html") > closed, timeout=30,
                 what="the CLOSE line")
        self.assertEqual(self.file.count("OPEN /html"), opened + 1)
        self.assertEqual(self.file.count("CLOSE /html"), closed + 1)

    def test_icy_metadata(self):
        _, tone_audio = get(self.tone.port, "/clip.mp3")
        audio = {"tone": tone_audio, "file": FILE_DATA * 8}
        title = {"tone": DEFAULT_TITLE, "file": FILE_TITLE}
        cases = [
            # server, path, request headers, encoding of title and name (None: no metadata)
            ("tone", "/icy.mp3", {}, None),
            ("tone", "/icy.mp3", {"Icy-MetaData": "0"}, None),
            ("tone", "/icy-gbk.mp3", {}, None),
            ("tone", "/icy.mp3", {"Icy-MetaData": "1"}, "utf-8"),
            ("tone", "/icy.mp3", {"icy-metadata": "1"}, "utf-8"),
            ("tone", "/icy-gbk.mp3", {"Icy-MetaData": "1"}, "gb18030"),
            ("file", "/icy.mp3", {"Icy-MetaData": "1"}, "utf-8"),
            ("file", "/icy-gbk.mp3", {"Icy-MetaData": "1"}, "gb18030"),
        ]
        servers = {"tone": self.tone, "file": self.file}
        for server, path, headers, encoding in cases:
            with self.subTest(server=server, path=path, headers=headers):
                port = servers[server].port
                response, body = get(port, path, headers, amount=3 * 8192 + 3 * 100)
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type"), "audio/mpeg")
                if encoding is None:
                    self.assertIsNone(response.getheader("icy-metaint"))
                    self.assertIsNone(response.getheader("icy-name"))
                    self.assertEqual(body, audio[server][:len(body)])
                    continue
                self.assertEqual(response.getheader("icy-metaint"), "8192")
                self.assertEqual(header_bytes(response, "icy-name"), DEFAULT_NAME.encode(encoding))
                text = b"StreamTitle='" + title[server].encode(encoding) + b"';"
                length = (len(text) + 15) // 16
                self.assertEqual(body[8192], length)
                self.assertEqual(body[8193:8193 + 16 * length],
                                 text + b"\0" * (16 * length - len(text)))
                got, texts = icy.split(body)
                self.assertEqual(got, audio[server][:len(got)])
                self.assertGreaterEqual(len(texts), 3)
                self.assertEqual(set(texts), {body[8193:8193 + 16 * length]})

    def test_a_title_too_long_for_a_block_is_refused_at_start(self):
        result = subprocess.run([sys.executable, str(STREAM_SERVER), "--icy-title", "长" * 1400,
                                 "--lifetime", "5"], capture_output=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"--icy-title", result.stderr)


if __name__ == "__main__":
    unittest.main()
