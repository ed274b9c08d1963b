#!/usr/bin/env python3
"""Takes screenshots of the real program, to look at by eye.

    python3 tests/process/screenshot.py build/tonebird out.png [--no-tray]
    python3 tests/process/screenshot.py build/tonebird out.png --scale 2
    python3 tests/process/screenshot.py build/tonebird out.png --wayland

Starts its own Xvfb (root painted magenta, so the cut-away corners show)
with trayer as the notification area, starts the program with fresh
folders, waits for the catalogue and writes:

    out.png        the screen with the main window
    out-menu.png   the tray menu popped up from the tray icon
    out-about.png  the about box, opened from the menu
    out-menu-1to1.png, out-about-1to1.png   the menu and the box alone

With --playing TITLE the program plays the test radio (its ICY title
TITLE) from a favorites page and out.png is the screen once the station's
label names the song; out-window.png is the window alone.

Then it chooses the menu's exit item and prints the program's exit status.
With --no-tray there is no notification area: only out.png is written and
the program is closed with its close button.

With --scale F the screen scales by F (QT_SCALE_FACTOR), on a screen large
enough for the window at 2x. With --crop X,Y,W,H (or --scale with --no-tray)
out.png, the screen, out-window.png, the window alone at 1:1, and
out-crop.png, those layout pixels of the window, are written, and the
program is closed with its close button. With --wayland the program runs
natively on a headless weston of its own (on its desktop background) and
out.png, the compositor's screen, and out-window.png are written.
"""

import argparse
import os
import time
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing import wayland  # noqa: E402
from tonebird_testing.favorites import STATION_AT  # noqa: E402
from tonebird_testing.layout import CLOSE_BUTTON, MAIN, MY_FAVORITES  # noqa: E402
from tonebird_testing.liveradio import ChangingTitleRadio  # noqa: E402
from tonebird_testing.program import ProgramTestCase, catalogue_title  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from test_scale import ScaledWindows, settled, shown_on_wayland  # noqa: E402


class _Shooter(ScaledWindows, ProgramTestCase):
    """Borrows the test case's helpers; runs no tests itself."""

    def runTest(self):
        pass


def shoot_scaled(shooter, out, stem, crop=None):
    x = shooter.x
    x.set_root_colour("magenta")
    program = shooter.start_program()
    window = shooter.main_window()
    x.move_pointer(5, x.SCREEN[1] - 20)
    shot = x.screenshot()
    shot.save_png(out)
    shot.crop(window.x, window.y, window.width, window.height).save_png(f"{stem}-window.png")
    print(f"main window at {shooter.scale:g}x: {out}, {stem}-window.png")
    if crop:
        shooter.crop(shot, window, crop).save_png(f"{stem}-crop.png")
        print(f"layout pixels {crop} at {shooter.scale:g}x: {stem}-crop.png")
    x.click(*shooter.point(window, CLOSE_BUTTON))
    print(f"exit status: {program.wait_exit()}")


def shoot_playing(shooter, out, stem, title):
    x = shooter.x
    x.set_root_colour("magenta")
    x.start_tray_host()
    radio = ChangingTitleRadio(title)
    shooter.addCleanup(radio.close)
    program = shooter.start_program()
    window = shooter.main_window()
    label = MAIN["kStationName"]

    def name_label():
        return x.screenshot().crop(window.x + label.x, window.y + label.y, label.w, label.h).data
    shooter.home.write_favorites("收藏", "测试电台", radio.url("/icy.mp3"))
    shooter.click_in_window(window, MY_FAVORITES)
    shooter.wait(lambda: x.window_name(window.wid) == "收藏", "the favorites page")
    x.move_pointer(5, 1000)  # no hover picture, no tooltip
    empty = name_label()
    shooter.click_in_window(window, STATION_AT)
    shooter.wait(lambda: radio.count("OPEN /icy.mp3") > 0, "the player to connect")
    x.move_pointer(5, 1000)
    shooter.wait(lambda: name_label() != empty, "the label to change")
    time.sleep(3)  # the title comes with the stream's first seconds
    shot = x.screenshot()
    shot.save_png(out)
    shot.crop(window.x, window.y, window.width, window.height).save_png(f"{stem}-window.png")
    print(f"playing {title!r}: {out}, {stem}-window.png")
    shooter.click_in_window(window, CLOSE_BUTTON)
    print(f"exit status: {program.wait_exit()}")


