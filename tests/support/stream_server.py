#!/usr/bin/env python3
"""A small internet-radio server for tests, listening on 127.0.0.1 only.

    stream_server.py [--mp3 FILE] [--byterate N] [--lifetime SECONDS] [--watch-stdin]
                     [--icy-title TEXT] [--icy-name TEXT]
                     [--icy-next-title TEXT ... --icy-title-every N]

Without --mp3 it makes its own tone with ffmpeg (440 Hz, 128 kbit/s stereo,
ten seconds, bare MPEG frames), in a temporary file it removes again before
it starts to serve; --byterate then defaults to 16000 (128 kbit/s). With
--mp3 it streams FILE, at 8000 bytes a second unless --byterate says.

The first line on stdout is the port. After that, one line per connection
event: "OPEN <path>" when a request arrives and "CLOSE <path>" when the
server is done with it (for streams: when the client went away).

Paths:
  /live.mp3      endless stream: the audio looped, paced in real time after
                 a one-second burst, like a radio station
  /icy.mp3       like /live.mp3; a request with "Icy-MetaData: 1" is answered
                 with "icy-metaint: 8192" and icy-name, and after every 8192
                 bytes of audio comes a metadata block with
                 StreamTitle='<--icy-title>'; (the title and name in UTF-8);
                 with --icy-next-title (one or more) and --icy-title-every N
                 the title moves on to the next one after every N blocks
  /icy-gbk.mp3   like /icy.mp3, the title and name in GB18030
  /drop.mp3      like /live.mp3, but the connection is dropped after about
                 three seconds of audio; later requests work again
  /stallmid.mp3  two seconds of audio, then silence on an open connection
  /clip.mp3      the first three seconds of the audio as an ordinary file
                 with a Content-Length (a finished download, not a stream)
  /stall         answers with headers and never sends a body
  /empty         200 audio/mpeg with an empty body
  /html          a text/html page
  /files/NAME    with --files DIR: the file NAME of DIR (pages, playlists)

Hostile stations, each meant to hold a player for ever:
  /trickle.mp3   an endless stream that sends one byte a second
  /trickle-late.mp3
                 two seconds of audio, then one byte a second
  /self.m3u      a playlist whose only entry is itself
  /refused.m3u   100,000 entries, each a port where nobody listens
  /scan.m3u      65,535 entries, one per port number, all of them answered
                 (with a 404) by this server as /scan?port=N, so that every
                 one a player follows is counted under /scan
  /hls/master.m3u8, /hls/media.m3u8
                 a live HLS station whose variant, key and segment
                 addresses name other ports and protocols: rtsp, mmsh, tcp,
                 https and plain http, all pointed at a trap port
The trap port takes any connection and reports it as "OPEN /trap/KIND"
(KIND: http, tls, rtsp, mmsh or raw, read from what the client sent first), then
closes it.
  /stats         JSON: requests, open and closed connections per path
  anything else  404

The server stops by itself after --lifetime seconds, and with --watch-stdin
also as soon as its stdin reaches end of file (the parent went away).
"""

import argparse
import json
import os
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from tonebird_testing import icy, tone

