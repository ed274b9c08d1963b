#!/usr/bin/env python3
"""Prints the memory of a process and all its descendants, in MiB (--maps:
the biggest mappings of each process by PSS).

    pss_tree.py PID [-v] [--maps] [--quiet]

PSS (the default) charges each page to the processes that map it in equal
shares, also to processes outside the tree: the tree's figure falls while
another program on the machine maps the same big libraries (another Qt
WebEngine program, a test run elsewhere). --quiet gives the tree's PSS as if
no other Qt WebEngine process ran: pages shared with such processes are
charged as if those did not map them. It reads /proc/PID/pagemap and
/proc/kpagecount, which only root may read.
"""
import array
import collections
import os
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1
# Libraries of the stack under test: processes outside the tree that map one
# of them are other programs of the same kind (test runs, other players).
STACK = ("libQt6WebEngineCore", "libmpv.so", "libavcodec.so")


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
    """How often each page frame is mapped in `pid`'s mappings."""
    found = collections.Counter()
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
    del found[0]  # frames hidden from this user read as 0
    return found


def maps_library(pid, markers):
    try:
        with open(f"/proc/{pid}/maps") as f:
            text = f.read()
    except OSError:
        return False
    return any(m in text for m in markers)


def tree_pss_quiet_mib(pid, markers=STACK):
    """The tree's PSS as if no process outside it that maps one of `markers`
    (other programs of the same kind: test runs, other players) were running."""
    ours = tree(pid)
    mine = collections.Counter()
    for p in ours:
        mine.update(frames(p))
    others = collections.Counter()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in ours and maps_library(int(entry), markers):
            others.update(f for f in frames(int(entry)).elements() if f in mine)
    pages = 0.0
    with open("/proc/kpagecount", "rb") as counts:
        for frame, n in mine.items():
            counts.seek(frame * 8)
            total = int.from_bytes(counts.read(8), "little")
            pages += n / max(n, total - others[frame])
    return pages * PAGE / (1024.0 * 1024.0)


def _named_ranges(pid):
    """(start, end, name) of the mappings of `pid` that have resident pages."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if not head.endswith(":"):
                parts = line.split(None, 5)
                start, end = (int(x, 16) for x in head.split("-"))
                name = parts[5].strip() if len(parts) > 5 else "[anon]"
                current = (start, end, os.path.basename(name) if name.startswith("/") else name)
            elif head == "Rss:" and current and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def tree_quiet_by_mapping(pid, markers=STACK):
    """What tree_pss_quiet_mib() charges, split by (process, mapping name),
    in MiB."""
    ours = tree(pid)
    pages = []  # (pid, name, frame)
    for p in ours:
        try:
            with open(f"/proc/{p}/pagemap", "rb") as f:
                for start, end, name in _named_ranges(p):
                    f.seek(start // PAGE * 8)
                    entries = array.array("Q")
                    entries.frombytes(f.read((end - start) // PAGE * 8))
                    pages += [(p, name, e & PFN_MASK) for e in entries if e & PRESENT and e & PFN_MASK]
        except OSError:
            pass
    mine = collections.Counter(frame for _, _, frame in pages)
    others = collections.Counter()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in ours and maps_library(int(entry), markers):
            others.update(f for f in frames(int(entry)).elements() if f in mine)
    charged = collections.Counter()
    with open("/proc/kpagecount", "rb") as counts:
        total = {}
        for frame, n in mine.items():
            counts.seek(frame * 8)
            total[frame] = int.from_bytes(counts.read(8), "little")
        for p, name, frame in pages:
            n = mine[frame]
            charged[(p, name)] += 1 / max(n, total[frame] - others[frame])
    return {key: v * PAGE / (1024.0 * 1024.0) for key, v in charged.items()}


def quiet_report(pid, top=12, kind=None):
    """Each process of the tree (its kind from `kind(pid)`) with its quiet
    PSS and its `top` biggest mappings by it."""
    charged = tree_quiet_by_mapping(pid)
    per = collections.defaultdict(collections.Counter)
    for (p, name), mib in charged.items():
        per[p][name] += mib
    lines = []
    for p, names in per.items():
        label = kind(p) if kind else open(f"/proc/{p}/comm").read().strip()
        lines.append(f"{p} {label} {sum(names.values()):.1f}: " + ", ".join(
            f"{m} {v:.1f}" for m, v in names.most_common(top)))
    return "\n".join(lines)


def mappings(pid):
    """PSS in KiB per mapping name of `pid` (anonymous memory as "[anon]")."""
    sizes = collections.Counter()
    name = "?"
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 1)[0]
                if not head.endswith(":"):
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else "[anon]"
                    name = os.path.basename(name) if name.startswith("/") else name
                elif head == "Pss:":
                    sizes[name] += int(line.split()[1])
    except OSError:
        pass
    return sizes


def maps_report(pid, top=12):
    """Each process of the tree with its `top` biggest mappings by PSS."""
    lines = []
    for p in tree(pid):
        try:
            name = open(f"/proc/{p}/comm").read().strip()
            cmd = open(f"/proc/{p}/cmdline", "rb").read().split(b"\0")
        except OSError:
            continue
        kind = next((a.decode()[7:] for a in cmd if a.startswith(b"--type=")), "")
        sizes = mappings(p)
        total = sum(sizes.values()) / 1024
        lines.append(f"{p} {name} {kind} {total:.1f} MiB: " + ", ".join(
            f"{m} {k / 1024:.1f}" for m, k in sizes.most_common(top)))
    return "\n".join(lines)


if __name__ == "__main__":
    pid = int(sys.argv[1])
    if "-v" in sys.argv:
        for p in tree(pid):
            try:
                name = open(f"/proc/{p}/comm").read().strip()
            except OSError:
                name = "?"
            print(f"{p:>7} {name:<20} {pss_kib(p) / 1024:8.1f} MiB")
    if "--maps" in sys.argv:
        print(maps_report(pid))
    if "--quiet" in sys.argv:
        print(f"{tree_pss_quiet_mib(pid):.1f}")
    else:
        print(f"{tree_pss_mib(pid):.1f}")