def shoot_wayland(shooter, out, stem):
    home = wayland.SessionHome(shooter.tmp / "wayland-user")
    home.platform = "wayland"
    shooter.home = home
    shooter.x.close()
    shooter.x = wayland.Weston(home.runtime)
    shooter.addCleanup(shooter.x.close)
    bare = settled(shooter.x)
    program = shooter.start_program()
    shot, box = wait_for(lambda: shown_on_wayland(shooter.x, bare), timeout=120, interval=1.0,
                         what="the window on weston")
    shot.save_png(out)
    shot.crop(*box).save_png(f"{stem}-window.png")
    print(f"native Wayland window at {box}: {out}, {stem}-window.png")
    program.end_group()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("binary", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--no-tray", action="store_true")
    parser.add_argument("--scale", type=float, default=1)
    parser.add_argument("--wayland", action="store_true")
    parser.add_argument("--playing", metavar="TITLE", help="play the test radio sending TITLE")
    parser.add_argument("--crop", type=lambda v: tuple(int(n) for n in v.split(",")),
                        metavar="X,Y,W,H", help="also write out-crop.png: these layout pixels")
    args = parser.parse_args()

    out = args.out.resolve()
    out.parent.mkdir(parents=True, exist_ok=True)
    stem = out.with_suffix("")
    binary = args.binary.resolve()
    os.environ["TONEBIRD_BIN"] = str(binary)
    _Shooter.binary = binary
    _Shooter.catalogue = catalogue_title(binary.parent / "site")

    shooter = _Shooter()
    shooter.scale = args.scale
    shooter.setUp()
    try:
        if args.wayland:
            return shoot_wayland(shooter, out, stem)
        if args.playing:
            return shoot_playing(shooter, out, stem, args.playing)
        if args.crop or (args.scale != 1 and args.no_tray):
            return shoot_scaled(shooter, out, stem, args.crop)
        x = shooter.x
        x.set_root_colour("magenta")
        if not args.no_tray:
            x.start_tray_host()
        program = shooter.start_program()
        window = shooter.main_window()
        x.move_pointer(5, 1000)  # no hover picture, no tooltip
        x.screenshot().save_png(out)
        print(f"main window: {out}")

        if args.no_tray:
            shooter.click_in_window(window, CLOSE_BUTTON)
        else:
            icon = shooter.tray_icon()
            menu = shooter.open_menu(icon.x + icon.width // 2, icon.y + icon.height // 2)
            x.move_pointer(5, 1000)
            shot = x.screenshot()
            shot.save_png(f"{stem}-menu.png")
            shot.crop(menu.x, menu.y, menu.width, menu.height).save_png(f"{stem}-menu-1to1.png")
            print(f"tray menu: {stem}-menu.png")
            shooter.click_menu_item(menu, 4)  # about
            box = shooter.wait(lambda: next(iter(shooter.visible_about_boxes()), None),
                               "the about box")
            x.move_pointer(5, 1000)
            shot = x.screenshot()
            shot.save_png(f"{stem}-about.png")
            shot.crop(box.x, box.y, box.width, box.height).save_png(f"{stem}-about-1to1.png")
            print(f"about box: {stem}-about.png")
            shooter.click_menu_item(shooter.open_menu(icon.x + icon.width // 2,
                                                      icon.y + icon.height // 2), -1)  # exit
        print(f"exit status: {program.wait_exit()}")
    finally:
        shooter.doCleanups()


if __name__ == "__main__":
    main()
