"""The real program with a screen reader on the desktop's accessibility bus
(AT-SPI), under Xvfb: what a screen reader finds in the window, hears from it,
and does with Tab and Enter.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_access.py
"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing import accessibility, desktop  # noqa: E402
from tonebird_testing.favorites import item_line, page_lines, write_page  # noqa: E402
from tonebird_testing.layout import WELL  # noqa: E402
from tonebird_testing.program import ProgramTestCase  # noqa: E402

PAGE = "无障碍测试页"
STATIONS = [("晴岚之声", "/live.mp3"), ("山风电台", "/icy.mp3")]
NAME_CHANGED = "object:property-change:accessible-name"
VALUE_CHANGED = "object:property-change:accessible-value"
FOCUSED = "object:state-changed:focused"


def window_process(pid):
    """The process id of the program's window process, or None."""
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except OSError:
        return None
    for task in tasks:
        try:
            children = (task / "children").read_text().split()
        except OSError:
            continue
        for child in children:
            try:
                if Path(f"/proc/{child}/comm").read_text().strip() == "tonebird-window":
                    return int(child)
            except OSError:
                pass
    return None


class ScreenReaderTest(ProgramTestCase):
    """A screen reader is announced on the accessibility bus before the
    program starts, as it is on a desktop where one runs."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = desktop.missing_tools() + accessibility.missing_tools()
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing)
                               + " (scripts/install-deps.sh --tests)")

    def setUp(self):
        super().setUp()
        self.bus = desktop.SessionBus(self.x, self.tmp)
        self.access = accessibility.AccessibilityBus(self.x, self.bus, self.tmp)
        self.radio = self.start_stream()

    def start_heard(self, announced=True):
        """Starts the program, the screen reader announced before it or not."""
        if announced:
            self.access.announce_screen_reader()
        self.reader = accessibility.ScreenReader(self.x, self.access)
        # Silence on purpose: the status says 播放中 without a sound device.
        self.program = self.start_program(extra_env={**self.bus.env, "TONEBIRD_AUDIO_OUTPUT": "null"})
        self.window = self.main_window()
        self.pid = self.wait(lambda: window_process(self.program.pid), "the window process")

    # -- what the screen reader finds --

    def find(self, role, name, tree=None):
        """The first object of the window with this role and name, or None."""
        for node in tree if tree is not None else self.reader.tree(self.pid):
            if node["role"] == role and node["name"] == name:
                return node
        return None

    def wait_found(self, role, name):
        return self.wait(lambda: self.find(role, name), f"a {role} named {name!r} in the tree",
                         diagnose=self.describe_tree)

    def describe_tree(self):
        return "tree: " + "; ".join(f"{'  ' * n['depth']}{n['role']} {n['name']!r}"
                                    for n in self.reader.tree(self.pid)[:80])

    def focus_events(self, since=0):
        return [e for e in self.reader.events(self.pid)[since:]
                if e["type"] == FOCUSED and e.get("detail1") == 1]

    def tab_until(self, role, name, most=40):
        """Presses Tab until the object `role` `name` has the focus and is the
        last heard of; returns (role, name) of each focus event heard. Each
        step is a focus event (or two: the page, then its link) naming what
        has the focus."""
        heard = []
        for _ in range(most):
            before = len(self.reader.events(self.pid))
            self.x.key("Tab")
            self.wait(lambda: self.focus_events(before), "a focus event",
                      diagnose=lambda: f"heard so far: {heard}")
            time.sleep(0.3)  # the page's own focus event comes a moment after its widget's
            heard += [(e["role"], e["name"]) for e in self.focus_events(before)]
            if heard[-1] == (role, name):
                return heard
        self.fail(f"Tab never reached the {role} {name!r}; heard {heard}")

    # -- the page --

    def test_the_catalogue_is_in_the_tree_where_it_shows(self):
        self.start_heard()
        # The page's parts, with their roles and names, as a screen reader
        # lists them.
        for role, name in (("page tab", "中央台"), ("text", "搜索电台"), ("link", "中国之声"),
                           ("link", "停止播放"), ("push button", "播放"), ("slider", "音量")):
            with self.subTest(role=role, name=name):
                self.wait_found(role, name)
        tree = self.reader.tree(self.pid)
        frame = self.find("frame", self.catalogue, tree)
        self.assertIsNotNone(frame, "the main window is a frame named by its caption")
        # Where a link is: on the desktop, inside the window's well, and the
        # same place measured from the window.
        link = self.find("link", "中国之声", tree)
        x, y, w, h = link["screen"]
        self.assertTrue(self.window.x + WELL.x <= x and x + w <= self.window.x + WELL.x + WELL.w
                        and self.window.y + WELL.y <= y and y + h <= self.window.y + WELL.y + WELL.h,
                        f"the link at {link['screen']} lies outside the well of the window at "
                        f"{(self.window.x, self.window.y)}")
        self.assertEqual(link["window"][:2], [x - self.window.x, y - self.window.y])
        # The window moves: so do the page's objects on the desktop.
        self.x.run("xdotool", "windowmove", str(self.window.wid), "40", "30")
        self.wait(lambda: (self.x.tree() and self.find("link", "中国之声")["screen"][:2]
                           == [x - self.window.x + 40, y - self.window.y + 30]),
                  "the link's place on the desktop to follow the window",
                  diagnose=lambda: f"link: {self.find('link', '中国之声')}")
        self.assertEqual(self.find("link", "中国之声")["window"][:2], [x - self.window.x, y - self.window.y])

        # Tab goes from the panel through the page's search box and tabs to
        # its stations, each named as it takes the focus.
        self.x.move_pointer(40 + WELL.x + WELL.w // 2, 30 + WELL.y + WELL.h - 20)
        heard = self.tab_until("link", "中国之声")
        for part in (("push button", "我的收藏"), ("text", "搜索电台"), ("page tab", "中央台")):
            self.assertIn(part, heard)
        self.assertLess(heard.index(("text", "搜索电台")), heard.index(("page tab", "中央台")))

    def test_tab_reaches_a_station_and_enter_plays_it(self):
        self.start_heard()
        write_page(self.home.favorites_page, page_lines(
            PAGE, [item_line(name, self.radio.url(path)) for name, path in STATIONS]))
        # The keys go to the window under the pointer (no window manager).
        self.x.move_pointer(self.window.x + WELL.x + WELL.w // 2, self.window.y + WELL.y + WELL.h - 20)
        self.x.key("ctrl+m")
        self.wait(lambda: self.x.window_name(self.window.wid) == PAGE, "Ctrl+M to show the favorites")
        self.wait_found("link", STATIONS[0][0])

        # Tab from the panel until the first station has the focus.
        heard = self.tab_until("link", STATIONS[0][0])
        self.assertIn(("push button", "我的收藏"), heard, "the panel comes before the page")
        self.assertNotIn(("push button", "关闭"), heard, "the page comes before the window's own buttons")

        self.x.key("Return")
        self.wait(lambda: self.radio.count(f"OPEN {STATIONS[0][1]}") == 1, "Enter to play the station")
        self.assertEqual(self.radio.count(f"OPEN {STATIONS[1][1]}"), 0)
        self.wait(lambda: (self.find("label", "播放中") or {}).get("description") == "播放状态",
                  "the status to say 播放中", diagnose=self.describe_tree)

        # A stretch of playing: the play time moves on, unannounced; it is
        # read when asked.
        start = len(self.reader.events(self.pid))
        first = self.wait(lambda: self.find("label", "播放时间")["description"] or None, "a play time")
        self.wait(lambda: self.find("label", "播放时间")["description"] not in ("", first),
                  "the play time to move on")
        time.sleep(1.5)
        stretch = self.reader.events(self.pid)[start:]
        self.assertRegex(self.find("label", "播放时间")["description"], r"^\d\d:\d\d")
        self.assertEqual([e for e in stretch if e["type"].startswith(("object:property-change",
                                                                      "object:text-changed"))], [],
                         "the window announced changes while only the time moved")

        # The status was said once at each change, never twice the same.
        said = [e.get("new", e.get("name")) for e in self.reader.events(self.pid)
                if e["type"] == NAME_CHANGED and e.get("description") == "播放状态"]
        self.assertIn("播放中", said)
        self.assertFalse(any(a == b for a, b in zip(said, said[1:])), f"the status was said as {said}")

        # The volume is a slider of fifths that says when it moves: set by
        # the screen reader (from the start's 70 %, the nearest it can reach
        # a fifth at a time), and by the window's key.
        volume = lambda: self.find("slider", "音量")["value"]  # noqa: E731
        self.assertEqual(volume(), 3.5)
        start = len(self.reader.events(self.pid))
        self.reader.set_value(self.pid, "音量", 0)
        self.wait(lambda: volume() == 0.0, "the screen reader to turn the volume down to 0")
        self.x.key("plus")
        self.wait(lambda: volume() == 1.0, "+ to turn the volume up a fifth")
        self.reader.set_value(self.pid, "音量", 3)
        self.wait(lambda: volume() == 3.0, "the screen reader to turn the volume up to 3")
        time.sleep(0.5)
        # One event a move (2.5, 1.5, 0.5, 0; 1; 2, 3), each naming the
        # slider; the value is read when the event is handled, so a burst
        # reads as where it ended.
        moved = [e for e in self.reader.events(self.pid)[start:] if e["type"] == VALUE_CHANGED]
        self.assertEqual([(e["role"], e["name"]) for e in moved], [("slider", "音量")] * 7)
        self.assertEqual(moved[-1]["value"], 3.0)

    def test_a_screen_reader_started_while_the_window_shows_hears_the_page(self):
        # The toolkit reads the bus's word once, as a window process starts:
        # the window process hears the word change and a new one takes its
        # place, where the window was dragged to, showing the same page,
        # without the user hiding and showing the window.
        self.start_heard(announced=False)
        first = self.pid
        grab = (self.window.x + 200, self.window.y + 10)
        self.x.run("xdotool", "mousemove", str(grab[0]), str(grab[1]), "mousedown", "1",
                   "mousemove", str(grab[0] + 20), str(grab[1] + 10),
                   "mousemove", str(grab[0] + 40), str(grab[1] + 25), "mouseup", "1")
        moved = self.wait(lambda: next((w for w in [self.find_main()]
                                        if w and (w.x, w.y) == (self.window.x + 40, self.window.y + 25)), None),
                          "the window to follow the drag")
        time.sleep(0.5)  # the place is said once the move has settled
        self.assertIsNone(self.find("link", "中国之声"), "heard without a screen reader")

        self.access.announce_screen_reader()
        self.pid = self.wait(lambda: (p := window_process(self.program.pid)) not in (None, first) and p,
                             "a new window process in the old one's place")
        self.wait_found("link", "中国之声")
        self.wait_found("text", "搜索电台")
        again = self.main_window()
        self.assertEqual((again.x, again.y), (moved.x, moved.y))
        # Once: the new window hears the screen reader and stays.
        time.sleep(3)
        self.assertEqual(window_process(self.program.pid), self.pid)
        self.assertIsNotNone(self.find("link", "中国之声"), self.describe_tree())


if __name__ == "__main__":
    unittest.main()
