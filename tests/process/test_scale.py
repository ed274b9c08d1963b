"""The real program on screens that scale (QT_SCALE_FACTOR under Xvfb) and on
a Wayland session (headless weston), judged by screenshots against the
skin's own pictures.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_scale.py
"""

import math
import subprocess
import sys
import tempfile
import shutil
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing import REPO, wayland  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.image import Image  # noqa: E402
from tonebird_testing.layout import ABOUT, ADD, MAIN, MAIN_SIZE, WELL  # noqa: E402
from tonebird_testing.program import Program, ProgramTestCase  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from tonebird_testing.xserver import XServer, missing_tools  # noqa: E402

IMAGES = REPO / "skin" / "images"
KEY = (255, 255, 0)
ROOT = (255, 0, 255)  # the X root's colour here: shows through what is cut away
ROOT_NAME = "magenta"
PANEL_HEIGHT = 32  # weston's desktop shell: a panel along the top


def dev(v, scale):
    """A layout edge in device pixels, as the window system scales shapes."""
    return math.floor(v * scale + 0.5)


def dev_rect(rect, scale):
    x, y, w, h = rect
    return (dev(x, scale), dev(y, scale), dev(x + w, scale) - dev(x, scale), dev(y + h, scale) - dev(y, scale))


def art(name, scale=1):
    """A picture of the skin as drawn for scale."""
    suffix = "" if scale == 1 else f"@{scale:g}x"
    ppm = subprocess.run(["convert", str(IMAGES / f"{name}{suffix}.png"), "-alpha", "off", "-depth", "8",
                          "ppm:-"], capture_output=True, check=True, timeout=60)
    return Image.from_ppm(ppm.stdout)


def key_pixels_1x():
    """The key-coloured pixels of the main background: the window's shape."""
    bg = art("radioall")
    return {(x, y) for y in range(bg.height) for x in range(bg.width) if bg.pixel(x, y) == KEY}


def key_pixels(scale):
    """The device pixels cut away at scale: every device pixel of a keyed layout pixel."""
    return {(x, y) for i, j in key_pixels_1x()
            for x in range(dev(i, scale), dev(i + 1, scale))
            for y in range(dev(j, scale), dev(j + 1, scale))}


def differing(a, b, tolerance):
    """How many pixels of two same-sized images differ by more than tolerance in a channel."""
    assert (a.width, a.height) == (b.width, b.height), ((a.width, a.height), (b.width, b.height))
    return sum(1 for i in range(0, len(a.data), 3)
               if max(abs(a.data[i + c] - b.data[i + c]) for c in range(3)) > tolerance)


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a.data, b.data))


def doubled(image):
    """image with every pixel made 2 x 2: a 1x picture blown up to 2x."""
    rows = []
    for y in range(image.height):
        row = b"".join(image.data[i:i + 3] * 2 for i in range((y * image.width) * 3,
                                                            (y + 1) * image.width * 3, 3))
        rows += [row, row]
    return Image(image.width * 2, image.height * 2, b"".join(rows))


def split_blocks(image):
    """How many 2 x 2 blocks hold pixels that differ clearly: detail finer
    than a layout pixel at 2x."""
    count = 0
    for y in range(0, image.height - 1, 2):
        for x in range(0, image.width - 1, 2):
            block = [image.pixel(x + dx, y + dy) for dx in (0, 1) for dy in (0, 1)]
            if max(max(p[c] for p in block) - min(p[c] for p in block) for c in range(3)) > 24:
                count += 1
    return count


def settled(session):
    """The session's screen once it stays the same (weston fades its
    desktop in at start)."""
    last = [session.screenshot()]

    def same():
        shot = session.screenshot()
        if shot.data == last[0].data:
            return shot
        last[0] = shot
        return None
    return wait_for(same, timeout=60, interval=0.5, what="the desktop to settle")


