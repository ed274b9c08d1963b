#!/usr/bin/env python3
"""Takes screenshots of the real program, to look at by eye.

    python3 tests/process/screenshot.py build/tonebird out.png [--no-tray]

Starts its own Xvfb (root painted magenta, so the cut-away corners show)
with trayer as the notification area, starts the program with fresh
folders, waits for the catalogue and writes:

    out.png        the screen with the main window
    out-menu.png   the tray menu popped up from the tray icon
    out-about.png  the about box, opened from the menu
    out-menu-1to1.png, out-about-1to1.png   the menu and the box alone

Then it chooses the menu's exit item and prints the program's exit status.
With --no-tray there is no notification area: only out.png is written and
the program is closed with its close button.
"""

import argparse
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.layout import CLOSE_BUTTON  # noqa: E402
from tonebird_testing.program import ProgramTestCase, catalogue_title  # noqa: E402


class _Shooter(ProgramTestCase):
    """Borrows the test case's helpers; runs no tests itself."""

    def runTest(self):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("binary", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--no-tray", action="store_true")
    args = parser.parse_args()

    out = args.out.resolve()
    out.parent.mkdir(parents=True, exist_ok=True)
    stem = out.with_suffix("")
    binary = args.binary.resolve()
    os.environ["TONEBIRD_BIN"] = str(binary)
    _Shooter.binary = binary
    _Shooter.catalogue = catalogue_title(binary.parent / "site")

    shooter = _Shooter()
    shooter.setUp()
    try:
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
            shooter.click_menu_item(menu, 2)  # about
            box = shooter.wait(lambda: next(iter(shooter.visible_about_boxes()), None),
                               "the about box")
            x.move_pointer(5, 1000)
            shot = x.screenshot()
            shot.save_png(f"{stem}-about.png")
            shot.crop(box.x, box.y, box.width, box.height).save_png(f"{stem}-about-1to1.png")
            print(f"about box: {stem}-about.png")
            shooter.click_menu_item(shooter.open_menu(icon.x + icon.width // 2,
                                                      icon.y + icon.height // 2), 4)  # exit
        print(f"exit status: {program.wait_exit()}")
    finally:
        shooter.doCleanups()


if __name__ == "__main__":
    main()
