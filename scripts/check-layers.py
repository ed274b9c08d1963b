#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The layers, bottom up: core (Qt Core and the standard library only),
platform (the operating system, Qt WebEngine, libmpv, the tray), skin,
windows (Qt Widgets), app (wiring). A file may include its own layer and the
ones it is allowed to stand on; headers of the operating system and of the
engines belong to platform alone.

    scripts/check-layers.py [REPO]
"""

import re
import sys
from pathlib import Path

# Project folders each layer may include from.
ALLOWED = {
    "core": {"core"},
    "platform": {"core", "platform"},
    "skin": {"skin"},
    "windows": {"core", "skin", "windows"},
    "app": {"core", "platform", "skin", "windows", "app"},
}

# System headers only the platform layer may include (and app, which wires it).
OS_HEADER = re.compile(r"^(unistd|malloc|fcntl|pwd|signal|dlfcn|sys/.*|mpv/.*|X11/.*|xcb/.*|linux/.*)\.h$")
# Qt modules the core may use.
CORE_QT = {"QtCore"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def qt_core_headers():
    """Class headers Qt Core provides (QString, QSaveFile, ...)."""
    for base in (Path("/usr/include/x86_64-linux-gnu/qt6/QtCore"), Path("/usr/include/qt6/QtCore")):
        if base.is_dir():
            return {p.name for p in base.iterdir()}
    return None


def problems(repo):
    core_qt = qt_core_headers()
    found = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((repo / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp") or "art" in path.parts:
                continue
            text = path.read_text(encoding="utf-8")
            for kind, header in INCLUDE.findall(text):
                where = path.relative_to(repo)
                if kind == '"':
                    top = header.split("/", 1)[0]
                    if "/" in header and top not in allowed:
                        found.append(f"{where}: includes \"{header}\" from layer {top}")
                    continue
                if OS_HEADER.match(header) and layer not in ("platform", "app"):
                    found.append(f"{where}: includes <{header}>, which only platform may use")
                if layer == "core" and header.startswith("Q"):
                    module = header.split("/", 1)[0] if "/" in header else None
                    if module and module not in CORE_QT:
                        found.append(f"{where}: includes <{header}> outside Qt Core")
                    elif not module and core_qt is not None and header not in core_qt:
                        found.append(f"{where}: includes <{header}>, not a Qt Core header")
    return found


def main():
    repo = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1]
    found = problems(repo)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"layer check: {len(found)} include(s) point up or sideways", file=sys.stderr)
        return 1
    print("layer check: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
