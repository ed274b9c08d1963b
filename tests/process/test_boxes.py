"""Where the program's boxes open: over the main window and whole on the
screen, wherever the window was dragged, and on the screen's centre while
the window is hidden. The real program under Xvfb; the boxes' places are
read from the X server.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_boxes.py
"""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.layout import ABOUT_SIZE, ADD, MAIN, MAIN_SIZE, MIN_BUTTON  # noqa: E402
from tonebird_testing.program import ProgramTestCase  # noqa: E402
from tonebird_testing.xserver import XServer  # noqa: E402

SCREEN_W, SCREEN_H = XServer.SCREEN
ADD_BUTTON = MAIN["kTianjia"].centre
ADD_SIZE = ADD["kSize"]
# Where the title strip is taken to drag the window: clear of the title link.
GRAB = (300, 15)
# The tray menu's items that open windows (see test_program.MENU_ROWS).
ABOUT_ITEM, HISTORY_ITEM, ORGANIZE_ITEM = 4, 6, 7
# A decorated box opens with its frame centred; with no window manager to
# draw that frame the box itself lies this much above the centre at most.
FRAME_SLACK = 20

# The box the player opens when 收藏 is pressed with nothing playing.
NOTHING_PLAYS = "收藏失败"


def rect(w):
    return (w.x, w.y, w.width, w.height)


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return max(0, min(ax + aw, bx + bw) - max(ax, bx)) * max(0, min(ay + ah, by + bh) - max(ay, by))


def inside_screen(r):
    x, y, w, h = r
    return x >= 0 and y >= 0 and x + w <= SCREEN_W and y + h <= SCREEN_H


def centre_of(r):
    x, y, w, h = r
    return x + w / 2, y + h / 2


