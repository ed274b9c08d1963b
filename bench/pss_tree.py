#!/usr/bin/env python3
"""Prints the PSS of a process and all its descendants, in MiB."""
import os
import sys


def children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def tree(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        seen.append(p)
        todo += children(p)
    return seen


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss_mib(pid):
    return sum(pss_kib(p) for p in tree(pid)) / 1024.0


if __name__ == "__main__":
    pid = int(sys.argv[1])
    if "-v" in sys.argv:
        for p in tree(pid):
            try:
                name = open(f"/proc/{p}/comm").read().strip()
            except OSError:
                name = "?"
            print(f"{p:>7} {name:<20} {pss_kib(p) / 1024:8.1f} MiB")
    print(f"{tree_pss_mib(pid):.1f}")
