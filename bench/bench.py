#!/usr/bin/env python3
"""Measures the program side by side with two peers a user could pick
instead (goodvibes and a bare mpv) and prints a table.

    bench.py --build BUILD_DIR [--runs N] [--cpu-seconds S] [--out FILE]

Rounds are interleaved (program, goodvibes, mpv, program, ...), all in one
set-up of the benchmark's own: an Xvfb with trayer as the notification area,
a private session bus (dbus-daemon, activating nothing), PulseAudio with a
null sink (bench/sound.py) and the test radio on 127.0.0.1
(tests/support/stream_server.py, /live.mp3, 128 kbit/s). bench/run.sh starts
it in a network namespace with loopback only where that is permitted.

First sound: the null sink's monitor is recorded with parec; the time is
from the play command to the first non-silent frame after it (for a station
change: after the old station fell silent). The play command is a click on a
favorite (the program's first play and its station change), the program's
MPRIS Play (after a stop), goodvibes' own D-Bus interface, mpv's JSON IPC.
The moment of a command is when it went out: the click's XTest events are
flushed to the X server (bench/xwatch.py), the D-Bus call is sent by a
helper that stays connected (bench/bus_call.py), the IPC line is written.

CPU: utime + stime of the player's whole process tree, as a share of one
core (the sound server's share in the same windows is shown apart). Memory:
PSS of the whole tree (pss_tree.py). Figures are medians over the rounds.
Every process is started here and ended by its PID (or the process group it
leads); the helpers also end by themselves.
"""

import argparse
import json
import os
import re
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "support"))

import pss_tree  # noqa: E402
from sound import Ear, SoundServer  # noqa: E402
from tonebird_testing.desktop import SessionBus  # noqa: E402
from tonebird_testing.favorites import item_line, page_lines, write_page  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.layout import MAIN, MAIN_POS, MAIN_SIZE, MIN_BUTTON, MY_FAVORITES, WELL  # noqa: E402
from tonebird_testing.procs import proc_stat  # noqa: E402
from tonebird_testing.procs import Procs  # noqa: E402
from tonebird_testing.program import Program, catalogue_title  # noqa: E402
from tonebird_testing.radio import StreamServer  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from tonebird_testing.xserver import XServer  # noqa: E402
from xwatch import XWatch  # noqa: E402
import pagepaint  # noqa: E402

