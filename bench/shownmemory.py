#!/usr/bin/env python3
"""Memory with the window shown, one setting against another: the program
started in turn with each variant's environment (rounds interleaved), the
catalogue shown and a station of the test radio playing (given at start,
`tonebird ADDRESS`), then the memory of its whole tree: every page it holds,
counted once (steady while other Qt WebEngine programs run beside it, as on
a shared machine), its PSS as if alone (pss_tree.py --quiet), and each
process's share of that.

    shownmemory.py --build BUILD [--runs N] [--settle S] [--idle]
        --variant NAME [--variant 'NAME:VAR=VALUE;VAR=VALUE' ...]

A variant with no environment is the program as built; engine switches go
through QTWEBENGINE_CHROMIUM_FLAGS (the program adds its own to them), e.g.
'one-renderer:QTWEBENGINE_CHROMIUM_FLAGS=--renderer-process-limit=1'.
Prints each round and the median of each variant with its change against
the first, and the load average before and after."""

import argparse
import collections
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
import pss_tree  # noqa: E402


def parse_variant(text):
    name, _, env = text.partition(":")
    pairs = [p.split("=", 1) for p in env.split(";") if p]
    return name, dict(pairs)


def by_kind(pid):
    """Quiet PSS per kind of process (MiB): browser (the window process),
    zygote, renderer, the player."""
    charged = pss_tree.tree_quiet_by_mapping(pid)
    per = collections.Counter()
    for (p, _), mib in charged.items():
        per[p] += mib
    kinds = collections.Counter()
    for p, mib in per.items():
        kind = B.process_kind(p)
        if p == pid:
            kind = "player"
        elif kind == "zygote":
            try:
                parent = int(B.proc_stat(p)[1])
            except (TypeError, ValueError):
                parent = 0
            if B.process_kind(parent) == "zygote":
                kind = "renderer"
        elif kind == "browser":
            kind = "window"
        kinds[kind] += mib
    return kinds


def tree_frames_mib(pid):
    """Every page the tree holds in memory, once, whoever else maps it: the
    tree's memory as if nothing else ran, libc and the X libraries included.
    Unlike the PSS as if alone it does not move while other programs of the
    kind start and end beside the measure, so settings compare on a busy
    machine."""
    frames = set()
    for p in pss_tree.tree(pid):
        frames.update(pss_tree.frames(p))
    return len(frames) * pss_tree.PAGE / (1024.0 * 1024.0)


def one_round(args, bench, index, name, env):
    home = B.Home(bench.tmp / f"{name}-{index}")
    watch = B.XWatch(bench.x.display)
    try:
        t0 = time.monotonic()
        program = B.Program(bench.x, home, args.binary, home.root / "program.log",
                            extra_env={**bench.bus.env, **bench.sound.env, **env},
                            args=() if args.idle else (bench.station_a,))
        watch.wait(lambda: watch.mapped_window(B.MAIN_SIZE), 60, "the main window")
        watch.wait(lambda: watch.named(args.catalogue), 60, "the catalogue")
        watch.pump(max(0.0, t0 + args.settle - time.monotonic()))
        if program.proc.poll() is not None:
            raise RuntimeError(f"{name}: the program ended")
        total = tree_frames_mib(program.pid)
        kinds = by_kind(program.pid)
        kinds["(pss as if alone)"] = pss_tree.tree_pss_quiet_mib(program.pid)
        if args.maps and index == 0:
            B.log(pss_tree.quiet_report(program.pid, top=args.maps, kind=B.process_kind))
        program.end_group()
    finally:
        watch.close()
    return total, kinds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--settle", type=float, default=10, help="seconds from the start to the measure")
    parser.add_argument("--idle", action="store_true", help="nothing plays")
    parser.add_argument("--binary", type=Path)
    parser.add_argument("--maps", type=int, default=0, metavar="N",
                        help="first round: each process's N biggest mappings")
    parser.add_argument("--variant", action="append", default=[], required=True)
    args = parser.parse_args()
    args.build = args.build.resolve()
    args.binary = (args.binary or args.build / "tonebird").resolve()
    args.catalogue = B.catalogue_title(args.build / "site")
    variants = [parse_variant(v) for v in args.variant]

    procs = B.Procs(grace=3)
    tmp = tempfile.mkdtemp(prefix="tonebird-shown-")
    load_before = os.getloadavg()
    results = {name: [] for name, _ in variants}
    try:
        bench = B.Bench(procs, tmp)
        for i in range(args.runs):
            for name, env in variants:
                total, kinds = one_round(args, bench, i, name, env)
                B.log(f"round {i + 1} {name}: {total:.1f} MiB (" + ", ".join(
                    f"{k} {v:.1f}" for k, v in sorted(kinds.items())) + ")")
                results[name].append((total, kinds))
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    load_after = os.getloadavg()
    base = None
    for name, _ in variants:
        runs = results[name]
        total = statistics.median(t for t, _ in runs)
        base = total if base is None else base
        kinds = sorted({k for _, ks in runs for k in ks})
        parts = ", ".join(f"{k} {statistics.median(ks.get(k, 0.0) for _, ks in runs):.1f}" for k in kinds)
        print(f"{name}: {total:.1f} MiB ({min(t for t, _ in runs):.1f}–{max(t for t, _ in runs):.1f}), "
              f"{total - base:+.1f} against {variants[0][0]}; {parts}")
    print(f"load average before/after: {load_before[0]:.2f} / {load_after[0]:.2f}; "
          f"other Qt WebEngine/libmpv processes: {B.foreign_processes()}")


if __name__ == "__main__":
    main()
