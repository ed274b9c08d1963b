#!/usr/bin/env python3
"""Memory of the player hidden to the tray and playing, beside a bare mpv
playing the same station through the same sound server.

    hidden_memory.py --build BUILD [--variant NAME=DIR[:ENV=VALUE...]] [--runs N]
                     [--settle S] [--late S] [--maps N] [--no-mpv]

Each round starts the program with the station's address (it plays at
start), waits until its window shows and the sink hears the station, hides
the window to the tray with its own button, waits `--settle` seconds (the
window process ends 3 s after the hide) and then reads the process tree:
PSS as if no other program of the kind ran (pss_tree.py --quiet), the player
process's smaps_rollup (anonymous and file-backed PSS), its threads and,
with --maps, its biggest mappings grouped by library. mpv runs as bench.py
runs it (`mpv --no-video --idle=yes --ao=pulse`, a `loadfile` over its IPC)
and is read the same way after the same wait. Rounds interleave the
variants and mpv, so they share one machine state.

A variant is a folder holding a build's `tonebird`, `tonebird-window` and
`site` (a build folder, or a copy of one kept before a change), with
environment for the program after a colon: `--variant before=/tmp/base
--variant after=build`. --late S reads the PSS once more S seconds later:
what playing brings back after a trim. The CPU and the minor page faults of
the player are counted from the hide to the last reading.

Run as root (pagemap), like bench.py; every process is started here and
ended by its PID.
"""

import argparse
import array
import collections
import os
import re
import shutil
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
from bench import Bench, MpvIpc, click_in_main, foreign_processes, log  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.layout import MAIN_SIZE, MIN_BUTTON  # noqa: E402
from tonebird_testing.procs import Procs, proc_stat  # noqa: E402
from tonebird_testing.program import Program  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from xwatch import XWatch  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
ROLLUP_KEYS = ("Rss", "Pss", "Pss_Anon", "Pss_File", "Anonymous", "Private_Dirty")


def rollup(pid):
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ROLLUP_KEYS:
                    out[key] = int(rest.split()[0]) / 1024
    except OSError:
        pass
    return out


