#!/usr/bin/env python3
"""The start alone, quick: the program and goodvibes started in turn, N
rounds each, on the benchmark's own display and bus (bench.py's set-up).

    startup.py --build BUILD [--runs N] [--players program,goodvibes] [--env NAME=VALUE]
        [--binary NAME=PATH ...]

--binary NAME=PATH (repeatable) measures other builds of the program beside
it, each as a player of its own in every round (say, the commit before a
change).

Per round: spawn → the first window mapped (program: the 500 × 550 main
window; goodvibes: its first window of 150 × 150 or more); for the program
also spawn → its caption is the catalogue's title, spawn → the window
process reveals the page (its log), and reveal → the catalogue painted on
screen (pagepaint.py: rows of the well read from the X server until they
show what they show once the page settled). Prints each sample and the
medians, with the load average before and after."""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import bench as B  # noqa: E402
import pagepaint  # noqa: E402


def program_round(args, bench, index, binary):
    x = bench.x
    home = B.Home(bench.tmp / f"program-{index}-{binary.parent.name}-{time.monotonic_ns()}")
    watch = B.XWatch(x.display)
    out = {}
    try:
        log_path = home.root / "program.log"
        t0 = time.monotonic()
        program = B.Program(x, home, binary, log_path,
                            extra_env={**bench.bus.env, **bench.sound.env, **pagepaint.PAINT_ENV, **args.env})
        first = watch.wait(lambda: watch.mapped_window(B.MAIN_SIZE), 60, "the main window")
        out["map"] = (first.mapped_at - t0) * 1000
        well = pagepaint.WellWatch(watch, (B.MAIN_POS[0] + B.WELL.x, B.MAIN_POS[1] + B.WELL.y,
                                           B.WELL.w, B.WELL.h))
        well.sample_until(t0 + 4.0)
        named = watch.wait(lambda: watch.named(args.catalogue), 60, "the catalogue")
        out["caption"] = (named.named_at[args.catalogue] - t0) * 1000
        watch.pump(max(0.0, t0 + 6 - time.monotonic()))
        painted = well.settled_at()
        shown = pagepaint.shown_at(program.output())
        out["reveal"] = (shown - t0) * 1000 if shown else None
        out["painted"] = (painted - t0) * 1000 if painted else None
        out["reveal_to_paint"] = (painted - shown) * 1000 if painted and shown else None
        program.end_group()
    finally:
        watch.close()
    return out


def goodvibes_round(args, bench, index):
    home = B.Home(bench.tmp / f"goodvibes-{index}")
    env = bench.env(home.env(bench.x.env))
    env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
    env.pop("QT_QPA_PLATFORM", None)
    watch = B.XWatch(bench.x.display)
    try:
        t0 = time.monotonic()
        proc = bench.procs.spawn(["goodvibes"], env=env, group=True, stdin=B.subprocess.DEVNULL,
                                 stdout=B.subprocess.DEVNULL, stderr=B.subprocess.DEVNULL)
        first = watch.wait(lambda: watch.first_mapped((150, 150)), 60, "goodvibes' window")
        out = {"map": (first.mapped_at - t0) * 1000}
        watch.pump(2)
        bench.procs.stop(proc)
    finally:
        watch.close()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--players", default="program,goodvibes")
    parser.add_argument("--binary", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()
    args.build = args.build.resolve()
    args.env = dict(e.split("=", 1) for e in args.env)
    binaries = {"program": (args.build / "tonebird").resolve()}
    for b in args.binary:
        name, _, path = b.partition("=")
        binaries[name] = Path(path).resolve()
    args.catalogue = B.catalogue_title(args.build / "site")
    players = []
    for p in args.players.split(","):
        players += [n for n in binaries] if p == "program" else [p]

    procs = B.Procs(grace=3)
    tmp = tempfile.mkdtemp(prefix="tonebird-startup-")
    load_before = os.getloadavg()
    results = {p: [] for p in players}
    try:
        bench = B.Bench(procs, tmp)
        for i in range(args.runs):
            for name in players:
                r = (program_round(args, bench, i, binaries[name]) if name in binaries
                     else goodvibes_round(args, bench, i))
                B.log(f"round {i + 1} {name}: " + ", ".join(
                    f"{k} {v:.0f}" for k, v in r.items() if v is not None))
                results[name].append(r)
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    load_after = os.getloadavg()
    for name, runs in results.items():
        for key in runs[0] if runs else []:
            values = [r[key] for r in runs if r.get(key) is not None]
            if values:
                print(f"{name} {key}: median {statistics.median(values):.0f} ms "
                      f"({min(values):.0f}–{max(values):.0f}), samples " + " ".join(f"{v:.0f}" for v in values))
    if results.get("goodvibes"):
        g = statistics.median(r["map"] for r in results["goodvibes"])
        for name in binaries:
            if results.get(name):
                p = statistics.median(r["map"] for r in results[name])
                print(f"map ratio {name} / goodvibes: {p / g:.2f}")
    print(f"load average before/after: {load_before[0]:.2f} / {load_after[0]:.2f}")


if __name__ == "__main__":
    main()
