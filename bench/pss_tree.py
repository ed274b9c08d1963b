#!/usr/bin/env python3
"""Prints the memory of a process and all its descendants, in MiB.

    pss_tree.py PID [-v] [--alone]

PSS (the default) charges each page to the processes that map it in equal
shares, also to processes outside the tree: the tree's figure falls while
another program on the machine maps the same libraries (another Qt WebEngine
program, a test run). --alone counts every page resident in the tree once,
as if nothing outside the tree shared it: the tree's PSS on a machine where
it runs alone. It reads /proc/PID/pagemap, which gives page frames to root
only.
"""
import array
import os
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1


def children(pid):
    out = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for task in tasks:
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


def resident_ranges(pid):
    """(start, end) of the mappings of `pid` that have resident pages."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if not head.endswith(":"):
                start, end = (int(x, 16) for x in head.split("-"))
                current = (start, end)
            elif head == "Rss:" and current and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def frames(pid):
    """The page frames resident in `pid`'s mappings."""
    found = set()
    try:
        ranges = resident_ranges(pid)
        with open(f"/proc/{pid}/pagemap", "rb") as f:
            for start, end in ranges:
                f.seek(start // PAGE * 8)
                entries = array.array("Q")
                entries.frombytes(f.read((end - start) // PAGE * 8))
                found.update(e & PFN_MASK for e in entries if e & PRESENT)
    except OSError:
        pass
    found.discard(0)  # frames hidden from this user read as 0
    return found


def tree_alone_mib(pid):
    """Every page resident in the tree counted once."""
    pages = set()
    for p in tree(pid):
        pages |= frames(p)
    return len(pages) * PAGE / (1024.0 * 1024.0)


if __name__ == "__main__":
    pid = int(sys.argv[1])
    if "-v" in sys.argv:
        for p in tree(pid):
            try:
                name = open(f"/proc/{p}/comm").read().strip()
            except OSError:
                name = "?"
            print(f"{p:>7} {name:<20} {pss_kib(p) / 1024:8.1f} MiB")
    if "--alone" in sys.argv:
        print(f"{tree_alone_mib(pid):.1f}")
    else:
        print(f"{tree_pss_mib(pid):.1f}")