class BoxTestCase(ProgramTestCase):
    """The program with a notification area; the boxes it opens, and the
    window dragged about."""

    def prepare_screens(self):
        pass

    def setUp(self):
        super().setUp()
        self.prepare_screens()
        self.x.start_tray_host()
        self.program = self.start_program()
        self.addCleanup(self.program.end_group)
        self.window = self.main_window()

    def drag_window_to(self, left, top):
        """Drags the window by its title strip until its corner is at
        (left, top), as a user would; returns it where it then stands."""
        w = self.find_main()
        grab = (w.x + GRAB[0], w.y + GRAB[1])
        to = (left + GRAB[0], top + GRAB[1])
        steps = [(grab[0] + (to[0] - grab[0]) * i // 4, grab[1] + (to[1] - grab[1]) * i // 4) for i in range(1, 5)]
        args = ["xdotool", "mousemove", "--sync", str(grab[0]), str(grab[1]), "mousedown", "1"]
        for x, y in steps:
            args += ["mousemove", str(x), str(y)]
        self.x.run(*args, "mouseup", "1")
        moved = self.wait(lambda: next((m for m in [self.find_main()] if m and (m.x, m.y) == (left, top)), None),
                          f"the window to follow the drag to {left},{top}", diagnose=self.describe_windows)
        # The window tells the player where it stands once the move has settled.
        time.sleep(0.6)
        return moved

    def visible(self, match):
        """The window that matches once it is mapped, as it stands then (the
        tree is read again: a window read just before it was mapped may not
        have its place and size yet)."""
        found = next((w for w in self.x.windows_of("tonebird") if match(w) and self.x.viewable(w.wid)), None)
        if found is None:
            return None
        return next((w for w in self.x.windows_of("tonebird") if w.wid == found.wid and match(w)), None)

    def close(self, box, key):
        self.x.run("xdotool", "windowfocus", "--sync", str(box.wid), check=False)
        self.x.key(key)
        self.wait(lambda: not self.x.viewable(box.wid), "the box to close")

    # The boxes: how each is opened, found and closed.

    def open_message_box(self, window):
        # Over the window's part on the screen, where the keys go to it.
        root_w, root_h = self.x.screens[0]
        px = min(max(window.x + 250, 5), root_w - 5)
        py = min(max(window.y + 300, 5), root_h - 5)
        self.x.move_pointer(px, py)
        self.x.key("ctrl+d")
        box = self.wait(lambda: self.visible(lambda w: w.name == NOTHING_PLAYS), "the player's box",
                        diagnose=self.describe_windows)
        return box, lambda: self.close(box, "Return")

    def open_add_dialog(self, window):
        self.click_in_window(window, ADD_BUTTON)
        box = self.wait(lambda: self.visible(lambda w: (w.width, w.height) == ADD_SIZE), "the add dialog",
                        diagnose=self.describe_windows)
        return box, lambda: self.cancel_add(box)

    def cancel_add(self, box):
        # Esc does nothing in the add dialog: its 取消 button closes it.
        cancel = ADD["kCancel"].centre
        self.x.click(box.x + cancel[0], box.y + cancel[1])
        self.wait(lambda: not self.x.viewable(box.wid), "the add dialog to close")

    def open_about_box(self, window):
        icon = self.tray_icon()
        self.click_menu_item(self.open_menu(icon.x + icon.width // 2, icon.y + icon.height // 2), ABOUT_ITEM)
        box = self.wait(lambda: self.visible(lambda w: (w.width, w.height) == ABOUT_SIZE), "the about box",
                        diagnose=self.describe_windows)
        return box, lambda: self.close(box, "Escape")


class BoxPlacementTest(BoxTestCase):
    def open_from_tray(self, item, caption):
        icon = self.tray_icon()
        self.click_menu_item(self.open_menu(icon.x + icon.width // 2, icon.y + icon.height // 2), item)
        return self.wait(lambda: self.visible(lambda w: w.name == caption), f"the window {caption}",
                         diagnose=self.describe_windows)

    def test_every_box_opens_over_the_window_and_inside_the_screen(self):
        places = [
            ("its first place", None),
            ("the bottom right corner", (SCREEN_W - MAIN_SIZE.w, SCREEN_H - MAIN_SIZE.h)),
            ("partly off the bottom right", (SCREEN_W - 380, SCREEN_H - 180)),
            ("partly off the top left", (-150, -GRAB[1])),
        ]
        boxes = [("message box", self.open_message_box, FRAME_SLACK),
                 ("add dialog", self.open_add_dialog, 1),
                 ("about box", self.open_about_box, 1)]
        for place, corner in places:
            window = self.drag_window_to(*corner) if corner else self.find_main()
            win = rect(window)
            for kind, open_box, slack in boxes:
                with self.subTest(place=place, box=kind):
                    box, close = open_box(window)
                    try:
                        got = rect(box)
                        # Without a window manager nothing keeps a box above the
                        # window it belongs to (a desktop's does): raised for the
                        # picture of what the user sees.
                        self.x.run("xdotool", "windowraise", str(box.wid), check=False)
                        time.sleep(0.3)
                        shot = self.keep_screenshot(f"box-{kind.replace(' ', '-')}-{place.replace(' ', '-')}")
                        what = f"{kind} at {got}, window at {win}; screen: {shot}"
                        self.assertTrue(inside_screen(got), f"outside the screen: {what}")
                        self.assertGreater(overlap(got, win), 0, f"not over the window: {what}")
                        # Where nothing pushes it, it is centred over the window.
                        wx, wy = centre_of(win)
                        if inside_screen(win):
                            bx, by = centre_of(got)
                            self.assertLessEqual(abs(bx - wx), slack, what)
                            self.assertLessEqual(abs(by - wy), slack, what)
                    finally:
                        close()

        # The player's own windows, once each (they stay open): over the
        # window left partly off the top left.
        win = rect(self.find_main())
        for item, caption in ((HISTORY_ITEM, "收听记录"), (ORGANIZE_ITEM, "整理收藏")):
            with self.subTest(window=caption):
                got = rect(self.open_from_tray(item, caption))
                what = f"{caption} at {got}, window at {win}; screen: {self.keep_screenshot('box-' + caption)}"
                self.assertTrue(inside_screen(got), f"outside the screen: {what}")
                self.assertGreater(overlap(got, win), 0, f"not over the window: {what}")

    def test_with_the_window_hidden_a_box_opens_on_the_screens_centre(self):
        self.click_in_window(self.window, MIN_BUTTON)
        self.wait(lambda: not self.x.viewable(self.window.wid), "min to hide the window")
        box, close = self.open_about_box(None)
        try:
            bx, by = centre_of(rect(box))
            self.assertLessEqual(abs(bx - SCREEN_W / 2), 1, rect(box))
            self.assertLessEqual(abs(by - SCREEN_H / 2), 1, rect(box))
        finally:
            close()


# Two monitors side by side on one X screen: the primary on the left, a
# smaller one on the right, with nothing below the smaller one.
LEFT = (0, 0, 1280, 1024)
RIGHT = (1280, 0, 1024, 768)


def inside(r, area):
    x, y, w, h = r
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


class TwoScreensBoxTest(BoxTestCase):
    screens = [(LEFT[2] + RIGHT[2], LEFT[3])]

    def prepare_screens(self):
        for name, (x, y, w, h), output in (("*left", LEFT, "screen"), ("right", RIGHT, "none")):
            # Sizes in millimetres as well: about 96 dots an inch.
            self.x.run("xrandr", "--setmonitor", name, f"{w}/{w * 254 // 960}x{h}/{h * 254 // 960}+{x}+{y}", output)

    def test_a_box_opens_whole_on_the_screen_that_holds_the_window(self):
        places = [
            # Its bottom and its centre in the dead space below the right
            # screen: the screen it overlaps.
            ("below the right screen", (RIGHT[0] + RIGHT[2] - MAIN_SIZE.w, RIGHT[3] - 200), RIGHT),
            # Across both, its centre on the right one.
            ("across both", (RIGHT[0] - 200, 100), RIGHT),
            # Across both, its centre on the left one.
            ("across both, mostly left", (RIGHT[0] - 300, 600), LEFT),
        ]
        for place, corner, screen in places:
            window = self.drag_window_to(*corner)
            win = rect(window)
            for kind, open_box in (("message box", self.open_message_box), ("add dialog", self.open_add_dialog)):
                with self.subTest(place=place, box=kind):
                    box, close = open_box(window)
                    try:
                        got = rect(box)
                        self.x.run("xdotool", "windowraise", str(box.wid), check=False)
                        time.sleep(0.3)
                        shot = self.keep_screenshot(f"two-screens-{kind.replace(' ', '-')}-{place.replace(' ', '-')}")
                        what = f"{kind} at {got}, window at {win}; screen: {shot}"
                        self.assertTrue(inside(got, screen), f"not whole on the window's screen: {what}")
                        self.assertGreater(overlap(got, win), 0, f"not over the window: {what}")
                    finally:
                        close()

    def test_with_the_window_hidden_a_box_opens_on_the_primary_screen(self):
        self.drag_window_to(RIGHT[0] + 100, 100)
        self.click_in_window(self.find_main(), MIN_BUTTON)
        self.wait(lambda: not self.x.viewable(self.window.wid), "min to hide the window")
        box, close = self.open_about_box(None)
        try:
            bx, by = centre_of(rect(box))
            self.assertLessEqual(abs(bx - LEFT[2] / 2), 1, rect(box))
            self.assertLessEqual(abs(by - LEFT[3] / 2), 1, rect(box))
        finally:
            close()


if __name__ == "__main__":
    unittest.main()
