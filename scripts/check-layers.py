#!/usr/bin/env python3
"""Fails when a source file includes what its layer may not use.

The layers, bottom up: core (the C++ standard library and Qt Core only),
platform (the operating system, Qt WebEngine, libmpv, D-Bus, the tray),
skin (Qt Gui), windows (Qt Widgets, without the tray icon or the page
engine), app (wiring). A file may include the project headers of its own
layer and of the ones it stands on, written with quotes, and only the
outside headers its layer allows. A project header is found however it is
written (quotes or angle brackets, a path relative to the file); a quoted
name that is no project file is an outside header like any other.

Three layers are split by process: in platform/, windows/ and app/, the
folder player/ holds what only the player process (tonebird) runs, window/
what only the window process (tonebird-window) runs, and the layer's own
folder what both run. One process's files may not include the other's, and
what both run in platform/ and windows/ includes neither's. Only app/'s own
files, the player with its window in one process for the tests and the
benchmarks, may include both.

Qt class headers (<QString>) are told apart by the module folder that holds
them, so the checker needs Qt's header folder; without it the check fails.

    scripts/check-layers.py [--qt-include DIR] [REPO]
"""

import argparse
import re
import sys
from pathlib import Path

LAYERS = ("core", "platform", "skin", "windows", "app")

# Project folders each layer may include from.
ALLOWED = {
    "core": {"core"},
    "platform": {"core", "platform"},
    "skin": {"skin"},
    "windows": {"core", "skin", "windows"},
    "app": {"core", "platform", "skin", "windows", "app"},
}

# The layers split by process, and the folder of each process's own files.
SIDED = ("platform", "windows", "app")
SIDES = {"player": "the player process", "window": "the window process"}
# The layers whose shared files include neither process's own.
SHARED_BELOW_SIDES = ("platform", "windows")

# Outside headers each layer may include: "std" for the C++ standard library,
# else Qt modules. None: anything (the layers that reach the system).
OUTSIDE = {
    "core": {"std", "QtCore"},
    "platform": None,
    "skin": {"std", "QtCore", "QtGui"},
    "windows": {"std", "QtCore", "QtGui", "QtWidgets"},
    "app": None,
}

# Headers of an allowed module that a layer still may not use.
BARRED = {
    "windows": {"QSystemTrayIcon": "the tray icon belongs to platform"},
}

# The C++20 standard library, with the C library in its C++ form.
STD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# What the build makes beside a source file (moc output).
GENERATED = re.compile(r"(^|/)(moc_[^/]*|[^/]*\.moc)$")

DEFAULT_QT_INCLUDE = (Path("/usr/include/x86_64-linux-gnu/qt6"), Path("/usr/include/qt6"))


class NoQtHeaders(Exception):
    pass


def qt_modules(qt_include):
    """{class header: module} of every Qt module folder (QtCore, QtGui, ...)
    in `qt_include`, or of the first of Debian's usual places when it is None."""
    folders = [Path(qt_include)] if qt_include else list(DEFAULT_QT_INCLUDE)
    for base in folders:
        core = base / "QtCore"
        if core.is_dir() and (core / "QString").is_file():
            found = {}
            for module in sorted(base.iterdir()):
                if module.is_dir() and module.name.startswith("Qt"):
                    for header in module.iterdir():
                        found.setdefault(header.name, module.name)
            return found
    raise NoQtHeaders("no Qt headers (QtCore/QString) under " + ", ".join(map(str, folders))
                      + "; name the folder with --qt-include")


def project_file(repo, source, kind, header):
    """The path, relative to the repo, of the project file an include names,
    or None when it names no project file."""
    candidates = [repo / header]
    if kind == '"':
        candidates.insert(0, source.parent / header)
    for candidate in candidates:
        try:
            relative = candidate.resolve().relative_to(repo.resolve())
        except ValueError:
            continue
        if candidate.is_file() and relative.parts and relative.parts[0] in LAYERS:
            return relative
    top = header.split("/", 1)[0]
    return Path(header) if "/" in header and top in LAYERS else None


def side_of(relative):
    """"player" or "window" for a file of one process's own folder, else None."""
    parts = Path(relative).parts
    if len(parts) > 2 and parts[0] in SIDED and parts[1] in SIDES:
        return parts[1]
    return None


def side_problem(where, included, spelled):
    """Why a file may not include another across the processes, or None."""
    mine, theirs = side_of(where), side_of(included)
    if theirs is None or mine == theirs:
        return None
    folder = "/".join(Path(included).parts[:2])
    if mine is not None:
        return (f"{where}: includes {spelled} from {folder}, {SIDES[theirs]}'s own: "
                f"{SIDES[mine]}'s code may not use it")
    if where.parts[0] in SHARED_BELOW_SIDES:
        return (f"{where}: includes {spelled} from {folder}, {SIDES[theirs]}'s own: "
                f"what both processes run may not use it")
    return None


def outside_kind(header, modules):
    """"std", a Qt module name, or None for any other header."""
    if header in STD:
        return "std"
    first = header.split("/", 1)[0]
    if "/" in header and first.startswith("Qt") and first in set(modules.values()):
        return first
    return modules.get(header)


def problems(repo, qt_include=None):
    repo = Path(repo)
    modules = qt_modules(qt_include)
    found = []
    for layer in LAYERS:
        for path in sorted((repo / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp") or "art" in path.relative_to(repo).parts:
                continue
            where = path.relative_to(repo)
            for kind, header in INCLUDE.findall(path.read_text(encoding="utf-8")):
                spelled = f'"{header}"' if kind == '"' else f"<{header}>"
                included = project_file(repo, path, kind, header)
                if included is not None:
                    owner = included.parts[0]
                    if owner not in ALLOWED[layer]:
                        found.append(f"{where}: includes {spelled} from layer {owner}")
                    elif kind == "<":
                        found.append(f"{where}: includes {spelled}: project headers are written with quotes")
                    elif (across := side_problem(where, included, spelled)) is not None:
                        found.append(across)
                    continue
                if kind == '"' and GENERATED.search(header):
                    continue
                allowed = OUTSIDE[layer]
                name = header.rsplit("/", 1)[-1]
                what = outside_kind(header, modules)
                if allowed is not None and what not in allowed:
                    found.append(f"{where}: includes {spelled} ({what or 'not the standard library or Qt'}), "
                                 f"which {layer} may not use")
                elif name in BARRED.get(layer, {}):
                    found.append(f"{where}: includes {spelled}: {BARRED[layer][name]}")
    return found


def main(argv=None):
    parser = argparse.ArgumentParser(description="Checks that includes point down the layers.")
    parser.add_argument("--qt-include", help="Qt's header folder (the one holding QtCore/)")
    parser.add_argument("repo", nargs="?", default=str(Path(__file__).resolve().parents[1]))
    args = parser.parse_args(argv)
    try:
        found = problems(Path(args.repo), args.qt_include)
    except NoQtHeaders as error:
        print(f"layer check: {error}", file=sys.stderr)
        return 2
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"layer check: {len(found)} include(s) out of place", file=sys.stderr)
        return 1
    print("layer check: every include points down, and none crosses between the processes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
