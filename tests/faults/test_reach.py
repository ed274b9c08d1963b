"""A station on the internet never sends the player into this machine.

The test runs in a network and mount namespace of its own: the station is
served on 203.0.113.1 and 203.0.113.2 (documentation addresses, public to the
player's rules), names come from a hosts file seen only here, and a canary
listens on loopback (127.0.0.1 and 127.0.0.3, one port) and must never be
reached, by any connection at all. Each case plays one address with the real
player (reach_probe) and checks how it ended and what the canary saw: the
proxy's refusals (redirects, playlist entries, HLS variants, segments and
keys, written as addresses or as names) and the engine guard's (bare
transports in a manifest, MMS over HTTP).

Needs root or unprivileged user namespaces (unshare -rn); skips otherwise.
"""

import http.server
import json
import os
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

PROBE = os.environ.get("TONEBIRD_REACH_PROBE", "")
INSIDE = "TONEBIRD_REACH_INSIDE"
SKIP = 77

STATION = "203.0.113.1"
CDN = "203.0.113.2"
CANARY_PORT = 8081
HOSTS = f"""127.0.0.1 localhost
{STATION} radio.example.com
{CDN} cdn.example.net
127.0.0.3 sneaky.example.net
"""


def enter_namespace():
    """Runs this script again inside new network and mount namespaces."""
    if os.environ.get(INSIDE):
        return
    command = ["unshare", "-n", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-n", "-m"]
    try:
        works = subprocess.run(command + ["true"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        works = False
    if not works or not shutil.which("ip"):
        print("SKIP: no private network namespace here (needs root or unshare -rn, and ip)")
        sys.exit(SKIP)
    os.environ[INSIDE] = "1"
    os.execvp(command[0], command + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


def set_up_namespace(folder):
    for args in (["link", "set", "lo", "up"],
                 ["addr", "add", f"{STATION}/32", "dev", "lo"],
                 ["addr", "add", f"{CDN}/32", "dev", "lo"]):
        subprocess.run(["ip"] + args, check=True)
    hosts = Path(folder) / "hosts"
    hosts.write_text(HOSTS)
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)


class Canary:
    """Accepts on loopback and writes down every connection and what it got."""

    def __init__(self):
        self.seen = []
        self.lock = threading.Lock()
        self.sockets = []
        for address in ("127.0.0.1", "127.0.0.3"):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((address, CANARY_PORT))
            s.listen(16)
            s.settimeout(0.2)
            self.sockets.append(s)
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            for s in self.sockets:
                try:
                    conn, _ = s.accept()
                except OSError:
                    continue
                conn.settimeout(0.5)
                try:
                    data = conn.recv(4096)
                except OSError:
                    data = b""
                with self.lock:
                    self.seen.append(data)
                conn.close()

    def take(self):
        with self.lock:
            seen, self.seen = self.seen, []
        return seen

    def close(self):
        self.running = False
        self.thread.join()
        for s in self.sockets:
            s.close()


class Station(http.server.BaseHTTPRequestHandler):
    routes = {}
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        route = self.routes.get(self.path.split("?")[0])
        if route is None:
            self.send_error(404)
            return
        status, headers, body = route
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def redirect(location):
    return (302, {"Location": location}, b"")


def playlist(text, kind="application/vnd.apple.mpegurl"):
    return (200, {"Content-Type": kind}, text.encode())


def make_media(folder):
    """A ten-second tone as MP3, and the same as an HLS stream of AAC segments."""
    tone = Path(folder) / "tone.mp3"
    common = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
              "-f", "lavfi", "-i", "sine=frequency=440:duration=10"]
    subprocess.run(common + ["-b:a", "64k", str(tone)], check=True, timeout=120)
    hls = Path(folder) / "hls"
    hls.mkdir()
    subprocess.run(common + ["-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2",
                             "-hls_list_size", "0", "-hls_segment_filename", str(hls / "seg%d.ts"),
                             str(hls / "index.m3u8")], check=True, timeout=120)
    return tone.read_bytes(), hls


def make_certificate(folder):
    key, cert = Path(folder) / "key.pem", Path(folder) / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=radio.example.com", "-keyout", str(key), "-out", str(cert)],
                   check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def routes(tone, hls):
    canary = f"http://127.0.0.1:{CANARY_PORT}"
    table = {
        "/stream.mp3": (200, {"Content-Type": "audio/mpeg"}, tone),
        "/moved": redirect("http://cdn.example.net/stream.mp3"),
        "/to-loopback": redirect(f"{canary}/secret"),
        "/to-loopback-name": redirect(f"http://sneaky.example.net:{CANARY_PORT}/secret"),
        "/to-loopback-tls": redirect(f"https://127.0.0.1:{CANARY_PORT}/secret"),
        "/to-mapped": redirect(f"http://[::ffff:127.0.0.1]:{CANARY_PORT}/secret"),
        "/entry.m3u": playlist(f"http://sneaky.example.net:{CANARY_PORT}/secret.mp3\n", "audio/x-mpegurl"),
        "/good-entry.m3u": playlist("http://cdn.example.net/stream.mp3\n", "audio/x-mpegurl"),
        "/master-http.m3u8": playlist(
            f"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n{canary}/variant.m3u8\n"),
        "/master-tcp.m3u8": playlist(
            f"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\ntcp://127.0.0.1:{CANARY_PORT}\n"),
        "/master-tls.m3u8": playlist(
            f"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\ntls://127.0.0.1:{CANARY_PORT}\n"),
        "/master-httpproxy.m3u8": playlist(
            f"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nhttpproxy://127.0.0.1:{CANARY_PORT}/x:1\n"),
        "/master-crypto+tcp.m3u8": playlist(
            f"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\ncrypto+tcp://127.0.0.1:{CANARY_PORT}\n"),
        "/master-name.m3u8": playlist(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n"
            f"http://sneaky.example.net:{CANARY_PORT}/variant.m3u8\n"),
        "/segment.m3u8": playlist(
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n"
            f"{canary}/seg0.ts\n#EXT-X-ENDLIST\n"),
        "/key.m3u8": playlist(
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
            f"#EXT-X-KEY:METHOD=AES-128,URI=\"{canary}/key\",IV=0x00000000000000000000000000000001\n"
            "#EXTINF:2.0,\nhttp://cdn.example.net/hls/seg0.ts\n#EXT-X-ENDLIST\n"),
        "/json/stations": (200, {"Content-Type": "application/json"}, json.dumps([
            {"name": "A", "url": f"http://sneaky.example.net:{CANARY_PORT}/a",
             "url_resolved": "http://cdn.example.net/stream.mp3", "lastcheckok": 1},
            {"name": "B", "url": "http://radio.example.com/stream.mp3",
             "url_resolved": "http://nowhere.example.org/b", "lastcheckok": 1},
            {"name": "C", "url": "https://[::ffff:127.0.0.1]/c", "url_resolved": "", "lastcheckok": 1},
        ]).encode()),
        "/master.m3u8": playlist(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nhttp://cdn.example.net/hls/index.m3u8\n"),
    }
    for f in hls.iterdir():
        kind = "video/mp2t" if f.suffix == ".ts" else "application/vnd.apple.mpegurl"
        table[f"/hls/{f.name}"] = (200, {"Content-Type": kind}, f.read_bytes())
    return table


class ReachTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tonebird-reach-")
        set_up_namespace(cls.folder)
        tone, hls = make_media(cls.folder)
        Station.routes = routes(tone, hls)
        cls.servers = [Server((address, 80), Station) for address in (STATION, CDN)]
        tls = Server((STATION, 443), Station)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*make_certificate(cls.folder))
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        cls.servers.append(tls)
        cls.threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in cls.servers]
        for t in cls.threads:
            t.start()
        cls.canary = Canary()

    @classmethod
    def tearDownClass(cls):
        for s in cls.servers:
            s.shutdown()
            s.server_close()
        cls.canary.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def play(self, address):
        env = dict(os.environ, TONEBIRD_AUDIO_OUTPUT="null", QT_QPA_PLATFORM="offscreen")
        done = subprocess.run([PROBE, address], capture_output=True, text=True, timeout=60,
                              env=env, stdin=subprocess.DEVNULL)
        return done.stdout.strip()

    def assert_never_reached(self, address, outcome_prefix="failed"):
        outcome = self.play(address)
        time.sleep(0.3)
        self.assertEqual(self.canary.take(), [], f"{address}: the canary was reached ({outcome})")
        self.assertTrue(outcome.startswith(outcome_prefix), f"{address}: {outcome}")
        return outcome

    def test_the_station_plays_through_redirects_and_playlists_on_the_internet(self):
        for path in ("/stream.mp3", "/moved", "/good-entry.m3u", "/master.m3u8"):
            with self.subTest(path=path):
                self.assertEqual(self.play(f"http://radio.example.com{path}"), "playing")
        with self.subTest(path="https"):
            self.assertEqual(self.play("https://radio.example.com/moved"), "playing")
        self.assertEqual(self.canary.take(), [])

    def test_redirects_never_lead_into_this_machine(self):
        for path in ("/to-loopback", "/to-loopback-name", "/to-loopback-tls", "/to-mapped"):
            with self.subTest(path=path):
                outcome = self.assert_never_reached(f"http://radio.example.com{path}")
                self.assertIn("403", outcome)
        with self.subTest(path="https"):
            self.assertIn("403", self.assert_never_reached("https://radio.example.com/to-loopback"))

    def test_playlist_entries_resolved_into_this_machine_are_not_followed(self):
        self.assert_never_reached("http://radio.example.com/entry.m3u")

    def test_hls_never_fetches_from_this_machine(self):
        for path in ("/master-http.m3u8", "/master-name.m3u8", "/segment.m3u8"):
            with self.subTest(path=path):
                self.assert_never_reached(f"http://radio.example.com{path}")
        with self.subTest(path="/key.m3u8"):
            # Without its key the segment is read as it is: whether that
            # plays does not matter here, only that the key was not fetched.
            self.assert_never_reached("http://radio.example.com/key.m3u8", outcome_prefix="")

    def test_hls_variants_never_open_bare_transports_into_this_machine(self):
        for scheme in ("tcp", "tls", "httpproxy", "crypto+tcp"):
            with self.subTest(scheme=scheme):
                self.assert_never_reached(f"http://radio.example.com/master-{scheme}.m3u8")

    def test_mms_redirects_never_lead_into_this_machine(self):
        # MMS over HTTP opens its own HTTP connection, around the proxy.
        self.assert_never_reached("mms://radio.example.com/to-loopback")

    def test_directory_answers_never_offer_names_that_lead_into_this_machine(self):
        env = dict(os.environ, TONEBIRD_DIRECTORY_URL="http://radio.example.com")
        done = subprocess.run([PROBE, "--directory", "/json/stations"], capture_output=True, text=True,
                              timeout=60, env=env, stdin=subprocess.DEVNULL)
        self.assertEqual(done.stdout.splitlines(), [
            "answered",
            "- http://cdn.example.net/stream.mp3",
            "http://radio.example.com/stream.mp3 -",
            "- -",
        ], done.stderr)
        self.assertEqual(self.canary.take(), [])

    def test_a_station_on_this_machine_may_still_reach_it(self):
        # The user chose a station here: its own redirect to loopback is followed.
        local = Server(("127.0.0.2", 80), Station)
        thread = threading.Thread(target=local.serve_forever, daemon=True)
        thread.start()
        try:
            self.play("http://127.0.0.2/to-loopback")
            time.sleep(0.3)
            self.assertTrue(any(b"GET /secret" in seen for seen in self.canary.take()))
        finally:
            local.shutdown()
            local.server_close()


if __name__ == "__main__":
    if not PROBE:
        print("TONEBIRD_REACH_PROBE names no probe")
        sys.exit(2)
    enter_namespace()
    unittest.main(verbosity=2)
