"""The skin's pixel layout, read from skin/layout.h so that a change to the
skin reaches the tests.

The header holds lines such as

    inline constexpr QRect kClose{479, 4, 15, 16};

in the namespaces main, add and about (inside tonebird::layout). read_layout()
gives {namespace: {name: Rect | Point | Size}}; the points tests click are
derived from those rectangles below.
"""

import re
from typing import NamedTuple

from . import REPO

LAYOUT_H = REPO / "skin" / "layout.h"


class Point(NamedTuple):
    x: int
    y: int


class Size(NamedTuple):
    w: int
    h: int


class Rect(NamedTuple):
    x: int
    y: int
    w: int
    h: int

    @property
    def centre(self):
        return Point(self.x + self.w // 2, self.y + self.h // 2)

    def contains(self, point):
        return self.x <= point[0] < self.x + self.w and self.y <= point[1] < self.y + self.h


_TYPES = {"QRect": Rect, "QPoint": Point, "QSize": Size}
_NAMESPACE = re.compile(r"^\s*namespace\s+([\w:]+)\s*\{")
_CLOSING = re.compile(r"^\s*\}")
_VALUE = re.compile(r"^\s*inline\s+constexpr\s+(QRect|QPoint|QSize)\s+(\w+)\s*\{([^}]*)\}\s*;")


def parse_layout(text):
    """{innermost namespace: {name: value}} of the QRect, QPoint and QSize
    constants in the header's text."""
    namespaces, found = [], {}
    for number, line in enumerate(text.splitlines(), 1):
        if m := _NAMESPACE.match(line):
            namespaces.append(m.group(1).rsplit("::", 1)[-1])
        elif _CLOSING.match(line):
            if namespaces:
                namespaces.pop()
        elif m := _VALUE.match(line):
            kind, name, args = m.groups()
            try:
                numbers = [int(a) for a in args.split(",")]
                value = _TYPES[kind](*numbers)
            except (ValueError, TypeError) as error:
                raise ValueError(f"line {number}: {kind} {name}{{{args}}}: {error}") from None
            space = namespaces[-1] if namespaces else ""
            found.setdefault(space, {})[name] = value
    return found


def read_layout(path=LAYOUT_H):
    return parse_layout(path.read_text(encoding="utf-8"))


class _Window:
    """One namespace of the header: window["kClose"] -> Rect."""

    def __init__(self, layout, name):
        self.name = name
        self.values = layout.get(name, {})

    def __getitem__(self, key):
        try:
            return self.values[key]
        except KeyError:
            raise LookupError(f"{LAYOUT_H} has no {self.name}::{key}") from None

    def bare_point(self, point, inside):
        """`point` after checking that it lies in `inside` and in no other
        rectangle of the window (nothing there takes a click)."""
        x, y = point
        w, h = inside
        covering = [k for k, v in self.values.items() if isinstance(v, Rect) and v.contains(point)]
        if not (0 <= x < w and 0 <= y < h) or covering:
            raise LookupError(f"{self.name}: {tuple(point)} is not a bare place of the window "
                              f"(covered by {covering or 'nothing: outside'})")
        return Point(x, y)


_layout = read_layout()
MAIN = _Window(_layout, "main")
ADD = _Window(_layout, "add")
ABOUT = _Window(_layout, "about")

# The main window, in window coordinates unless a name says screen.
MAIN_POS = MAIN["kScreenPos"]        # on the screen
MAIN_SIZE = MAIN["kSize"]
CLOSE_BUTTON = MAIN["kClose"].centre
MIN_BUTTON = MAIN["kMin"].centre
MY_FAVORITES = MAIN["kMyShoucang"].centre
WELL = MAIN["kWebView"]              # where the web view sits
# Left of the well, halfway down it: no control covers it.
BARE_BACKGROUND = MAIN.bare_point((WELL.x // 2, WELL.y + WELL.h // 2), MAIN_SIZE)

ABOUT_SIZE = ABOUT["kSize"]
# Above the first label, halfway across: no label covers it.
ABOUT_BARE = ABOUT.bare_point(
    (ABOUT_SIZE.w // 2, min(r.y for r in ABOUT.values.values() if isinstance(r, Rect)) // 2),
    ABOUT_SIZE)