def threads(pid):
    try:
        names = [Path(f"/proc/{pid}/task/{t}/comm").read_text().strip()
                 for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return 0, ""
    counts = {}
    for n in names:
        counts[n] = counts.get(n, 0) + 1
    return len(names), ", ".join(f"{n}×{c}" if c > 1 else n for n, c in sorted(counts.items()))


def group(name):
    """A mapping's name without its version: libQt6Core.so.6.4.2 -> libQt6Core."""
    if name.startswith("["):
        return name
    return re.sub(r"(\.so)?(\.[0-9]+)*$", "", re.sub(r"\.so\..*$", "", name))


FILE_PAGE = 1 << 61


def by_library(pid, top):
    """The quiet PSS of `pid` (as pss_tree.tree_quiet_by_mapping charges it)
    by library, each split into pages of the file (code, read-only data) and
    the process's own (written: relocated data, heap, stacks)."""
    pages = []  # (group, file page?, frame)
    try:
        with open(f"/proc/{pid}/pagemap", "rb") as f:
            for start, end, name in pss_tree._named_ranges(pid):
                f.seek(start // pss_tree.PAGE * 8)
                entries = array.array("Q")
                entries.frombytes(f.read((end - start) // pss_tree.PAGE * 8))
                g = group(name)
                pages += [(g, bool(e & FILE_PAGE), e & pss_tree.PFN_MASK) for e in entries
                          if e & pss_tree.PRESENT and e & pss_tree.PFN_MASK]
    except OSError:
        return [], 0.0
    mine = collections.Counter(frame for _, _, frame in pages)
    others = collections.Counter()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != pid and pss_tree.maps_library(int(entry), pss_tree.STACK):
            others.update(fr for fr in pss_tree.frames(int(entry)).elements() if fr in mine)
    sums = collections.defaultdict(lambda: [0.0, 0.0])
    with open("/proc/kpagecount", "rb") as counts:
        total = {}
        for frame in mine:
            counts.seek(frame * 8)
            total[frame] = int.from_bytes(counts.read(8), "little")
        for g, file_page, frame in pages:
            share = 1 / max(mine[frame], total[frame] - others[frame])
            sums[g][0 if file_page else 1] += share * pss_tree.PAGE / 2**20
    ranked = sorted(sums.items(), key=lambda kv: -sum(kv[1]))
    kinds = collections.defaultdict(lambda: [0.0, 0.0])
    for g, (f, a) in ranked:
        kinds[kind_of(g)][0] += f
        kinds[kind_of(g)][1] += a
    return ranked[:top], dict(kinds)


# What a mapping serves, for the summary.
KINDS = (("the heap", ("[heap]",)), ("other memory of its own (stacks, arenas, big blocks)", ("[",)),
         ("Qt", ("libQt6", "libqxcb", "libqsqlite", "libqjpeg", "libqgif", "libqico", "libqsvg",
                 "libqnetworkmanager", "libcompose", "qtbase_")), ("the program", ("tonebird", "mpv")),
         ("SQLite", ("libsqlite",)), ("ICU", ("libicu",)),
         ("libmpv and FFmpeg", ("libmpv", "libav", "libsw", "libpostproc")))


def kind_of(name):
    for kind, prefixes in KINDS:
        if name.startswith(prefixes):
            return kind
    return "other libraries (what libmpv, FFmpeg and Qt pull in; libc, libstdc++)"


def cpu_and_faults(pid):
    """(CPU seconds, minor faults) of `pid` so far."""
    fields = proc_stat(pid)
    return (int(fields[11]) + int(fields[12])) / CLK_TCK, int(fields[7])


def measure(pid, top):
    tree = pss_tree.tree(pid)
    out = {"pss": pss_tree.tree_pss_quiet_mib(pid), "raw_pss": pss_tree.tree_pss_mib(pid),
           "processes": len(tree), "rollup": rollup(pid)}
    out["threads"], out["thread_names"] = threads(pid)
    if top:
        out["libraries"], out["kinds"] = by_library(pid, top)
    return out


def hear_station(bench, what, timeout=30):
    ear = bench.listen()  # opened before the play: it begins by waiting for silence
    wait_for(lambda: not ear.silent_now(0.3), timeout, interval=0.1, what=what)


def run_variant(args, bench, name, folder, env, index):
    home = Home(bench.tmp / f"{name}-{index}")
    watch = XWatch(bench.x.display)
    bench.listen()
    program = Program(bench.x, home, folder / "tonebird", home.root / "program.log",
                      extra_env={**bench.bus.env, **bench.sound.env, **env}, args=[bench.station_a])
    try:
        watch.wait(lambda: watch.mapped_window(MAIN_SIZE), 60, "the main window")
        hear_station(bench, f"{name}: the station")
        watch.pump(2)
        click_in_main(bench.x, MIN_BUTTON)
        watch.wait(lambda: not watch.mapped_window(MAIN_SIZE), 30, "the window to hide")
        cpu0, faults0, t0 = *cpu_and_faults(program.pid), time.monotonic()
        watch.pump(args.settle)
        wait_for(lambda: len(pss_tree.tree(program.pid)) == 1, 20, what=f"{name}: the window process to end")
        if bench.listen().silent_now(1.0):
            raise RuntimeError(f"{name}: silent while hidden")
        out = measure(program.pid, args.maps if index == 0 else 0)
        if args.late:
            watch.pump(args.late)
            out["pss_late"] = pss_tree.tree_pss_quiet_mib(program.pid)
        cpu1, faults1 = cpu_and_faults(program.pid)
        out["cpu"] = 100 * (cpu1 - cpu0) / (time.monotonic() - t0)
        out["faults"] = faults1 - faults0
        if program.proc.poll() is not None:
            raise RuntimeError(f"{name}: the program ended")
        log(f"{name}: hidden PSS {out['pss']:.1f} MiB, {out['threads']} threads")
        return out
    finally:
        bench.deaf()
        watch.close()
        program.end_group()


def run_mpv(args, bench, index):
    folder = bench.tmp / f"mpv-{index}"
    folder.mkdir(parents=True, exist_ok=True)
    sock = folder / "mpv.sock"
    env = bench.env(dict(os.environ, HOME=str(folder), XDG_CONFIG_HOME=str(folder / "config")))
    env.pop("DISPLAY", None)
    proc = bench.procs.spawn(["mpv", "--no-video", "--idle=yes", "--ao=pulse", f"--input-ipc-server={sock}"],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        wait_for(sock.exists, 30, interval=0.02, what="mpv's IPC socket")
        ipc = MpvIpc(sock)
        bench.listen()
        ipc.send("loadfile", bench.station_a, "replace")
        hear_station(bench, "mpv: the station")
        time.sleep(2)
        cpu0, faults0, t0 = *cpu_and_faults(proc.pid), time.monotonic()
        time.sleep(args.settle)
        ipc.drain()
        out = measure(proc.pid, args.maps if index == 0 else 0)
        if args.late:
            time.sleep(args.late)
            out["pss_late"] = pss_tree.tree_pss_quiet_mib(proc.pid)
        cpu1, faults1 = cpu_and_faults(proc.pid)
        out["cpu"] = 100 * (cpu1 - cpu0) / (time.monotonic() - t0)
        out["faults"] = faults1 - faults0
        log(f"mpv: PSS {out['pss']:.1f} MiB, {out['threads']} threads")
        ipc.close()
        return out
    finally:
        bench.deaf()
        bench.procs.stop(proc)


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True, help="the build folder (the default variant)")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=DIR[:ENV=VALUE...]")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=20, help="seconds hidden before reading")
    parser.add_argument("--maps", type=int, default=0, metavar="N", help="N biggest libraries, first round")
    parser.add_argument("--late", type=float, default=0,
                        help="read the PSS again this many seconds later (what playing brings back)")
    parser.add_argument("--no-mpv", action="store_true")
    args = parser.parse_args()
    variants = []
    for spec in args.variant or [f"program={args.build}"]:
        name, _, rest = spec.partition("=")
        folder, *envs = rest.split(":")
        variants.append((name, Path(folder).resolve(), dict(e.split("=", 1) for e in envs)))

    procs = Procs(grace=3)
    tmp = tempfile.mkdtemp(prefix="tonebird-hidden-")
    load_before = os.getloadavg()
    foreign_before = foreign_processes()
    results = {name: [] for name, _, _ in variants}
    if not args.no_mpv:
        results["mpv"] = []
    try:
        bench = Bench(procs, tmp)
        for i in range(args.runs):
            for name, folder, env in variants:
                log(f"round {i + 1}/{args.runs}: {name}")
                results[name].append(run_variant(args, bench, name, folder, env, i))
            if not args.no_mpv:
                log(f"round {i + 1}/{args.runs}: mpv")
                results["mpv"].append(run_mpv(args, bench, i))
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    load_after = os.getloadavg()

    mpv = med([r["pss"] for r in results.get("mpv", [])])
    print("| player | PSS hidden, playing (MiB, median, min–max) | × mpv | later | Rss | CPU | minor faults | threads |")
    print("|---|---|---|---|---|---|---|---|")
    for name, runs in results.items():
        pss = [r["pss"] for r in runs]
        ro = [r["rollup"] for r in runs]
        print(f"| {name} | {med(pss):.1f} ({min(pss):.1f}–{max(pss):.1f}) | "
              f"{med(pss) / mpv:.2f} | {med([r.get('pss_late') for r in runs]):.1f} | "
              f"{med([r.get('Rss') for r in ro]):.1f} | {med([r['cpu'] for r in runs]):.2f} % | "
              f"{med([r['faults'] for r in runs]):.0f} | {med([r['threads'] for r in runs]):.0f} |")
    print(f"\n{args.runs} rounds, {args.settle:.0f} s after the hide (later: {args.late:.0f} s after that; "
          "CPU and minor faults over both); Rss as measured; load average before/after "
          f"{load_before[0]:.2f} / {load_after[0]:.2f}; other Qt WebEngine/libmpv processes on the "
          f"machine at the start: {foreign_before}.")
    print("Samples: " + "; ".join(f"{n} " + " ".join(f"{r['pss']:.1f}" for r in runs)
                                  for n, runs in results.items()))
    for name, runs in results.items():
        first = runs[0]
        print(f"\n{name}, first round: threads {first['thread_names']}")
        if first.get("libraries"):
            kinds = first["kinds"]
            file_mib = sum(f for f, _ in kinds.values())
            anon_mib = sum(a for _, a in kinds.values())
            print(f"  as if alone: {file_mib:.1f} MiB of file pages, {anon_mib:.1f} MiB of its own; by kind "
                  "(file + own): " + ", ".join(f"{k} {f:.1f}+{a:.1f}" for k, (f, a) in
                                               sorted(kinds.items(), key=lambda kv: -sum(kv[1]))))
            print("  by library (file + own):")
            print("  " + ", ".join(f"{lib} {f:.1f}+{a:.1f}" for lib, (f, a) in first["libraries"]))


if __name__ == "__main__":
    main()
