#!/usr/bin/env python3
"""Measures the program against a bare mpv on this machine and prints a table.

    bench.py --build BUILD_DIR [--runs N] [--cpu-seconds S] [--out FILE]

Everything runs on its own Xvfb (display picked by the server itself), with
trayer as the notification area and a test radio on 127.0.0.1
(tests/support/stream_server.py). Every process is started here and ended by
its PID (or the process group it leads); the helpers also end by themselves.

Figures are medians over the runs. CPU is the time of the whole process tree
(utime + stime from /proc/PID/stat over all descendants) as a share of one
core; memory is the PSS of the whole tree (pss_tree.py).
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
from tonebird_testing.favorites import STATION_AT  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.layout import MAIN_POS, MAIN_SIZE, MIN_BUTTON, MY_FAVORITES  # noqa: E402
from tonebird_testing.procs import Procs, proc_stat  # noqa: E402
from tonebird_testing.program import Program, catalogue_title  # noqa: E402
from tonebird_testing.radio import StreamServer  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from tonebird_testing.xserver import XServer  # noqa: E402
from xwatch import XWatch  # noqa: E402

FAVORITES_TITLE = "收藏测试页"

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


# --- the program ------------------------------------------------------------------------

def click_in_main(x, point):
    x.click(MAIN_POS[0] + point[0], MAIN_POS[1] + point[1])


def run_program(args, x, radio, tmp, index, cpu_seconds, idle_seconds):
    home = Home(Path(tmp) / f"program-{index}")
    home.write_favorites(FAVORITES_TITLE, "测试电台", radio.url("/live.mp3"))
    watch = XWatch(x.display)
    out = {}
    try:
        opened_before = radio.count("OPEN /live.mp3")
        t0 = time.monotonic()
        program = Program(x, home, args.binary, home.root / "program.log", extra_env=args.env)
        proc = program.proc
        first = watch.wait(lambda: watch.mapped_window(MAIN_SIZE), 60, "the main window")
        named = watch.wait(lambda: watch.named(args.catalogue), 60, "the catalogue")
        out["start_catalogue_ms"] = (named.named_at[args.catalogue] - t0) * 1000
        # The window on screen is the one that stays: a window that is made
        # again right after its first show is on screen only from its second map.
        window = watch.mapped_window(MAIN_SIZE) or first
        out["start_first_map_ms"] = (first.mapped_at - t0) * 1000
        out["start_window_ms"] = (window.mapped_at - t0) * 1000

        # The start-up ticker ends at 4.5 s; let the page settle.
        watch.pump(max(0.0, t0 + 8 - time.monotonic()))
        # Main windows the program put on screen during its start (a window
        # that is made again shows as a second one).
        out["main_windows"] = sum(1 for w in watch.windows.values()
                                  if w.mapped_at is not None and (w.width, w.height) == MAIN_SIZE)
        out["pss_idle"], out["raw_pss_idle"] = memory(proc.pid)
        used, wall = tree_cpu(proc.pid, idle_seconds)
        out["cpu_idle"] = 100 * used / wall

        click_in_main(x, MY_FAVORITES)
        watch.wait(lambda: watch.named(FAVORITES_TITLE), 60, "the favorites page")
        watch.pump(0.5)
        click_in_main(x, STATION_AT)
        wait_for(lambda: radio.count("OPEN /live.mp3") > opened_before, 30, interval=0.02,
                 what="the stream to open")
        time.sleep(3)
        used, wall = tree_cpu(proc.pid, cpu_seconds)
        out["cpu_playing"] = 100 * used / wall
        out["pss_playing"], out["raw_pss_playing"] = memory(proc.pid)
        if index == 0:
            out["breakdown_playing"] = breakdown(proc.pid)

        click_in_main(x, MIN_BUTTON)
        watch.wait(lambda: not watch.mapped_window(MAIN_SIZE), 30, "the window to hide")
        watch.pump(3)  # the page's renderer is dropped and the heap trimmed
        used, wall = tree_cpu(proc.pid, cpu_seconds)
        out["cpu_hidden"] = 100 * used / wall
        out["pss_hidden"], out["raw_pss_hidden"] = memory(proc.pid)
        if index == 0:
            out["breakdown_hidden"] = breakdown(proc.pid)
        if proc.poll() is not None:
            raise RuntimeError("the program ended during the run")
        program.end_group()
    finally:
        watch.close()
    return out


def memory(pid):
    """The tree's PSS as if no other program of its kind ran, and as measured."""
    return pss_tree.tree_pss_quiet_mib(pid), pss_tree.tree_pss_mib(pid)


def process_kind(pid):
    try:
        cmd = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return "?"
    return next((a.decode()[7:] for a in cmd if a.startswith(b"--type=")), "browser")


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