FAVORITES_TITLE = "收藏测试页"
CATALOGUE_BUTTON = MAIN["kMoren"].centre
# Two stations on the favorites page, each link a tall block: A above, B below.
STATION_A = (WELL.x + WELL.w // 2, WELL.y + 100)
STATION_B = (WELL.x + WELL.w // 2, WELL.y + 310)
# The page's own stop link ("VB:test('中央')"), a small square fixed at the
# well's top left corner, beside station A's block.
PAGE_STOP = (WELL.x + 20, WELL.y + 20)
MPRIS_NAME = "org.mpris.MediaPlayer2.tonebird"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
STRAWBERRY = "org.mpris.MediaPlayer2.strawberry"
GOODVIBES = "io.gitlab.Goodvibes"
GOODVIBES_PATH = "/io/gitlab/Goodvibes"
# A station change counts from the end of the silence (at least this long)
# between the old station and the new one.
CHANGE_GAP = 0.015

CLK_TCK = os.sysconf("SC_CLK_TCK")


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# --- processes ------------------------------------------------------------------

def cpu_ticks(pid):
    fields = proc_stat(pid)
    try:
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (TypeError, IndexError, ValueError):
        return None


def tree_cpu(pid, seconds):
    """CPU seconds used by the tree of `pid` during the next `seconds`,
    sampled every second; processes born meanwhile count from zero."""
    first, last = {}, {}
    start_pids = set(pss_tree.tree(pid))
    for p in start_pids:
        t = cpu_ticks(p)
        if t is not None:
            first[p] = last[p] = t
    t0 = time.monotonic()
    while True:
        left = seconds - (time.monotonic() - t0)
        if left <= 0:
            break
        time.sleep(min(1.0, left))
        for p in pss_tree.tree(pid):
            t = cpu_ticks(p)
            if t is None:
                continue
            first.setdefault(p, 0 if p not in start_pids else t)
            last[p] = t
    wall = time.monotonic() - t0
    used = sum(last[p] - first[p] for p in last) / CLK_TCK
    return used, wall


# --- the set-up shared by every player ----------------------------------------------

class Bench:
    """The display, bus, sound server and radio of one benchmark run."""

    def __init__(self, procs, tmp):
        self.procs = procs
        self.tmp = Path(tmp)
        self.x = XServer(procs)
        self.x.start_tray_host()
        self.bus = SessionBus(procs, self.tmp)
        self.sound = SoundServer(procs, self.tmp)
        self.radio = StreamServer(procs, lifetime=7200)
        self.station_a = self.radio.url("/live.mp3?station=a")
        self.station_b = self.radio.url("/live.mp3?station=b")
        self.ear = None
        self.caller = procs.spawn(["/usr/bin/python3", str(HERE / "bus_call.py")],
                                  env=self.env(os.environ), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        log(f"display {self.x.display}, radio on port {self.radio.port}, "
            f"sound server pid {self.sound.pid}")

    def env(self, base):
        return {**base, **self.bus.env, **self.sound.env}

    def listen(self):
        if self.ear is None:
            self.ear = Ear(self.sound)
        return self.ear

    def deaf(self):
        """Stops recording (it costs the sound server CPU)."""
        if self.ear is not None:
            self.ear.close()
            self.ear = None

    def opened(self):
        return self.radio.count("OPEN /live.mp3")

    def gdbus(self, dest, path, method, *args):
        result = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                                 "--method", method, *args], env=self.env(os.environ),
                                capture_output=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f"{method}: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode()

    def call(self, dest, path, method, signature="", *args):
        """Calls a method through bus_call.py; returns the moment it went out."""
        self.caller.stdin.write(json.dumps({"dest": dest, "path": path, "method": method,
                                            "signature": signature, "args": list(args)}).encode() + b"\n")
        self.caller.stdin.flush()
        answer = json.loads(self.caller.stdout.readline() or b'{"error": "bus_call.py ended"}')
        if answer.get("error"):
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer["t"]

    def has_name(self, name):
        try:
            out = self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", name)
        except RuntimeError:
            return False
        return "true" in out

    def sound_ticks(self):
        return cpu_ticks(self.sound.pid) or 0

    def cpu_window(self, pid, seconds):
        """CPU of the tree of `pid` and of the sound server over the window,
        in % of a core."""
        s0 = self.sound_ticks()
        used, wall = tree_cpu(pid, seconds)
        server = (self.sound_ticks() - s0) / CLK_TCK
        return 100 * used / wall, 100 * server / wall

    def first_sound(self, ear, send, timeout=30, after_gap=0.0, what="sound"):
        """ms from the moment the command went out (what send() returns, else
        the moment send() was called) to the first sound."""
        t_called = time.monotonic()
        t0 = send() or t_called
        found = ear.first_sound(t0, timeout=timeout, after_gap=after_gap)
        if found is None:
            raise RuntimeError(f"no {what} within {timeout} s")
        return found * 1000


# --- the program ------------------------------------------------------------------------

def station_line(name, url, top):
    """A favorites entry whose station link is a 170-pixel block."""
    return (f'<li class="list_out" style="margin-top:{top}px">※ <a href=### '
            'style="display:block;height:170px;background:#d8ecc0" '
            f'onclick=VBScript:document.title="VB:test(\'{name}\',\'{url}\')">{name}</a></li>')


def stop_line():
    """The page's stop link, fixed at the top left corner of the well."""
    return ('<li class="list_out"><a href=### '
            'style="position:fixed;left:0;top:0;width:40px;height:40px;background:#f0c0c0;z-index:9" '
            'onclick=VBScript:document.title="VB:test(\'中央\')">中央</a></li>')


def tray_icon_centre(x):
    """The centre of the program's icon docked in trayer's panel (None
    until it docks)."""
    panel = x.tray_panel()
    if panel is None:
        return None
    tree = x.tree()
    parents = {w.wid: w.parent for w in tree}
    for w in tree:
        p = w.parent
        while p and p != panel.wid:
            p = parents.get(p, 0)
        if p and '"tonebird"' in w.res_class:
            return w.x + w.width // 2, w.y + w.height // 2
    return None


def stop_then(ear, stop, play, what, gap=2.0, after_gap=0.0):
    """`stop()`, the sink falls silent, and `gap` s after the stop `play()`
    (returns when its command went out): ms to the first sound."""
    stopped_at = time.monotonic()
    stop()
    ear.wait_silence(0.5, timeout=max(2.0, gap))
    time.sleep(max(0.0, stopped_at + gap - time.monotonic()))
    t_called = time.monotonic()
    t0 = play() or t_called
    found = ear.first_sound(t0, timeout=30, after_gap=after_gap)
    if found is None:
        raise RuntimeError(f"no {what} within 30 s")
    return found * 1000


def click_in_main(x, point):
    x.click(MAIN_POS[0] + point[0], MAIN_POS[1] + point[1])


def move_in_main(x, point):
    x.move_pointer(MAIN_POS[0] + point[0], MAIN_POS[1] + point[1])


def run_program(args, bench, index):
    x = bench.x
    home = Home(bench.tmp / f"program-{index}")
    write_page(home.favorites_page, page_lines(FAVORITES_TITLE, [
        station_line("测试电台甲", bench.station_a, 0), station_line("测试电台乙", bench.station_b, 30),
        stop_line(),
        # The same two as the player's own entries (below the blocks): the
        # favorites that next and previous go round.
        item_line("测试电台甲", bench.station_a), item_line("测试电台乙", bench.station_b)]))
    watch = XWatch(x.display)
    out = {}
    ear = None
    try:
        t0 = time.monotonic()
        program = Program(x, home, args.binary, home.root / "program.log",
                          extra_env={**bench.bus.env, **bench.sound.env, **pagepaint.PAINT_ENV, **args.env})
        proc = program.proc
        first = watch.wait(lambda: watch.mapped_window(MAIN_SIZE), 60, "the main window")
        out["start_window_ms"] = (first.mapped_at - t0) * 1000
        # The well, read from the screen until well after the ticker shows the page.
        well = pagepaint.WellWatch(watch, (MAIN_POS[0] + WELL.x, MAIN_POS[1] + WELL.y, WELL.w, WELL.h))
        well.sample_until(t0 + 4.0)
        named = watch.wait(lambda: watch.named(args.catalogue), 60, "the catalogue")
        out["start_catalogue_ms"] = (named.named_at[args.catalogue] - t0) * 1000
        # The start-up ticker ends at 4.5 s; let the page settle.
        watch.pump(max(0.0, t0 + 8 - time.monotonic()))
        painted, shown = well.settled_at(), pagepaint.shown_at(program.output())
        if painted and shown:
            out["reveal_paint_ms"] = (painted - shown) * 1000
        out["main_windows"] = sum(1 for w in watch.windows.values()
                                  if w.mapped_at is not None and (w.width, w.height) == MAIN_SIZE)
        out["pss_idle"], out["raw_pss_idle"] = memory(proc.pid)
        out["cpu_idle"], _ = bench.cpu_window(proc.pid, args.idle_seconds)

        click_in_main(x, MY_FAVORITES)
        watch.wait(lambda: watch.named(FAVORITES_TITLE), 60, "the favorites page")
        watch.pump(0.5)
        ear = bench.listen()
        ear.wait_silence(0.3)
        move_in_main(x, STATION_A)
        out["sound_first_ms"] = bench.first_sound(ear, watch.click, what="sound from station A")

        def page_stop_then(point):
            """The page's stop link, then 2 s later a click on a station."""
            time.sleep(1.5)
            stopped_at = time.monotonic()
            click_in_main(x, PAGE_STOP)
            ear.wait_silence(0.5, timeout=2)  # the link did stop
            time.sleep(max(0.0, stopped_at + 2 - time.monotonic()))
            move_in_main(x, point)
            return bench.first_sound(ear, watch.click, what="sound after the page's stop")

        # Right after the first play: the page's stop, then the same station.
        after_page_stop = [page_stop_then(STATION_A)]
        time.sleep(2)
        move_in_main(x, STATION_B)
        out["sound_change_ms"] = bench.first_sound(ear, watch.click, after_gap=CHANGE_GAP,
                                                   what="station B")
        if not bench.has_name(MPRIS_NAME):
            raise RuntimeError(f"no {MPRIS_NAME} on the session bus")
        after_stop = []
        for _ in range(2):
            time.sleep(1.5)
            bench.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Player.Stop")
            ear.wait_silence(0.5)
            time.sleep(0.5)
            after_stop.append(bench.first_sound(
                ear, lambda: bench.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Player.Play"),
                what="sound after a stop"))
        out["sound_after_stop_ms"] = min(after_stop) if args.best_of else statistics.median(after_stop)
        out["sound_after_stop_all"] = after_stop
        # After the MPRIS plays (station B): the page's stop, then station A.
        after_page_stop.append(page_stop_then(STATION_A))
        out["sound_after_page_stop_ms"] = (min(after_page_stop) if args.best_of
                                           else statistics.median(after_page_stop))
        out["sound_after_page_stop_all"] = after_page_stop

        # The tray: a middle click on the icon stops (station A plays), and
        # 2 s later the next one plays it again.
        icon = wait_for(lambda: tray_icon_centre(x), 30, what="the tray icon")
        time.sleep(1.5)
        x.move_pointer(*icon)
        out["sound_tray_ms"] = stop_then(ear, lambda: watch.click(button=2), lambda: watch.click(button=2),
                                         "sound after the tray's middle click")
        move_in_main(x, STATION_B)  # away from the icon (its tooltip)

        # The media keys, as a desktop's media-key daemon sends them over
        # MPRIS: PlayPause stops, 2 s, PlayPause plays; then Next while
        # playing (favorites A -> B: a station change).
        time.sleep(1.5)

        def play_pause():
            return bench.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Player.PlayPause")
        out["sound_media_play_ms"] = stop_then(ear, play_pause, play_pause, "sound after the play/pause key")
        time.sleep(2)
        out["sound_media_next_ms"] = bench.first_sound(
            ear, lambda: bench.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Player.Next"),
            after_gap=CHANGE_GAP, what="the next favorite")

        # A remote command: stopped, 2 s later `tonebird ADDRESS` (a new
        # process that hands the address to the running one), timed from
        # its spawn.
        time.sleep(1.5)
        client_env = {**home.env(x.env), **bench.bus.env, **bench.sound.env, **args.env}

        def remote():
            t = time.monotonic()
            bench.procs.spawn([str(args.binary), bench.station_a], env=client_env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return t
        out["sound_remote_ms"] = stop_then(
            ear, lambda: bench.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Player.Stop"), remote,
            "sound after the remote command")
        log(f"program: tray {out['sound_tray_ms']:.0f} ms, play/pause key {out['sound_media_play_ms']:.0f} ms, "
            f"next key {out['sound_media_next_ms']:.0f} ms, remote command {out['sound_remote_ms']:.0f} ms")
        log(f"program: first {out['sound_first_ms']:.0f} ms, change {out['sound_change_ms']:.0f} ms, "
            "MPRIS play after stop " + " ".join(f"{t:.0f}" for t in after_stop) + " ms, "
            "page stop then click " + " ".join(f"{t:.0f}" for t in after_page_stop) + " ms")
        bench.deaf()
        ear = None

        # Playing with the catalogue shown: what a user looks at.
        click_in_main(x, CATALOGUE_BUTTON)
        watch.wait(lambda: watch.named(args.catalogue) and
                   watch.named(args.catalogue).name == args.catalogue, 60, "the catalogue again")
        watch.pump(3)
        out["cpu_playing"], out["server_cpu_playing"] = bench.cpu_window(proc.pid, args.cpu_seconds)
        out["pss_playing"], out["raw_pss_playing"] = memory(proc.pid)
        if index == 0:
            out["breakdown_playing"] = breakdown(proc.pid)
            if args.maps:
                out["maps_playing"] = pss_tree.quiet_report(proc.pid, top=args.maps, kind=process_kind)

        click_in_main(x, MIN_BUTTON)
        watch.wait(lambda: not watch.mapped_window(MAIN_SIZE), 30, "the window to hide")
        watch.pump(5)  # the page's renderer is dropped and the heap trimmed
        _, out["pss_hidden_early"] = memory(proc.pid)
        out["cpu_hidden"], out["server_cpu_hidden"] = bench.cpu_window(proc.pid, args.cpu_seconds)
        out["pss_hidden"], out["raw_pss_hidden"] = memory(proc.pid)
        if index == 0:
            out["breakdown_hidden"] = breakdown(proc.pid)
            if args.maps:
                out["maps_hidden"] = pss_tree.quiet_report(proc.pid, top=args.maps, kind=process_kind)
        if proc.poll() is not None:
            raise RuntimeError("the program ended during the run")
        program.end_group()
    finally:
        if ear is not None:
            bench.deaf()
        watch.close()
    return out


def memory(pid):
    """The tree's PSS as if no other program of its kind ran, and as measured."""
    return pss_tree.tree_pss_quiet_mib(pid), pss_tree.tree_pss_mib(pid)


def process_kind(pid):
    try:
        # The engine rewrites its helpers' command lines as one string.
        cmd = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").split()
    except OSError:
        return "?"
    kind = next((a.decode()[7:] for a in cmd if a.startswith(b"--type=")), "browser")
    if kind == "utility":
        sub = next((a.decode().split("=", 1)[1] for a in cmd
                    if a.startswith(b"--utility-sub-type=")), "")
        kind += f"({sub.rsplit('.', 1)[-1]})" if sub else ""
    return kind


def breakdown(pid):
    """PSS of each process of the tree as measured (the engine's renderers
    are forked from a zygote and keep its command line)."""
    rows = []
    for p in pss_tree.tree(pid):
        kind = process_kind(p)
        try:
            parent = int(proc_stat(p)[1])
        except (TypeError, ValueError):
            parent = 0
        if kind == "zygote" and process_kind(parent) == "zygote":
            kind = "renderer"
        rows.append((p, kind, pss_tree.pss_kib(p) / 1024))
    return rows


def foreign_processes():
    """Processes of the same kind that this script did not start."""
    return sum(1 for e in os.listdir("/proc")
               if e.isdigit() and pss_tree.maps_library(int(e), pss_tree.STACK))


# --- the peers ----------------------------------------------------------------------------

class MpvIpc:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(str(path))

    def send(self, *command):
        self.sock.sendall(json.dumps({"command": list(command)}).encode() + b"\n")

    def drain(self):
        while select.select([self.sock], [], [], 0)[0]:
            if not self.sock.recv(65536):
                return

    def close(self):
        self.sock.close()


def run_mpv(args, bench, index):
    """mpv as a user would run it for radio, through the same sound server."""
    home = bench.tmp / f"mpv-{index}"
    home.mkdir(parents=True, exist_ok=True)
    sock_path = home / "mpv.sock"
    env = bench.env(dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config")))
    env.pop("DISPLAY", None)
    proc = bench.procs.spawn(["mpv", "--no-video", "--idle=yes", f"--ao={args.mpv_ao}",
                              f"--input-ipc-server={sock_path}"], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    out = {}
    try:
        wait_for(sock_path.exists, 30, interval=0.02, what="mpv's IPC socket")
        ipc = MpvIpc(sock_path)
        ear = bench.listen()
        ear.wait_silence(0.3)
        out["sound_first_ms"] = bench.first_sound(
            ear, lambda: ipc.send("loadfile", bench.station_a, "replace"), what="mpv's sound")
        time.sleep(2)
        out["sound_change_ms"] = bench.first_sound(
            ear, lambda: ipc.send("loadfile", bench.station_b, "replace"), after_gap=CHANGE_GAP,
            what="mpv's station B")
        after_stop = []
        for _ in range(2):
            time.sleep(1.5)
            ipc.send("stop")
            ear.wait_silence(0.5)
            time.sleep(0.5)
            after_stop.append(bench.first_sound(
                ear, lambda: ipc.send("loadfile", bench.station_a, "replace"),
                what="mpv's sound after a stop"))
        out["sound_after_stop_ms"] = min(after_stop) if args.best_of else statistics.median(after_stop)
        out["sound_after_stop_all"] = after_stop
        # As after the program's page stop: a stop, 2 s, the other station.
        after_page_stop = []
        for url in (bench.station_b, bench.station_a):
            time.sleep(1.5)
            ipc.send("stop")
            ear.wait_silence(0.5)
            time.sleep(1.5)
            after_page_stop.append(bench.first_sound(
                ear, lambda u=url: ipc.send("loadfile", u, "replace"), what="mpv's sound after a stop"))
        out["sound_after_page_stop_ms"] = (min(after_page_stop) if args.best_of
                                           else statistics.median(after_page_stop))
        out["sound_after_page_stop_all"] = after_page_stop
        # A remote command's counterpart: stopped, 2 s later `mpv ADDRESS`
        # from a shell, timed from its spawn.
        time.sleep(1.5)
        spawned = []

        def remote():
            t = time.monotonic()
            spawned.append(bench.procs.spawn(["mpv", "--no-video", f"--ao={args.mpv_ao}", bench.station_a],
                                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
            return t
        out["sound_remote_ms"] = stop_then(ear, lambda: ipc.send("stop"), remote,
                                           "sound of mpv started with the address")
        for p in spawned:
            bench.procs.stop(p)
        log(f"mpv: first {out['sound_first_ms']:.0f} ms, change {out['sound_change_ms']:.0f} ms, "
            "after stop " + " ".join(f"{t:.0f}" for t in after_stop) + " ms, "
            "stop, 2 s, other station " + " ".join(f"{t:.0f}" for t in after_page_stop) + " ms, "
            f"started with the address {out['sound_remote_ms']:.0f} ms")
        bench.deaf()
        ipc.drain()
        time.sleep(3)
        out["cpu_playing"], out["server_cpu_playing"] = bench.cpu_window(proc.pid, args.cpu_seconds)
        out["pss_playing"], out["raw_pss_playing"] = memory(proc.pid)
        ipc.close()
    finally:
        bench.deaf()
        bench.procs.stop(proc)
    return out


def run_bus_player(args, bench, index, name, argv, bus_name, play, stop, play_again, prepare=None,
                   remote=None, mpris=None):
    """A player with a window of its own, driven over the session bus:
    `play(url)` and `play_again()` return the call to make, `stop()` makes
    one; `prepare()` runs once it is on the bus. `remote`: the command line
    that plays again after a stop (a process of its own); `mpris`: its MPRIS
    name, for the play/pause key."""
    home = Home(bench.tmp / f"{name}-{index}")
    env = bench.env(home.env(bench.x.env))
    env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
    env.pop("QT_QPA_PLATFORM", None)
    watch = XWatch(bench.x.display)
    out = {}
    try:
        t0 = time.monotonic()
        proc = bench.procs.spawn(argv, env=env, group=True, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        first = watch.wait(lambda: watch.first_mapped((150, 150)), 60, f"{name}'s window")
        out["start_window_ms"] = (first.mapped_at - t0) * 1000
        watch.pump(max(0.0, t0 + 8 - time.monotonic()))
        wait_for(lambda: bench.has_name(bus_name), 30, what=f"{name} on the bus")
        out["pss_idle"], out["raw_pss_idle"] = memory(proc.pid)
        if prepare:
            prepare()

        ear = bench.listen()
        ear.wait_silence(0.3)
        out["sound_first_ms"] = bench.first_sound(ear, play(bench.station_a), what=f"{name}'s sound")
        time.sleep(2)
        out["sound_change_ms"] = bench.first_sound(ear, play(bench.station_b), after_gap=CHANGE_GAP,
                                                   what=f"{name}'s station B")
        after_stop = []
        for _ in range(2):
            time.sleep(1.5)
            stop()
            ear.wait_silence(0.5)
            time.sleep(0.5)
            after_stop.append(bench.first_sound(ear, play_again(), what=f"{name}'s sound after a stop"))
        out["sound_after_stop_ms"] = min(after_stop) if args.best_of else statistics.median(after_stop)
        out["sound_after_stop_all"] = after_stop
        if mpris:
            def play_pause():
                return bench.call(mpris, MPRIS_PATH, "org.mpris.MediaPlayer2.Player.PlayPause")
            time.sleep(1.5)
            try:
                # Stopped with their stop: PlayPause after a pause would
                # only resume what they kept.
                out["sound_media_play_ms"] = stop_then(ear, stop, play_pause,
                                                       f"{name}'s sound after the play/pause key")
            except RuntimeError as error:
                log(f"{name}: the play/pause key: {error}")
        if remote:
            env_remote = bench.env(home.env(bench.x.env))

            def run_remote():
                t = time.monotonic()
                bench.procs.spawn(remote, env=env_remote, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return t
            time.sleep(1.5)
            try:
                out["sound_remote_ms"] = stop_then(ear, stop, run_remote, f"{name}'s sound after its command line")
            except RuntimeError as error:
                log(f"{name}: the command line: {error}")
        log(f"{name}: first {out['sound_first_ms']:.0f} ms, change {out['sound_change_ms']:.0f} ms, after stop "
            + " ".join(f"{t:.0f}" for t in after_stop) + " ms, play/pause key "
            + fmt(out.get("sound_media_play_ms"), "ms") + ", command line " + fmt(out.get("sound_remote_ms"), "ms"))
        bench.deaf()
        time.sleep(3)
        out["cpu_playing"], out["server_cpu_playing"] = bench.cpu_window(proc.pid, args.cpu_seconds)
        out["pss_playing"], out["raw_pss_playing"] = memory(proc.pid)
    finally:
        bench.deaf()
        watch.close()
        if "proc" in locals():
            bench.procs.stop(proc)
    return out


def run_goodvibes(args, bench, index):
    """goodvibes (GTK, GStreamer), driven through its own D-Bus interface."""
    def play(url):
        return lambda: bench.call(GOODVIBES, GOODVIBES_PATH, f"{GOODVIBES}.Player.Play", "s", url)

    def add_stations():
        for url, station in ((bench.station_a, "A"), (bench.station_b, "B")):
            bench.call(GOODVIBES, GOODVIBES_PATH, f"{GOODVIBES}.Stations.Add", "ssss", url, station, "last", "")
    return run_bus_player(args, bench, index, "goodvibes", ["goodvibes"], GOODVIBES, play,
                          lambda: bench.call(GOODVIBES, GOODVIBES_PATH, f"{GOODVIBES}.Player.Stop"),
                          lambda: play(bench.station_a), prepare=add_stations,
                          remote=["goodvibes-client", "play", bench.station_b],
                          mpris="org.mpris.MediaPlayer2.Goodvibes")


def run_strawberry(args, bench, index):
    """strawberry (Qt Widgets, GStreamer), driven through its MPRIS: a station
    is opened with OpenUri, as a desktop's radio applet would."""
    player = "org.mpris.MediaPlayer2.Player"

    def play(url):
        return lambda: bench.call(STRAWBERRY, MPRIS_PATH, f"{player}.OpenUri", "s", url)
    return run_bus_player(args, bench, index, "strawberry", ["strawberry"], STRAWBERRY, play,
                          lambda: bench.call(STRAWBERRY, MPRIS_PATH, f"{player}.Stop"),
                          lambda: lambda: bench.call(STRAWBERRY, MPRIS_PATH, f"{player}.Play"),
                          remote=["strawberry", "--play"], mpris=STRAWBERRY)


# --- in-process and file benchmarks -------------------------------------------------------

def app_tunein(build, x, radio, tmp, runs, mode):
    env = Home(Path(tmp) / f"tunein-{mode}").env(x.env)
    procs = x.procs
    proc = procs.spawn([str(build / "bench" / "tunein_bench"), "--mode", mode, "--runs", str(runs),
                        "--url", radio.url("/live.mp3")], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    out, _ = proc.communicate(timeout=300)
    procs.stop(proc)
    times = [float(m) for m in re.findall(r"^tunein_ms ([\d.]+)$", out.decode(), re.M)]
    if len(times) != runs:
        raise RuntimeError(f"tunein_bench --mode {mode} gave {len(times)} of {runs} runs")
    return times


def click_trace(build, bench, tmp, runs):
    """The steps of a click on a favorite, in-process (tunein_bench --mode
    click): per kind ("first", "change") and step, the samples in ms."""
    env = Home(Path(tmp) / "click-trace").env(bench.x.env)
    env.update(bench.sound.env)
    proc = bench.x.procs.spawn([str(build / "bench" / "tunein_bench"), "--mode", "click",
                                "--runs", str(runs), "--url", bench.station_a, "--url-b", bench.station_b],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL)
    out, _ = proc.communicate(timeout=300)
    bench.x.procs.stop(proc)
    steps = {}
    for line in out.decode().splitlines():
        fields = line.split()
        if len(fields) != 10 or fields[0] != "click_trace_ms":
            continue
        kind = steps.setdefault(fields[1], {})
        for name, value in zip(fields[2::2], fields[3::2]):
            kind.setdefault(name, []).append(float(value))
    if sum(len(k.get("position", [])) for k in steps.values()) != 2 * runs:
        raise RuntimeError(f"tunein_bench --mode click gave {steps} for {runs} runs")
    return steps


# --- the favorites file -------------------------------------------------------------------

def favorites_figures(build, runs):
    exe = build / "bench" / "favorites_bench"
    if not exe.exists():
        return {}
    result = subprocess.run([str(exe), f"--benchmark_repetitions={runs}",
                             "--benchmark_report_aggregates_only=true", "--benchmark_format=json",
                             "--benchmark_filter=BM_(Append|Delxm)/"],
                            capture_output=True, check=True, timeout=1800)
    data = json.loads(result.stdout)
    figures = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
            figures[b["run_name"]] = b["real_time"] * scale
    return figures


# --- the table ------------------------------------------------------------------------------

def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def spread(values):
    """"median (min–max)" of a measure."""
    values = [v for v in values if v is not None]
    if not values:
        return float("nan"), ""
    digits = 2 if max(values) < 10 else 0
    return statistics.median(values), (f"{min(values):.{digits}f}–{max(values):.{digits}f}"
                                       if len(values) > 1 else "")


def fmt(value, unit):
    if value is None or value != value:  # none, or not measured (NaN)
        return ""
    if unit == "ms" and value < 1:
        return f"{value * 1000:.0f} µs"
    if unit == "ms":
        return f"{value:.0f} ms"
    if unit == "%":
        return f"{value:.2f} %"
    return f"{value:.1f} {unit}" if unit else f"{value:.2f}"


def cell(values, unit):
    m, r = spread(values)
    text = fmt(m, unit)
    return f"{text} ({r})" if text and r else text


def table(rows):
    head = ["measure (median, min–max)", "Tonebird", "goodvibes", "mpv", "strawberry", "ratio", "goal", "met"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    return "\n".join(lines)


def network_note():
    try:
        out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True,
                             timeout=10).stdout
        links = sorted(line.split(":")[1].strip().split("@")[0] for line in out.splitlines())
    except (OSError, IndexError, subprocess.SubprocessError):
        links = []
    if links == ["lo"]:
        return "network: loopback only (a network namespace of its own)"
    return "network: the machine's, not a namespace of its own (" + ", ".join(links) + ")"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=60)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--skip-favorites", action="store_true")
    parser.add_argument("--station-host", default="127.0.0.1",
                        help="the name the stations' addresses use for the test radio (say, localhost)")
    parser.add_argument("--inprocess-tunein", type=int, default=0, metavar="N",
                        help="also N in-process tune-ins (tunein_bench: the program, a bare libmpv)")
    parser.add_argument("--click-trace", type=int, default=0, metavar="N",
                        help="also trace N clicks on a favorite in-process, step by step")
    parser.add_argument("--only-program", action="store_true",
                        help="measure the program alone (no peers, no favorites)")
    parser.add_argument("--players", default="program,goodvibes,mpv,strawberry",
                        help="which players to measure (comma-separated)")
    parser.add_argument("--mpv-ao", default="pulse",
                        help="mpv's audio outputs (default: pulse, the sound server's own)")
    parser.add_argument("--best-of", action="store_true",
                        help="after-stop plays: the best of a round's two, not their median")
    parser.add_argument("--maps", type=int, default=0, metavar="N",
                        help="print the N biggest mappings of each process, hidden (first round)")
    parser.add_argument("--binary", type=Path, help="the program (default: BUILD/tonebird)")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for the program (to try a change)")
    parser.add_argument("--out", type=Path)
    args = parser.parse_args()
    args.build = args.build.resolve()
    args.env = dict(e.split("=", 1) for e in args.env)
    args.binary = (args.binary or args.build / "tonebird").resolve()
    args.catalogue = catalogue_title(args.build / "site")

    procs = Procs(grace=3)
    tmp = tempfile.mkdtemp(prefix="tonebird-bench-")
    load_before = os.getloadavg()
    foreign_before = foreign_processes()
    prog, gv, mp, sb = [], [], [], []
    tune_app = tune_lib = []
    clicks = {}
    try:
        bench = Bench(procs, tmp)
        if args.station_host != "127.0.0.1":
            bench.station_a = bench.station_a.replace("127.0.0.1", args.station_host, 1)
            bench.station_b = bench.station_b.replace("127.0.0.1", args.station_host, 1)
        players = ["program"] if args.only_program else args.players.split(",")
        for i in range(args.runs):
            for name, runner, runs in (("program", run_program, prog), ("goodvibes", run_goodvibes, gv),
                                       ("mpv", run_mpv, mp), ("strawberry", run_strawberry, sb)):
                if name in players:
                    log(f"round {i + 1}/{args.runs}: {name}")
                    runs.append(runner(args, bench, i))
        if args.inprocess_tunein:
            tune_app = app_tunein(args.build, bench.x, bench.radio, tmp, args.inprocess_tunein, "app")
            tune_lib = app_tunein(args.build, bench.x, bench.radio, tmp, args.inprocess_tunein, "libmpv")
        if args.click_trace:
            clicks = click_trace(args.build, bench, tmp, args.click_trace)
        fav = {} if args.skip_favorites or "program" not in players else favorites_figures(args.build, args.runs)
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    load_after = os.getloadavg()
    foreign_after = foreign_processes()

    def vals(runs, key):
        return [r.get(key) for r in runs]

    def ratio(a, b):
        return a / b if a == a and b == b and b else float("nan")

    def row(label, key, unit, goal="", ref=None, limit=None, absolute=None, peer_key=None, mpv_key=None):
        """peer_key: the peers' measure to compare with, when not `key`;
        mpv_key: mpv's, when not that (a path mpv has no way of its own)."""
        t = med(vals(prog, key))
        g, b = (med(vals(r, peer_key or key)) for r in (gv, sb))
        m = med(vals(mp, mpv_key or peer_key or key))
        refv = {"goodvibes": g, "mpv": m, "strawberry": b}.get(ref, float("nan"))
        r = ratio(t, refv)
        met = ""
        if limit is not None and r == r:
            met = "yes" if r <= limit else "NO"
        if absolute is not None and t == t:
            met = "yes" if t <= absolute else "NO"
        return [label, cell(vals(prog, key), unit), cell(vals(gv, peer_key or key), unit),
                cell(vals(mp, mpv_key or peer_key or key), unit), cell(vals(sb, peer_key or key), unit),
                fmt(r, "") + (f" × {ref}" if r == r else ""), goal, met]

    cs = f"{args.cpu_seconds:.0f} s"
    rows = [
        row("PSS of the tree, idle, window shown (MiB)", "pss_idle", "", ),
        row("PSS of the tree, playing, catalogue shown (MiB)", "pss_playing", "", "≤ 160 MiB (long goal)",
            absolute=160),
        row("PSS of the tree, hidden to the tray, playing (MiB)", "pss_hidden", "", "≤ 110 MiB",
            absolute=110),
        row("PSS hidden and playing, against mpv playing", "pss_hidden", "", "≤ 1.25 × mpv", ref="mpv",
            limit=1.25, peer_key="pss_playing"),
        row("PSS playing, catalogue shown, against strawberry", "pss_playing", "", "", ref="strawberry"),
        row(f"CPU of the tree, playing, window shown, {cs} (% of a core)", "cpu_playing", "%",
            "≤ 1.0 × mpv", ref="mpv", limit=1.0),
        row(f"CPU of the tree, playing, hidden to the tray, {cs} (peers: playing)", "cpu_hidden", "%",
            "≤ 0.9 × mpv", ref="mpv", limit=0.9, peer_key="cpu_playing"),
        row(f"CPU of the sound server meanwhile, {cs}", "server_cpu_playing", "%"),
        row(f"CPU idle, catalogue shown, {args.idle_seconds:.0f} s", "cpu_idle", "%"),
        row("start → first window mapped", "start_window_ms", "ms", "≤ 1.0 × goodvibes",
            ref="goodvibes", limit=1.0),
        row("start → catalogue loaded (caption = its title)", "start_catalogue_ms", "ms", "≤ 1.0 s",
            absolute=1000),
        row("page shown by the ticker → catalogue on screen", "reveal_paint_ms", "ms", "≤ 100 ms",
            absolute=100),
    ]
    # Every way to sound, by name (peers: their nearest way; mpv: its IPC,
    # or `mpv ADDRESS` from a shell for a remote command).
    sound_goal = "≤ 1.5 × mpv"
    rows += [
        row("first sound: page click, first play (peers: their play command)", "sound_first_ms", "ms",
            sound_goal, ref="mpv", limit=1.5),
        row("first sound: page click after the page's stop link, 2 s (mpv: stop, 2 s, loadfile)",
            "sound_after_page_stop_ms", "ms", sound_goal, ref="mpv", limit=1.5),
        row("first sound: station change, page click (peers: play the other station)", "sound_change_ms", "ms",
            sound_goal, ref="mpv", limit=1.5),
        row("first sound: MPRIS Play after a stop (mpv: loadfile after a stop)", "sound_after_stop_ms", "ms",
            sound_goal, ref="mpv", limit=1.5),
        row("first sound: the tray, middle click after its stop, 2 s (mpv: stop, 2 s, loadfile)",
            "sound_tray_ms", "ms", sound_goal, ref="mpv", limit=1.5, mpv_key="sound_after_page_stop_ms"),
        row("first sound: remote command after a stop, 2 s, from spawn (`tonebird ADDRESS`; mpv: `mpv ADDRESS`; "
            "goodvibes-client play; strawberry --play)", "sound_remote_ms", "ms", sound_goal, ref="mpv", limit=1.5),
        row("first sound: media key play/pause after its stop, 2 s (MPRIS PlayPause; mpv: stop, 2 s, loadfile)",
            "sound_media_play_ms", "ms", sound_goal, ref="mpv", limit=1.5, mpv_key="sound_after_page_stop_ms"),
        row("first sound: media key next, playing (MPRIS Next; mpv: loadfile of the other station)",
            "sound_media_next_ms", "ms", sound_goal, ref="mpv", limit=1.5, mpv_key="sound_change_ms"),
    ]
    rows = [r for r in rows if any(r[1:5])]
    if tune_app:
        rows.append(["tune-in in-process (play → position > 0; program / bare libmpv, null output)",
                     fmt(med(tune_app), "ms"), "", fmt(med(tune_lib), "ms"), "", "", "", ""])
    for name, label in (("BM_Append", "favorites append"), ("BM_Delxm", "favorites delxm")):
        for n in (10, 1000, 10000, 134000):
            key = f"{name}/{n}"
            if key in fav:
                what = f"{n:,} entries" if n != 134000 else "134,000 entries (50 MiB)"
                rows.append([f"{label}, {what}", fmt(fav[key], "ms"), "", "", "", "", "", ""])

    commit = subprocess.run(["git", "-C", str(HERE.parent), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", str(HERE.parent), "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    text = [table(rows), ""]
    text.append(f"Commit {commit}{' with uncommitted changes' if dirty else ''}; {args.runs} interleaved "
                f"rounds; {network_note()}. Load average before/after: {load_before[0]:.2f} / "
                f"{load_after[0]:.2f}; other Qt WebEngine/libmpv processes on the machine "
                f"before/after: {foreign_before} / {foreign_after}.")
    text.append("PSS as measured (no correction for other programs): program idle {:.1f}, playing {:.1f}, "
                "hidden {:.1f} (5 s after hiding: {:.1f}); goodvibes {:.1f}; mpv {:.1f}; strawberry {:.1f} MiB.".format(
                    med(vals(prog, "raw_pss_idle")), med(vals(prog, "raw_pss_playing")),
                    med(vals(prog, "raw_pss_hidden")), med(vals(prog, "pss_hidden_early")),
                    med(vals(gv, "raw_pss_playing")), med(vals(mp, "raw_pss_playing")),
                    med(vals(sb, "raw_pss_playing"))))
    text.append("Sound server CPU while hidden (program): " + fmt(med(vals(prog, "server_cpu_hidden")), "%"))
    for key, title in (("breakdown_playing", "playing, catalogue shown"), ("breakdown_hidden", "hidden")):
        parts = ", ".join(f"{kind} {mib:.1f}" for _, kind, mib in (prog[0].get(key, []) if prog else []))
        if parts:
            text.append(f"PSS by process, {title} (MiB, first round): {parts}")
    for name, runs in (("program", prog), ("goodvibes", gv), ("mpv", mp), ("strawberry", sb)):
        if runs:
            text.append(f"First sound samples (ms), {name}: first "
                        + " ".join(f"{r['sound_first_ms']:.0f}" for r in runs)
                        + "; after a stop " + " ".join(f"{t:.0f}" for r in runs for t in r["sound_after_stop_all"])
                        + "; after the page's stop " + " ".join(
                            f"{t:.0f}" for r in runs for t in r.get("sound_after_page_stop_all", []))
                        + "; change " + " ".join(f"{r['sound_change_ms']:.0f}" for r in runs)
                        + "".join(f"; {label} " + " ".join(f"{r[key]:.0f}" for r in runs if r.get(key) is not None)
                                  for key, label in (("sound_tray_ms", "tray"), ("sound_remote_ms", "remote"),
                                                     ("sound_media_play_ms", "play/pause key"),
                                                     ("sound_media_next_ms", "next key"))
                                  if any(r.get(key) is not None for r in runs)))
    for kind, steps in clicks.items():
        text.append(f"Click on a favorite, in-process, {kind} (ms after the click, median of "
                    f"{len(steps['position'])}): " + ", ".join(
                        f"{name} {med(values):.1f} ({min(values):.0f}–{max(values):.0f})"
                        for name, values in steps.items()))
    report = "\n".join(text)
    print(report)
    for key, title in (("maps_playing", "playing, catalogue shown"), ("maps_hidden", "hidden")):
        if prog and prog[0].get(key):
            print(f"\nBiggest mappings, {title}, first round (MiB of PSS as if alone, as in the table):\n" + prog[0][key])
    if args.out:
        args.out.write_text(report + "\n")


if __name__ == "__main__":
    main()
