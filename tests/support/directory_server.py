#!/usr/bin/env python3
"""A stand-in for the live station directory, listening on 127.0.0.1 only.

    directory_server.py --stream URL [--mode MODE] [--lifetime SECONDS] [--watch-stdin]

The first line on stdout is the port. After that, one line per request:
"GET <path> <User-Agent>".

Station lookups (/json/stations/search?name=..., /json/stations/byuuid/UUID)
are answered as MODE says; the station found is called by the name asked
for (a uuid lookup: "uuid station") and plays at URL:
  found     one working station (lastcheckok 1, country CN) at URL, after a
            broken one and one of another name
  broken    the station, but its last check failed
  abroad    the station, working, in another country (TW)
  notfound  an empty list
  slow      the answer comes after 30 seconds
  garbage   bytes that are no JSON
  file      the station, working, at a file: address (and an av:// one)
  huge      the station under names of 100,000 and 5,000 characters
  big       an answer of about 3 MB, the station at its end
  markup    the station's name and address full of markup and script
  error     HTTP 500
/mode/MODE changes the mode for the requests after it. /json/url/UUID
counts a click (answers {"ok": true}). Anything else: 404.

The server stops by itself after --lifetime seconds, and with --watch-stdin
also as soon as its stdin reaches end of file (the parent went away).
"""

import argparse
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

UUID = "96062a7b-0601-11e8-ae97-52543be04c81"
MODES = ("found", "broken", "abroad", "notfound", "slow", "garbage", "file", "huge", "big", "markup", "error")


def station(name, url, check=1, country="CN", resolved=""):
    return {"stationuuid": UUID, "name": name, "url": url, "url_resolved": resolved,
            "lastcheckok": check, "countrycode": country, "codec": "MP3", "bitrate": 128}


def answer(mode, name, stream):
    """The body for a lookup of `name`, or None for no answer."""
    if mode == "found":
        return [station(name, stream + "?broken", check=0), station(name + " 2", stream + "?other"),
                station(name, stream)]
    if mode == "broken":
        return [station(name, stream, check=0)]
    if mode == "abroad":
        return [station(name, stream, country="TW")]
    if mode == "notfound":
        return []
    if mode == "file":
        return [station(name, "file:///etc/passwd", resolved="av://lavfi:sine=440")]
    if mode == "huge":
        return [station(name + "台" * 100000, stream), station(name + " " * 5000 + "x", stream)]
    if mode == "big":
        return [station(f"filler {i}", stream) for i in range(20000)] + [station(name, stream)]
    if mode == "markup":
        return [station(f"<b>{name}</b><script>alert(1)</script>",
                        "javascript:alert(document.cookie)",
                        resolved="http://<img src=x onerror=alert(1)>/"),
                station(name, "http://x/\r\n<script>", resolved="data:text/html,<script>alert(1)</script>")]
    raise ValueError(mode)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        server = self.server
        with server.lock:
            print("GET", self.path, self.headers.get("User-Agent", ""), flush=True)
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/mode/"):
            mode = parsed.path[len("/mode/"):]
            if mode not in MODES:
                return self.reply(404, b"no such mode", "text/plain")
            server.mode = mode
            return self.reply(200, b"{}")
        if parsed.path.startswith("/json/url/"):
            return self.reply(200, b'{"ok": true}')
        if parsed.path == "/json/stations/search":
            name = urllib.parse.parse_qs(parsed.query).get("name", [""])[0]
        elif parsed.path.startswith("/json/stations/byuuid/"):
            name = "uuid station"
        else:
            return self.reply(404, b"not found", "text/plain")
        mode = server.mode
        if mode == "slow":
            time.sleep(30)
            mode = "found"
        if mode == "garbage":
            return self.reply(200, b"\x00\xff<html>not json at all{{{[")
        if mode == "error":
            return self.reply(500, b"oops", "text/plain")
        body = json.dumps(answer(mode, name, server.stream), ensure_ascii=False).encode()
        self.reply(200, body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stream", required=True, help="the address the station is found at")
    parser.add_argument("--mode", default="found", choices=MODES)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--watch-stdin", action="store_true")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.lock = threading.Lock()
    server.mode = args.mode
    server.stream = args.stream
    print(server.server_address[1], flush=True)

    def stop_later():
        time.sleep(args.lifetime)
        os._exit(0)

    def stop_with_parent():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)

    threading.Thread(target=stop_later, daemon=True).start()
    if args.watch_stdin:
        threading.Thread(target=stop_with_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
