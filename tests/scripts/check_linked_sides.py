#!/usr/bin/env python3
"""Fails when one process's executable links a class of the other process.

The classes of each process are the ones defined in its own folders
(platform/player, windows/player, app/player for the player process; the
same with window/ for the window process), and, for the player, the core's
classes that only the player runs. nm lists what each executable holds; a
class of the other side shows as any symbol of ours that names it.

    tests/scripts/check_linked_sides.py --nm NM --player tonebird \\
        --window tonebird-window [REPO]
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

SIDED = ("platform", "windows", "app")

# The core's classes that belong to the player process: the core that owns
# what plays and the tools beside it.
CORE_PLAYER_CLASSES = {"PlayerCore", "PlayerTools", "Recorder", "SleepTimer", "StationHealer"}

# A class or struct defined (not only declared) at the start of a line.
DEFINITION = re.compile(r"^\s*(?:class|struct)\s+(\w+)(?:\s+final)?\s*[:{]", re.M)


def side_classes(repo, side):
    """The classes and structs defined in one process's own folders."""
    found = set()
    for layer in SIDED:
        for path in sorted((Path(repo) / layer / side).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                found.update(DEFINITION.findall(path.read_text(encoding="utf-8")))
    return found


def symbols(nm, executable):
    """nm's demangled lines for an executable."""
    result = subprocess.run([nm, "-C", str(executable)], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{nm} -C {executable} failed: {result.stderr.strip()}")
    return result.stdout.splitlines()


def linked(lines, classes):
    """{class: a symbol naming it} for the classes of ours the lines name."""
    if not classes:
        return {}
    names = "|".join(sorted(map(re.escape, classes)))
    pattern = re.compile(r"\btonebird::(?:\(anonymous namespace\)::)?(" + names + r")\b")
    found = {}
    for line in lines:
        for match in pattern.finditer(line):
            found.setdefault(match.group(1), line.strip())
    return found


def problems(nm, player, window, repo):
    sides = {
        "player": side_classes(repo, "player") | CORE_PLAYER_CLASSES,
        "window": side_classes(repo, "window"),
    }
    # A name both sides define is no sign of either.
    both = sides["player"] & sides["window"]
    sides = {side: classes - both for side, classes in sides.items()}
    executables = {"player": player, "window": window}
    found = []
    for side, other in (("player", "window"), ("window", "player")):
        lines = symbols(nm, executables[side])
        # Without its own classes in sight, nm saw no symbols (a stripped
        # file): nothing could be judged.
        if not linked(lines, sides[side]):
            found.append(f"{executables[side]}: no class of the {side} process among its symbols")
        for name, line in sorted(linked(lines, sides[other]).items()):
            found.append(f"{executables[side]}: links {name} of the {other} process ({line})")
    return found


def main(argv=None):
    parser = argparse.ArgumentParser(description="Checks that neither process links the other's classes.")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--player", required=True, help="the player process's executable (tonebird)")
    parser.add_argument("--window", required=True, help="the window process's executable (tonebird-window)")
    parser.add_argument("repo", nargs="?", default=str(Path(__file__).resolve().parents[2]))
    args = parser.parse_args(argv)
    found = problems(args.nm, args.player, args.window, args.repo)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"linked sides: {len(found)} problem(s)", file=sys.stderr)
        return 1
    print("linked sides: neither process links a class of the other")
    return 0


if __name__ == "__main__":
    sys.exit(main())
