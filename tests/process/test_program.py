"""The real program under Xvfb, driven from outside with X clicks.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_program.py
"""

import signal
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.layout import (ABOUT_BARE, BARE_BACKGROUND, CLOSE_BUTTON,  # noqa: E402
                                     MAIN_POS, MAIN_SIZE, MIN_BUTTON, WELL)
from tonebird_testing.procs import group_alive  # noqa: E402
from tonebird_testing.program import ABOUT_CAPTION, ProgramTestCase  # noqa: E402

# The tray menu from top to bottom.
MENU_ROWS = ["item", "item", "item", "separator", "item", "separator", "item"]
HOME, UPDATE, ABOUT, SHOW, EXIT = range(5)


def centre(w):
    return w.x + w.width // 2, w.y + w.height // 2


class ShutdownTest(ProgramTestCase):
    """Closing ends playback, the tray icon and the whole program."""

    def check_program_ended(self, program, stream, closed_before):
        self.assertEqual(program.wait_exit(), 0, program.output())
        self.wait(lambda: stream.count("CLOSE /live.mp3") > closed_before,
                  "the stream connection to be closed")
        self.wait(lambda: not self.tray_icons(), "the tray icon to go")
        self.assertIsNone(self.find_main())
        self.assertEqual(self.about_boxes(), [])
        # The web engine's helper processes end with the program.
        self.wait(lambda: not group_alive(program.pid), "the program's helper processes to end")

    def test_close_button_ends_the_program(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        # The about box, shown or only made (hidden) by a first popup of the
        # menu it holds, must not keep the program alive.
        for about_box in ("none", "shown", "hidden"):
            with self.subTest(about_box=about_box):
                program = self.start_program()
                window = self.main_window()
                icon = self.tray_icon()
                self.play_test_station(window, stream)
                if about_box == "shown":
                    self.click_menu_item(self.open_menu(*centre(icon)), ABOUT)
                    self.wait(self.visible_about_boxes, "the about box")
                elif about_box == "hidden":
                    menu = self.open_menu(*centre(icon))
                    self.x.key("Escape")
                    self.wait(lambda: not self.x.viewable(menu.wid), "the menu to close")
                    self.assertEqual(len(self.about_boxes()), 1)
                    self.assertEqual(self.visible_about_boxes(), [])
                closed_before = stream.count("CLOSE /live.mp3")
                self.click_in_window(window, CLOSE_BUTTON)
                self.check_program_ended(program, stream, closed_before)

    def test_exit_item_of_the_tray_menu_ends_the_program(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        program = self.start_program()
        window = self.main_window()
        icon = self.tray_icon()
        self.play_test_station(window, stream)
        self.click_menu_item(self.open_menu(*centre(icon)), EXIT)
        self.check_program_ended(program, stream, 0)


class TrayTest(ProgramTestCase):
    """With a notification area: the icon, hiding, the menu and the about box."""

    def setUp(self):
        super().setUp()
        self.x.start_tray_host()
        self.program = self.start_program()
        self.window = self.main_window()
        self.icon = self.tray_icon()

    def hide_with_min(self):
        self.click_in_window(self.window, MIN_BUTTON)
        self.wait(lambda: self.x.map_state(self.window.wid) == "IsUnMapped",
                  "min to hide the window")
        # A user needs a moment to reach the tray icon. Known fault: a right
        # press on it within about half a second of hiding pops the menu up
        # and closes it again at once (a focus change that follows the hide
        # reaches the new popup and closes it).
        time.sleep(1.5)

    def assert_shown_in_place(self):
        self.wait(lambda: self.x.viewable(self.window.wid), "the window to be shown")
        now = next(w for w in self.x.tree() if w.wid == self.window.wid)
        self.assertEqual((now.x, now.y, now.width, now.height), MAIN_POS + MAIN_SIZE)

    def test_icon_docks_and_the_window_has_no_taskbar_entry(self):
        self.assertLessEqual(self.icon.width, 32)
        self.assertLessEqual(self.icon.height, 32)
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", self.x.window_types(self.window.wid))

    def test_min_hides_and_a_left_press_on_the_icon_shows_again(self):
        self.hide_with_min()
        self.assertTrue(self.program.alive())
        self.assertEqual(len(self.tray_icons()), 1)
        self.x.click(*centre(self.icon))
        self.assert_shown_in_place()
        # A left press while the window shows changes nothing.
        self.x.click(*centre(self.icon))
        self.assert_shown_in_place()

    def test_menu_rows_and_the_site_items(self):
        menu = self.open_menu(*centre(self.icon))
        _, bands = self.menu_items(menu)
        if [kind for kind, _, _ in bands] != MENU_ROWS:
            self.fail(f"menu rows {bands}; screen: {self.keep_screenshot('menu')}")
        # Home page and check for updates both open the maker's site.
        self.click_menu_item(menu, HOME)
        self.wait(lambda: len(self.home.opened()) == 1, "the home page item to open the site")
        self.click_menu_item(self.open_menu(*centre(self.icon)), UPDATE)
        self.wait(lambda: len(self.home.opened()) == 2, "the update item to open the site")
        for line in self.home.opened():
            self.assertTrue(line.endswith("/index.html"), line)
        self.assertTrue(self.program.alive())

    def test_right_press_on_bare_background_pops_the_menu(self):
        menu = self.open_menu(self.window.x + BARE_BACKGROUND[0], self.window.y + BARE_BACKGROUND[1])
        _, bands = self.menu_items(menu)
        self.assertEqual([kind for kind, _, _ in bands], MENU_ROWS)
        self.click_menu_item(menu, SHOW)
        self.assert_shown_in_place()

    def test_about_box_is_single_and_closes_on_a_click(self):
        for _ in range(2):
            self.click_menu_item(self.open_menu(*centre(self.icon)), ABOUT)
            self.wait(lambda: len(self.visible_about_boxes()) == 1, "one about box")
        boxes = self.about_boxes()
        self.assertEqual(len(boxes), 1, boxes)
        box = boxes[0]
        self.assertEqual(self.x.window_name(box.wid), ABOUT_CAPTION)
        self.assertTrue(self.x.viewable(self.window.wid), "the main window stays usable")

        self.click_in_window(box, ABOUT_BARE)
        self.wait(lambda: not self.about_boxes(), "a click on the about box to close it")
        self.assertTrue(self.program.alive())

        # The menu comes back after its holder was destroyed, and makes a new box.
        self.click_menu_item(self.open_menu(*centre(self.icon)), ABOUT)
        self.wait(lambda: len(self.visible_about_boxes()) == 1, "the about box again")

    def test_show_item_brings_the_hidden_window_back(self):
        self.hide_with_min()
        self.click_menu_item(self.open_menu(*centre(self.icon)), SHOW)
        self.assert_shown_in_place()

    def test_second_start_shows_the_hidden_window_and_ends(self):
        self.hide_with_min()
        self.assertEqual(self.run_second_start(), 0)
        self.assert_shown_in_place()
        self.assertTrue(self.program.alive())
        self.assertEqual(len(self.tray_icons()), 1)


class WithoutTrayTest(ProgramTestCase):
    """No notification area: the window must stay reachable."""

    def setUp(self):
        super().setUp()
        # A window manager does the minimising; there is no tray host.
        self.x.start_window_manager()
        self.program = self.start_program()
        self.window = self.main_window()

    def test_min_minimises_and_a_second_start_restores(self):
        self.assertNotIn("_NET_WM_WINDOW_TYPE_UTILITY", self.x.window_types(self.window.wid),
                         "without a tray the window keeps its taskbar entry")
        self.click_in_window(self.window, MIN_BUTTON)
        self.wait(lambda: self.x.wm_state(self.window.wid) == "Iconic"
                  and self.x.map_state(self.window.wid) == "IsUnMapped",
                  "min to minimise the window")
        self.assertTrue(self.program.alive())

        self.assertEqual(self.run_second_start(), 0)
        self.wait(lambda: self.x.wm_state(self.window.wid) == "Normal"
                  and self.x.viewable(self.window.wid), "the window to come back")
        self.assertTrue(self.program.alive())

    def test_close_button_ends_the_program(self):
        self.click_in_window(self.window, CLOSE_BUTTON)
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())


class StartupTest(ProgramTestCase):
    """What a user sees in the first seconds."""

    MAGENTA = (255, 0, 255)

    def test_window_then_page_then_data_folder(self):
        self.x.set_root_colour("magenta")
        program = self.start_program()
        first_window = self.wait(lambda: (lambda w: w if w and self.x.viewable(w.wid) else None)(
            self.find_main()), "the main window to be shown", interval=0.05)
        # The first frame the window draws (a GL window may be mapped a moment
        # before it has drawn anything).
        def painted():
            shot = self.x.screenshot()
            return shot if shot.pixel(MAIN_POS[0] + 250, MAIN_POS[1] + 60) != self.MAGENTA else None
        first = self.wait(painted, "the main window to draw itself", interval=0.05)
        self.assertTrue(self.well_is_empty(first, first_window),
                        "the page shows only after the window")
        self.assertNotEqual(self.x.window_name(first_window.wid), self.catalogue)
        self.assertFalse(self.home.data_folder.exists())

        def page_shown():
            w = self.find_main()
            if w is None or not self.x.viewable(w.wid):
                return None
            shot = self.x.screenshot()
            return None if self.well_is_empty(shot, w) else shot
        shown = self.wait(page_shown, "the catalogue to show in the well")
        self.assertFalse(self.home.data_folder.exists(),
                         "the data folder is made after the page shows")
        self.wait(lambda: self.x.window_name(self.find_main().wid) == self.catalogue,
                  "the caption to become the catalogue's title")
        self.wait(self.home.data_folder.is_dir, "the data folder to be made")
        self.assertEqual([p.name for p in self.home.data_folder.iterdir()], [])

        # Rounded corners: the key colour is cut away and the root shows through.
        x0, y0 = MAIN_POS
        w, h = MAIN_SIZE
        for shot in (first, shown):
            for corner in ((x0, y0), (x0 + w - 1, y0), (x0, y0 + h - 1), (x0 + w - 1, y0 + h - 1)):
                self.assertEqual(shot.pixel(*corner), self.MAGENTA, f"corner {corner}")
            for inside in ((x0 + 250, y0 + 60), (x0 + 8, y0 + 8), (x0 + w - 9, y0 + h - 9)):
                self.assertNotEqual(shot.pixel(*inside), self.MAGENTA, f"inside {inside}")
            # No key-coloured pixel of the skin is left on screen.
            self.assertNotIn(b"\xff\xff\x00", shot.crop(x0, y0, w, WELL[1]).colours())
        self.assertTrue(program.alive())


    # Showing the page the first time must not make the toolkit build the
    # main window's X window anew (the window would vanish for a moment about
    # 1.5 s after start and come back as a different window).
    def test_window_stays_the_same_when_the_page_shows(self):
        self.start_program()
        first = self.wait(lambda: (lambda w: w if w and self.x.viewable(w.wid) else None)(
            self.find_main()), "the main window to be shown", interval=0.05)
        # Past the count that shows the page.
        time.sleep(3)
        now = self.main_window()
        self.assertEqual(now.wid, first.wid, "the main window was replaced")


class DataFolderTest(ProgramTestCase):

    def test_a_file_in_place_of_the_data_folder_is_left_alone(self):
        self.home.data_folder.write_bytes(b"not a folder\n")
        program = self.start_program()
        window = self.main_window()
        self.wait(lambda: self.x.window_name(window.wid) == self.catalogue, "the catalogue")
        # The folder step is due about 4.5 s after start; stay well past it.
        deadline = time.monotonic() + 7
        while time.monotonic() < deadline:
            self.assertTrue(program.alive(), program.output())
            time.sleep(0.5)
        self.assertEqual(self.home.data_folder.read_bytes(), b"not a folder\n")
        self.assertEqual([p.name for p in self.home.data.iterdir()], ["Tonebird"])
        self.assertTrue(self.x.viewable(window.wid))
        # No message box or other window came up.
        others = [w for w in self.x.windows_of("tonebird")
                  if w.wid != window.wid and w.depth == 0 and self.x.viewable(w.wid)]
        self.assertEqual(others, [])


class CrashRecoveryTest(ProgramTestCase):

    def test_start_after_a_player_was_killed_while_playing(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        first = self.start_program()
        window = self.main_window()
        self.play_test_station(window, stream)
        sockets = list(self.home.runtime.glob("*.sock"))
        self.assertEqual(len(sockets), 1, list(self.home.runtime.iterdir()))

        first.kill(signal.SIGKILL)
        self.assertEqual(first.wait_exit(), -signal.SIGKILL)
        first.end_group()
        self.wait(lambda: stream.count("CLOSE /live.mp3") >= 1, "the dead player's connection to drop")
        self.assertTrue(sockets[0].exists(), "the killed player leaves its socket behind")

        second = self.start_program()
        window = self.main_window()
        self.tray_icon()
        self.play_test_station(window, stream)
        self.assertTrue(second.alive())
        # It is the running player now: a further start hands over to it.
        self.assertEqual(self.run_second_start(), 0)
        self.assertTrue(second.alive())
        self.assertTrue(self.x.viewable(window.wid))


if __name__ == "__main__":
    unittest.main()