TICK = 0.1  # seconds between paced writes
FILE_BYTERATE = 8000  # --mp3 FILE: 64 kbit/s unless told
DEFAULT_ICY_TITLE = "测试歌曲 - 晴岚"
DEFAULT_ICY_NAME = "Tonebird 测试电台"
ICY_PATHS = {"/icy.mp3": "utf-8", "/icy-gbk.mp3": "gb18030"}


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = {}
        self.open = {}
        self.closed = {}

    def _event(self, word, path):
        print(f"{word} {path}", flush=True)

    def opened(self, path):
        with self.lock:
            self.requests[path] = self.requests.get(path, 0) + 1
            self.open[path] = self.open.get(path, 0) + 1
            self._event("OPEN", path)

    def finished(self, path):
        with self.lock:
            self.open[path] = self.open.get(path, 0) - 1
            self.closed[path] = self.closed.get(path, 0) + 1
            self._event("CLOSE", path)

    def snapshot(self):
        with self.lock:
            return {"requests": dict(self.requests), "open": dict(self.open),
                    "closed": dict(self.closed)}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "TestRadio/1.0"

    def log_message(self, format, *args):  # stdout carries the events only
        pass

    # --- helpers -----------------------------------------------------------

    def client_gone(self, timeout):
        """Waits up to timeout; true when the client closed its side."""
        readable, _, _ = select.select([self.connection], [], [], timeout)
        if not readable:
            return False
        try:
            return self.connection.recv(1024) == b""
        except OSError:
            return True

    def send_audio_headers(self, length=None, status=200, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Cache-Control", "no-cache")
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.flush()

    def stream(self, seconds=None, out=None):
        """Sends the looped audio paced in real time to out (the connection
        unless given); seconds=None: forever."""
        out = out or self.wfile
        data = self.server.mp3
        rate = self.server.byterate
        pos = 0

        def send(count):
            nonlocal pos
            while count > 0:
                piece = data[pos:pos + count]
                out.write(piece)
                count -= len(piece)
                pos = (pos + len(piece)) % len(data)
            out.flush()

        budget = None if seconds is None else int(seconds * rate)
        burst = rate if budget is None else min(rate, budget)
        send(burst)
        sent = burst
        chunk = max(1, int(rate * TICK))
        while budget is None or sent < budget:
            if self.client_gone(TICK):
                return
            count = chunk if budget is None else min(chunk, budget - sent)
            send(count)
            sent += count

    def trickle(self, start=0):
        """One byte of the audio a second, from byte `start` on, until the
        client leaves."""
        data = self.server.mp3
        pos = start % len(data)
        while True:
            self.wfile.write(data[pos:pos + 1])
            self.wfile.flush()
            pos = (pos + 1) % len(data)
            if self.client_gone(1.0):
                return

    def hold(self):
        """Keeps the connection open and silent until the client leaves."""
        while not self.client_gone(1.0):
            pass

    # --- paths -------------------------------------------------------------

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/stats":
            body = json.dumps(self.server.stats.snapshot()).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.server.stats.opened(path)
        try:
            self.serve(path)
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            pass
        finally:
            self.server.stats.finished(path)

    def serve(self, path):
        if path == "/live.mp3":
            self.send_audio_headers()
            self.stream()
        elif path in ICY_PATHS:
            self.serve_icy(ICY_PATHS[path])
        elif path == "/drop.mp3":
            self.send_audio_headers()
            self.stream(seconds=3)
        elif path == "/stallmid.mp3":
            self.send_audio_headers()
            self.stream(seconds=2)
            self.hold()
        elif path == "/clip.mp3":
            self.serve_clip()
        elif path == "/trickle.mp3":
            self.send_audio_headers()
            self.trickle()
        elif path == "/trickle-late.mp3":
            self.send_audio_headers()
            self.stream(seconds=2)
            self.trickle(start=2 * self.server.byterate)
        elif path in ("/self.m3u", "/refused.m3u", "/scan.m3u", "/scan",
                      "/hls/master.m3u8", "/hls/media.m3u8"):
            self.serve_hostile(path)
        elif path == "/stall":
            self.send_audio_headers()
            self.hold()
        elif path == "/empty":
            self.send_audio_headers(length=0)
        elif path.startswith("/files/") and self.server.files:
            self.serve_file(path[len("/files/"):])
        elif path == "/html":
            body = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                    "<title>Not a stream</title></head>"
                    "<body><p>This is a web page.</p></body></html>\n").encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_error(404, "Not Found")

    def serve_hostile(self, path):
        """The hostile playlists and manifests (see the module's docstring)."""
        own = f"http://127.0.0.1:{self.server.server_address[1]}"
        trap = f"127.0.0.1:{self.server.trap_port}"
        if path == "/self.m3u":
            body = f"#EXTM3U\n{own}/self.m3u\n"
        elif path == "/refused.m3u":
            body = "".join(f"http://127.0.0.1:{self.server.refused_port}/{n}.mp3\n"
                           for n in range(100000))
        elif path == "/scan.m3u":
            body = "".join(f"{own}/scan?port={n}\n" for n in range(1, 65536))
        elif path == "/scan":
            self.send_error(404, "Not Found")
            return
        elif path == "/hls/master.m3u8":
            body = ("#EXTM3U\n"
                    "#EXT-X-STREAM-INF:BANDWIDTH=64000\n"
                    f"rtsp://{trap}/variant.m3u8\n"
                    "#EXT-X-STREAM-INF:BANDWIDTH=96000\n"
                    f"mmsh://{trap}/variant.m3u8\n"
                    "#EXT-X-STREAM-INF:BANDWIDTH=128000\n"
                    f"{own}/hls/media.m3u8\n")
        else:  # a live media playlist: no end, reloaded again and again
            body = ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                    "#EXT-X-MEDIA-SEQUENCE:0\n"
                    f"#EXT-X-KEY:METHOD=AES-128,URI=\"tcp://{trap}/key\"\n"
                    f"#EXTINF:1.0,\nrtsp://{trap}/0.ts\n"
                    f"#EXTINF:1.0,\nmmsh://{trap}/1.ts\n"
                    f"#EXTINF:1.0,\ntcp://{trap}/2.ts\n"
                    "#EXT-X-KEY:METHOD=NONE\n"
                    f"#EXTINF:1.0,\nhttps://{trap}/3.ts\n"
                    f"#EXTINF:1.0,\nhttp://{trap}/4.ts\n"
                    f"#EXTINF:1.0,\nrtsp://{trap}/5.ts\n")
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.apple.mpegurl" if path.endswith(".m3u8")
                         else "audio/x-mpegurl")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def serve_file(self, name):
        """A file of --files DIR, by its bare name (pages, playlists)."""
        folder = self.server.files
        target = os.path.realpath(os.path.join(folder, name))
        if os.path.dirname(target) != os.path.realpath(folder) or not os.path.isfile(target):
            self.send_error(404, "Not Found")
            return
        with open(target, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", FILE_TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_icy(self, encoding):
        if self.headers.get("Icy-MetaData", "").strip() != "1":
            self.send_audio_headers()
            self.stream()
            return
        # Header values go out as bytes: the name's bytes in the encoding,
        # carried through http.server's Latin-1.
        name = self.server.icy_name.encode(encoding).decode("latin-1")
        self.send_audio_headers(extra=[("icy-metaint", str(icy.METAINT)), ("icy-name", name)])
        block = icy.metadata_block(self.server.icy_title, encoding)
        later = [icy.metadata_block(title, encoding) for title in self.server.icy_next_titles]
        self.stream(out=icy.Interleaver(self.wfile, block, later=later, every=self.server.icy_title_every))

    def serve_clip(self):
        data = self.server.mp3[:3 * self.server.byterate]
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes="):
            first = ranged[len("bytes="):].split("-", 1)[0]
            if first.isdigit():
                start = int(first)
        if start >= len(data) and start > 0:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{len(data)}")
            self.end_headers()
            return
        body = data[start:]
        if ranged:
            self.send_audio_headers(
                length=len(body), status=206,
                extra=[("Content-Range",
                        f"bytes {start}-{len(data) - 1}/{len(data)}"),
                       ("Accept-Ranges", "bytes")])
        else:
            self.send_audio_headers(length=len(body),
                                    extra=[("Accept-Ranges", "bytes")])
        self.wfile.write(body)


# Content types of the files --files serves, by extension.
FILE_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".m3u": "audio/x-mpegurl",
    ".m3u8": "application/vnd.apple.mpegurl",
    ".pls": "audio/x-scpls",
    ".ts": "video/mp2t",
    ".mp3": "audio/mpeg",
}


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


