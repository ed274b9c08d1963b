"""The test radio (tests/support/stream_server.py) inside the test's own
process, whose ICY title the test changes while it streams, the way a
station names each new song.

Users put tests/support on sys.path (where stream_server.py lives)."""

import threading
from http.server import ThreadingHTTPServer

import stream_server

from . import icy, tone


class _Events(stream_server.Stats):
    """Keeps the connection events instead of printing them."""

    def __init__(self):
        super().__init__()
        self.events = []

    def _event(self, word, path):
        self.events.append(f"{word} {path}")


class _TitleOfTheMoment(icy.Interleaver):
    """Puts a block with the server's title of the moment into the audio."""

    def __init__(self, out, server, encoding):
        self.server, self.encoding = server, encoding
        super().__init__(out, None)

    @property
    def block(self):
        return icy.metadata_block(self.server.icy_title, self.encoding)

    @block.setter
    def block(self, _ignored):
        pass


class _Handler(stream_server.Handler):
    def serve_icy(self, encoding):
        if self.headers.get("Icy-MetaData", "").strip() != "1":
            super().serve_icy(encoding)
            return
        self.send_audio_headers(extra=[("icy-metaint", str(icy.METAINT))])
        self.stream(out=_TitleOfTheMoment(self.wfile, self.server, encoding))


class ChangingTitleRadio:
    """/icy.mp3 (UTF-8) and /icy-gbk.mp3 (GB18030) with a title that
    set_title() changes; the other paths as the test radio has them. Offers
    url() and count() as radio.StreamServer does. close() stops it."""

    def __init__(self, title):
        icy.metadata_block(title)
        server = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        server.daemon_threads = True
        server.mp3 = tone.tone_bytes()
        server.byterate = tone.KBPS * 125
        server.stats = _Events()
        server.icy_title = title
        server.icy_name = stream_server.DEFAULT_ICY_NAME
        server.files = None
        self.server = server
        self.port = server.server_address[1]
        self._thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                                        daemon=True)
        self._thread.start()

    def set_title(self, title):
        for encoding in stream_server.ICY_PATHS.values():
            icy.metadata_block(title, encoding)  # fits one block
        self.server.icy_title = title

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def count(self, event):
        with self.server.stats.lock:
            return self.server.stats.events.count(event)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