# --- the peer ---------------------------------------------------------------------------

def run_mpv(procs, radio, tmp, index, cpu_seconds):
    home = Path(tmp) / f"mpv-{index}"
    home.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, HOME=str(home))
    opened_before = radio.count("OPEN /live.mp3")
    proc = procs.spawn(["mpv", "--no-video", "--ao=null", radio.url("/live.mp3")], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: radio.count("OPEN /live.mp3") > opened_before, 30, interval=0.02,
             what="mpv to open the stream")
    time.sleep(3)
    used, wall = tree_cpu(proc.pid, cpu_seconds)
    out = {"cpu_playing": 100 * used / wall}
    out["pss_playing"], out["raw_pss_playing"] = memory(proc.pid)
    procs.stop(proc)
    return out


def mpv_tunein(procs, radio, tmp, runs):
    """From a loadfile command sent over mpv's JSON IPC to the first time-pos
    above zero, as reported by observe_property."""
    sock_path = Path(tmp) / "mpv.sock"
    env = dict(os.environ, HOME=str(tmp))
    proc = procs.spawn(["mpv", "--no-video", "--ao=null", "--idle=yes",
                        f"--input-ipc-server={sock_path}"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(sock_path.exists, 30, interval=0.02, what="mpv's IPC socket")
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(str(sock_path))
    f = s.makefile("rwb", buffering=0)

    def send(*command):
        f.write(json.dumps({"command": list(command)}).encode() + b"\n")

    def events(until):
        while time.monotonic() < until:
            ready, _, _ = select.select([s], [], [], until - time.monotonic())
            if ready:
                line = f.readline()
                if not line:
                    return
                yield time.monotonic(), json.loads(line)

    send("observe_property", 1, "time-pos")
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        send("loadfile", radio.url("/live.mp3"), "replace")
        for when, ev in events(t0 + 30):
            if ev.get("event") == "property-change" and ev.get("name") == "time-pos" \
                    and isinstance(ev.get("data"), (int, float)) and ev["data"] > 0:
                times.append((when - t0) * 1000)
                break
        else:
            raise RuntimeError("mpv gave no position within 30 s")
        send("stop")
        for _ in events(time.monotonic() + 1.0):
            pass
    s.close()
    procs.stop(proc)
    return times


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
    return statistics.median(values) if values else float("nan")


def fmt(value, unit):
    if value is None or value != value:  # none, or not measured (NaN)
        return ""
    if unit == "ms" and value < 1:
        return f"{value * 1000:.0f} µs"
    return f"{value:.1f} {unit}" if unit else f"{value:.2f}"


def verdict(ok, *values):
    if any(v != v for v in values):
        return ""
    return "yes" if ok else "NO"


def table(rows):
    head = ["measure", "Tonebird", "bare mpv", "ratio", "target", "met"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu-seconds", type=float, default=60)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--tunein-runs", type=int, default=9)
    parser.add_argument("--skip-favorites", action="store_true")
    parser.add_argument("--only-program", action="store_true",
                        help="measure the program alone (no tune-in, no mpv, no favorites)")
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
    try:
        x = XServer(procs)
        x.start_tray_host()
        radio = StreamServer(procs, lifetime=7200)
        log(f"display {x.display}, radio on port {radio.port}")

        tune_app = tune_lib = tune_libp = tune_mpv = []
        if not args.only_program:
            log("tune-in: program")
            tune_app = app_tunein(args.build, x, radio, tmp, args.tunein_runs, "app")
            log("tune-in: bare libmpv")
            tune_lib = app_tunein(args.build, x, radio, tmp, args.tunein_runs, "libmpv")
            log("tune-in: bare libmpv, the player's options")
            tune_libp = app_tunein(args.build, x, radio, tmp, args.tunein_runs,
                                   "libmpv-product")
            log("tune-in: mpv")
            tune_mpv = mpv_tunein(procs, radio, tmp, args.tunein_runs)

        prog, peer = [], []
        for i in range(args.runs):
            log(f"run {i + 1}/{args.runs}: program")
            prog.append(run_program(args, x, radio, tmp, i, args.cpu_seconds, args.idle_seconds))
            if not args.only_program:
                log(f"run {i + 1}/{args.runs}: mpv")
                peer.append(run_mpv(procs, radio, tmp, i, args.cpu_seconds))

        fav = {} if args.skip_favorites or args.only_program else favorites_figures(args.build, args.runs)
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    load_after = os.getloadavg()
    foreign_after = foreign_processes()

    def p(key):
        return med([r[key] for r in prog])

    def q(key):
        return med([r[key] for r in peer])

    rows = []
    ta, tm = med(tune_app), med(tune_mpv)
    rows.append(["tune-in (play command → position > 0)", fmt(ta, "ms"), fmt(tm, "ms"),
                 fmt(ta / tm, ""), "≤ 1.2 × mpv", verdict(ta <= 1.2 * tm, ta, tm)])
    rows.append(["tune-in, bare libmpv in-process (null output / the player's options)",
                 f"{fmt(med(tune_libp), 'ms')} (player's options)", f"{fmt(med(tune_lib), 'ms')} (null output)",
                 "", "", ""])
    cp, cm = p("cpu_playing"), q("cpu_playing")
    rows.append([f"CPU playing, {args.cpu_seconds:.0f} s, whole tree (% of a core)", fmt(cp, "%"),
                 fmt(cm, "%"), fmt(cp / cm, ""), "≤ 1.5 × mpv", verdict(cp <= 1.5 * cm, cp, cm)])
    ch = p("cpu_hidden")
    rows.append([f"CPU playing, hidden to the tray, {args.cpu_seconds:.0f} s", fmt(ch, "%"), fmt(cm, "%"),
                 fmt(ch / cm, ""), "≤ 1.5 × mpv", verdict(ch <= 1.5 * cm, ch, cm)])
    rows.append([f"CPU idle (catalogue shown, nothing playing), {args.idle_seconds:.0f} s",
                 fmt(p("cpu_idle"), "%"), "", "", "", ""])
    rows.append(["PSS idle, whole tree", fmt(p("pss_idle"), "MiB"), "", "", "", ""])
    pp = p("pss_playing")
    rows.append(["PSS playing, whole tree", fmt(pp, "MiB"), fmt(q("pss_playing"), "MiB"),
                 fmt(pp / q("pss_playing"), ""), "≤ 250 MiB", "yes" if pp <= 250 else "NO"])
    ph = p("pss_hidden")
    saved = med([r["pss_playing"] - r["pss_hidden"] for r in prog])
    rows.append(["PSS playing, hidden to the tray", fmt(ph, "MiB"), "", "",
                 "≥ 50 MiB below shown", f"{'yes' if saved >= 50 else 'NO'} ({saved:.1f} MiB less)"])
    sw = p("start_window_ms")
    rows.append(["start → window on screen (the window that stays)", fmt(sw, "ms"), "", "", "≤ 300 ms",
                 "yes" if sw <= 300 else "NO"])
    rows.append(["start → first map of a main window", fmt(p("start_first_map_ms"), "ms"), "", "", "", ""])
    rows.append(["main windows mapped during start (1 = no re-creation)", f"{p('main_windows'):.0f}",
                 "", "", "1", "yes" if p("main_windows") == 1 else "NO"])
    rows.append(["start → catalogue loaded (caption = its title)", fmt(p("start_catalogue_ms"), "ms"),
                 "", "", "", ""])
    for name, label in (("BM_Append", "favorites append"), ("BM_Delxm", "favorites delxm")):
        for n in (10, 1000, 10000, 134000):
            key = f"{name}/{n}"
            if key in fav:
                target, met = "", ""
                if name == "BM_Delxm" and n == 10000:
                    target, met = "≤ 50 ms", "yes" if fav[key] <= 50 else "NO"
                what = f"{n:,} entries" if n != 134000 else "134,000 entries (50 MiB)"
                rows.append([f"{label}, {what}", fmt(fav[key], "ms"), "", "", target, met])

    text = [table(rows), ""]
    text.append(f"Medians of {args.runs} runs ({args.tunein_runs} for tune-in). "
                f"Load average before/after: {load_before[0]:.2f} / {load_after[0]:.2f}; "
                f"other Qt WebEngine/libmpv processes on the machine before/after: "
                f"{foreign_before} / {foreign_after}.")
    text.append("PSS: whole tree, as if no other Qt WebEngine or libmpv program ran (pss_tree.py --quiet); "
                "as measured: idle {:.1f}, playing {:.1f}, hidden {:.1f}, mpv {:.1f} MiB.".format(
                    p("raw_pss_idle"), p("raw_pss_playing"), p("raw_pss_hidden"), q("raw_pss_playing")))
    for key, title in (("breakdown_playing", "playing"), ("breakdown_hidden", "hidden")):
        rows = prog[0].get(key, [])
        parts = ", ".join(f"{kind} {mib:.1f}" for _, kind, mib in rows)
        text.append(f"PSS by process, {title} (MiB, first run): {parts}")
    text.append("Tune-in samples (ms): program " + " ".join(f"{t:.0f}" for t in tune_app)
                + "; mpv " + " ".join(f"{t:.0f}" for t in tune_mpv))
    report = "\n".join(text)
    print(report)
    if args.out:
        args.out.write_text(report + "\n")


if __name__ == "__main__":
    main()