def trap_kind(first):
    """What a client that sent `first` speaks."""
    if first[:1] == b"\x16":
        return "tls"
    if b"NSPlayer" in first:
        return "mmsh"
    if first.startswith(b"OPTIONS") or b"RTSP/" in first:
        return "rtsp"
    if first[:4] in (b"GET ", b"HEAD", b"POST"):
        return "http"
    return "raw"


def start_trap(stats):
    """Listens on a port of its own and reports every connection to it."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def handle(conn):
        with conn:
            conn.settimeout(2.0)
            try:
                first = conn.recv(2048)
            except OSError:
                first = b""
            path = "/trap/" + trap_kind(first)
            stats.opened(path)
            stats.finished(path)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=handle, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mp3", help="audio file to stream (default: a tone made here)")
    parser.add_argument("--byterate", type=int,
                        help=f"bytes per second of the audio (default: {FILE_BYTERATE} with "
                             f"--mp3, {tone.KBPS * 125} for the tone made here)")
    parser.add_argument("--lifetime", type=float, default=300.0,
                        help="seconds until the server stops by itself")
    parser.add_argument("--watch-stdin", action="store_true",
                        help="stop when stdin reaches end of file")
    parser.add_argument("--files", default=None,
                        help="a folder whose files are served under /files/NAME")
    parser.add_argument("--icy-title", default=DEFAULT_ICY_TITLE,
                        help="StreamTitle of the ICY metadata on /icy.mp3 and /icy-gbk.mp3")
    parser.add_argument("--icy-name", default=DEFAULT_ICY_NAME,
                        help="icy-name header on /icy.mp3 and /icy-gbk.mp3")
    parser.add_argument("--icy-next-title", action="append", default=[],
                        help="a title that follows --icy-title (and the ones before it)")
    parser.add_argument("--icy-title-every", type=int, default=0,
                        help="metadata blocks after which the title moves on")
    args = parser.parse_args()
    for encoding in ICY_PATHS.values():
        for title in [args.icy_title, *args.icy_next_title]:
            try:
                icy.metadata_block(title, encoding)
            except ValueError as error:
                parser.error(f"--icy-title: {error}")

    if args.mp3:
        with open(args.mp3, "rb") as f:
            mp3 = f.read()
        byterate = args.byterate or FILE_BYTERATE
    else:
        mp3 = tone.tone_bytes()
        byterate = args.byterate or tone.KBPS * 125
    if not mp3:
        sys.exit("empty audio file")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.mp3 = mp3
    server.byterate = byterate
    server.stats = Stats()
    server.icy_title = args.icy_title
    server.icy_next_titles = args.icy_next_title
    server.icy_title_every = args.icy_title_every
    server.icy_name = args.icy_name
    server.files = args.files

    server.trap_port = start_trap(server.stats)
    server.refused_port = refused_port()

    print(server.server_address[1], flush=True)

    def self_destruct():
        time.sleep(args.lifetime)
        os._exit(0)

    threading.Thread(target=self_destruct, daemon=True).start()

    if args.watch_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)

        threading.Thread(target=watch, daemon=True).start()

    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