def shown_on_wayland(session, bare):
    """(screenshot, (x, y, w, h)) once a native window shows the catalogue on
    the session, else None. The compositor chooses the place: the window is
    where the screen changed since `bare`."""
    shot = session.screenshot()
    start = PANEL_HEIGHT * shot.width * 3  # the shell's panel, whose clock changes by itself
    changed = [i // 3 for i in range(start, len(shot.data), 3) if shot.data[i:i + 3] != bare.data[i:i + 3]]
    if len(changed) < MAIN_SIZE.w * MAIN_SIZE.h // 2:
        return None
    xs = [i % shot.width for i in changed]
    ys = [i // shot.width for i in changed]
    box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    well = shot.crop(box[0] + WELL.x + 4, box[1] + WELL.y + 4, WELL.w - 8, WELL.h - 8)
    return (shot, box) if len(well.colours()) > 2 else None


def locate(shot, box):
    """Where in box the main window lies: the place where the screen shows
    a plain part of the background picture (the title strip right of the
    title), as drawn."""
    x, y, w, h = 200, 4, 200, 14
    want = art("radioall").crop(x, y, w, h).data
    for y0 in range(box[1], box[1] + box[3] - MAIN_SIZE.h + 1):
        for x0 in range(box[0], box[0] + box[2] - MAIN_SIZE.w + 1):
            if shot.crop(x0 + x, y0 + y, w, h).data == want:
                return x0, y0
    return None


class LargeScreen(XServer):
    """An X server whose screen holds the window where the layout puts it at 2x."""

    SCREEN = (2048, 1536)


class ScaledWindows:
    """What a test needs to find the program's windows on a screen of
    `scale` (QT_SCALE_FACTOR): sizes and places in device pixels."""

    scale = 1

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tonebird-scale-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.x = LargeScreen()
        self.addCleanup(self.x.close)
        self.home = Home(self.tmp / "user")
        self._starts = 0
        self.programs = []

    def start_program(self):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log",
                          extra_env={"QT_SCALE_FACTOR": f"{self.scale:g}"})
        self.programs.append(program)
        return program

    def main_size(self):
        return (dev(MAIN_SIZE.w, self.scale), dev(MAIN_SIZE.h, self.scale))

    def find_main(self):
        found = [w for w in self.x.windows_of("tonebird") if (w.width, w.height) == self.main_size()]
        shown = [w for w in found if self.x.viewable(w.wid)]
        return (shown or found or [None])[0]

    def well_is_empty(self, shot, window):
        x, y, w, h = dev_rect(WELL, self.scale)
        return len(shot.crop(window.x + x + 8, window.y + y + 8, w - 16, h - 16).colours()) <= 2

    def about_boxes(self):
        size = (dev(ABOUT["kSize"].w, self.scale), dev(ABOUT["kSize"].h, self.scale))
        return [w for w in self.x.windows_of("tonebird") if (w.width, w.height) == size]

    def point(self, window, layout_point):
        return (window.x + dev(layout_point[0], self.scale), window.y + dev(layout_point[1], self.scale))

    def crop(self, shot, window, rect):
        x, y, w, h = dev_rect(rect, self.scale)
        return shot.crop(window.x + x, window.y + y, w, h)


class ScaleTest(ScaledWindows, ProgramTestCase):
    """Under Xvfb with QT_SCALE_FACTOR 1, 1.5 and 2."""

    def setUp(self):
        super().setUp()
        self.x.set_root_colour(ROOT_NAME)

    def show_at(self, scale):
        """The program started for a screen of scale, its window showing the catalogue."""
        for program in self.programs:
            program.end_group()
        self.scale = scale
        program = self.start_program()
        window = self.main_window()
        self.x.move_pointer(5, 1500)  # no hover picture, no tooltip
        return program, window

    def test_corners_are_cut_exactly_and_no_key_colour_shows_at_every_scale(self):
        for scale in (1, 1.5, 2):
            with self.subTest(scale=scale):
                _, window = self.show_at(scale)
                self.assertEqual((window.width, window.height), self.main_size())
                shot = self.x.screenshot()
                whole = shot.crop(window.x, window.y, window.width, window.height)
                self.assertNotIn(bytes(KEY), whole.colours(),
                                 f"key colour shows: {self.keep_screenshot(f'key-{scale:g}x')}")
                cut = key_pixels(scale)
                # Every pixel the shape cuts shows the root; no other does
                # (a seam or gap along the scaled shape would).
                wrong = [(x, y) for y in range(whole.height) for x in range(whole.width)
                         if (whole.pixel(x, y) == ROOT) != ((x, y) in cut)]
                self.assertEqual(wrong[:10], [], f"at {scale:g}x, {len(wrong)} pixels wrong: "
                                 + self.keep_screenshot(f"corners-{scale:g}x"))

    def test_at_2x_a_buttons_rim_is_drawn_for_the_device_pixel(self):
        _, window = self.show_at(2)
        rect = MAIN["kMoren"]
        shown = self.crop(self.x.screenshot(), window, rect)
        drawn, blown_up = art("moren_b", 2), doubled(art("moren_b"))
        # The screen shows the 2x picture, pixel for pixel...
        self.assertLess(differing(shown, drawn, 8), shown.width * shown.height // 100,
                        self.keep_screenshot("rim-2x"))
        # ...whose rim, a hairline of one device pixel, no 1x picture blown up has.
        rim = (0, 0, shown.width, 10)  # the top of the tab: its outline and bright rim
        self.assertGreater(split_blocks(shown.crop(*rim)), 40)
        self.assertEqual(split_blocks(blown_up.crop(*rim)), 0)
        self.assertGreater(differing(shown.crop(*rim), blown_up.crop(*rim), 24), 100)

    def test_a_press_at_a_buttons_layout_centre_presses_it_at_every_scale(self):
        for scale in (1.5, 2):
            with self.subTest(scale=scale):
                program, window = self.show_at(scale)
                add_size = (dev(ADD["kSize"].w, scale), dev(ADD["kSize"].h, scale))
                tianjia = MAIN["kTianjia"]
                normal, hover = art("tianjia_b", scale), art("tianjia_c", scale)
                self.x.move_pointer(*self.point(window, tianjia.centre))

                def lit():
                    shown = self.crop(self.x.screenshot(), window, tianjia)
                    return distance(shown, hover) < distance(shown, normal)
                self.wait(lit, f"the hover picture of 添加电台 at {scale:g}x")

                self.x.click(*self.point(window, tianjia.centre))

                def dialog():
                    return next((w for w in self.x.windows_of("tonebird")
                                 if (w.width, w.height) == add_size and self.x.viewable(w.wid)), None)
                box = self.wait(dialog, f"the add dialog at {scale:g}x", diagnose=self.describe_windows)
                self.x.click(*self.point(box, ADD["kCancel"].centre))
                self.wait(lambda: not self.x.viewable(box.wid), f"取消 to close the dialog at {scale:g}x")

                self.x.click(*self.point(window, MAIN["kClose"].centre))
                self.assertEqual(program.wait_exit(), 0, program.output()[-2000:])


class SeeThroughCornersTest(ProgramTestCase):
    """On a Wayland session (headless weston), natively and through
    XWayland: the cut corners show what lies behind, with no key colour."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = missing_tools(wayland.TOOLS)
        if missing:
            raise unittest.SkipTest("no Wayland session to run in: missing " + ", ".join(missing)
                                    + " (scripts/install-deps.sh --tests)")

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tonebird-wl-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = wayland.SessionHome(self.tmp / "user")
        self.x = wayland.Weston(self.home.runtime)
        self.addCleanup(self.x.close)
        self._starts = 0
        self.programs = []

    def assert_corners_see_through(self, shot, bare, box, what):
        name = f"see-through-{what}"
        self.assertNotIn(bytes(KEY), shot.colours(), f"key colour shows: {self.keep_screenshot(name)}")
        at = locate(shot, box)
        self.assertIsNotNone(at, f"the window's picture is not on the screen: {self.keep_screenshot(name)}")
        x0, y0 = at

        def behind(x, y):
            # The desktop, or the compositor's shadow over it (the desktop
            # darker, its colour kept): no pixel of the window (its dark rim,
            # the key colour, black).
            shown, desktop = shot.pixel(x0 + x, y0 + y), bare.pixel(x0 + x, y0 + y)
            f = sum(shown) / max(1, sum(desktop))
            return f >= 0.35 and all(abs(a - f * b) <= 12 for a, b in zip(shown, desktop))
        opaque = [(x, y) for x, y in key_pixels_1x() if not behind(x, y)]
        self.assertEqual(opaque[:10], [], f"{len(opaque)} corner pixels hide the desktop: "
                         + self.keep_screenshot(name))

    def test_native_window_is_see_through_at_its_corners(self):
        if not wayland.qt_wayland_plugin():
            self.skipTest("Qt's Wayland platform plugin is missing (qt6-wayland)")
        self.home.platform = "wayland"
        bare = settled(self.x)
        program = self.start_program()

        shot, box = self.wait(lambda: shown_on_wayland(self.x, bare),
                              "the window to show the catalogue on the Wayland screen",
                              interval=1.0, diagnose=self.describe_windows)
        self.assertEqual(box[2:], tuple(MAIN_SIZE), self.keep_screenshot("native-size"))
        self.assert_corners_see_through(shot, bare, box, "native")
        self.assertTrue(program.alive(), program.output())

    def test_window_through_xwayland_is_see_through_at_its_corners(self):
        bare = settled(self.x)
        self.start_program()
        self.main_window()  # an X11 window, showing the catalogue
        # Weston places X11 windows as it does its own, not at their X11
        # coordinates, and gives them a shadow: the window is found by its
        # picture among what changed.
        shot, box = self.wait(lambda: shown_on_wayland(self.x, bare), "the window on the screen",
                              interval=1.0, diagnose=self.describe_windows)
        self.assert_corners_see_through(shot, bare, box, "xwayland")


if __name__ == "__main__":
    unittest.main()
