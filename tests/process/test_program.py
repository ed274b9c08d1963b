"""The real program under Xvfb, driven from outside with X clicks.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_program.py
"""

import json
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.layout import (ABOUT_BARE, ADD, BARE_BACKGROUND, CLOSE_BUTTON,  # noqa: E402
                                     MAIN, MAIN_POS, MAIN_SIZE, MIN_BUTTON, WELL)
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.procs import group_alive  # noqa: E402
from tonebird_testing.program import ABOUT_CAPTION, BusProgramTestCase, Program, ProgramTestCase  # noqa: E402
from tonebird_testing import wayland  # noqa: E402
from tonebird_testing.xserver import missing_tools  # noqa: E402

# The tray menu from top to bottom.
# 播放/停止 and the 收藏电台 submenu; the site, the about box and 显示界面; the songs
# and favorites (收听记录, 整理收藏, 复制歌名, 歌曲通知, 启动时继续播放); the player's tools (开始录音, the 定时停止 submenu, 音量均衡, 导入收藏…, 导出收藏…); 退出 last.
MENU_ROWS = ["item", "item", "separator", "item", "item", "item", "separator", "item", "separator",
             "item", "item", "item", "item", "item", "separator", "item", "item", "item", "item", "item",
             "separator", "item"]
PLAY_STOP, FAVORITES, HOME, UPDATE, ABOUT, SHOW, HISTORY, ORGANIZE, COPY_SONG, NOTIFY = range(10)
EXIT = -1


ADD_BUTTON = MAIN["kTianjia"].centre
ADD_SIZE = ADD["kSize"]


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
        # The web engine's helper processes end with the program, and so does
        # whatever else it started, inside its process group or not.
        self.wait(lambda: not group_alive(program.pid), "the program's helper processes to end")
        self.wait(lambda: not self.home.processes(), "every process the program started to end",
                  diagnose=lambda: f"left: {self.home.processes()}")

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

    def test_sigterm_and_sigint_end_the_program_as_exit_does(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                program = self.start_program()
                window = self.main_window()
                self.tray_icon()
                self.play_test_station(window, stream)
                closed_before = stream.count("CLOSE /live.mp3")
                program.kill(sig)
                self.check_program_ended(program, stream, closed_before)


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
        # No pause: the tray icon answers at once, the menu included.

    def assert_shown_in_place(self):
        # A show that comes more than a moment after the hide (a busy
        # machine) finds the window process ended: a new one shows a new
        # window, in the same place.
        def shown():
            w = self.find_main()
            return w if w is not None and self.x.viewable(w.wid) else None
        now = self.wait(shown, "the window to be shown", diagnose=self.describe_windows)
        self.window = now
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
        # Esc closes it as well.
        self.x.key("Escape")
        self.wait(lambda: not self.about_boxes(), "Esc to close the about box")

    def test_show_item_brings_the_hidden_window_back(self):
        self.hide_with_min()
        self.click_menu_item(self.open_menu(*centre(self.icon)), SHOW)
        self.assert_shown_in_place()

    def test_menu_stays_up_for_a_right_press_right_after_min(self):
        # The press follows the hide before the desktop has settled.
        self.click_in_window(self.window, MIN_BUTTON)
        self.click_menu_item(self.open_menu(*centre(self.icon)), SHOW)
        self.assert_shown_in_place()

    def test_second_start_shows_the_hidden_window_and_ends(self):
        self.hide_with_min()
        self.assertEqual(self.run_second_start(), 0)
        self.assert_shown_in_place()
        self.assertTrue(self.program.alive())
        self.assertEqual(len(self.tray_icons()), 1)

    def add_dialogs(self):
        return [w for w in self.x.windows_of("tonebird")
                if (w.width, w.height) == ADD_SIZE and self.x.viewable(w.wid)]

    def test_tray_menu_works_while_the_add_dialog_is_open(self):
        self.click_in_window(self.window, ADD_BUTTON)
        self.wait(self.add_dialogs, "the add dialog to open")
        # The show item has nothing to do; the menu and the program go on.
        self.click_menu_item(self.open_menu(*centre(self.icon)), SHOW)
        self.assertTrue(self.program.alive())
        self.assertTrue(self.add_dialogs(), "the dialog stays open")
        # The exit item ends the program, the dialog with it.
        self.click_menu_item(self.open_menu(*centre(self.icon)), EXIT)
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())
        self.wait(lambda: not self.tray_icons(), "the tray icon to go")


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


class TrayHostGoneTest(ProgramTestCase):
    """The notification area goes away while the program runs (a panel that
    ends or restarts): the window must stay reachable."""

    def setUp(self):
        super().setUp()
        self.x.start_window_manager()
        self.host = self.x.start_tray_host()
        self.program = self.start_program()
        self.window = self.main_window()
        self.tray_icon()

    def tray_icons(self):
        """Our windows docked in trayer's panel, which the window manager
        keeps in a frame of its own."""
        tree = self.x.tree()
        panels = {w.wid for w in tree if "trayer" in w.res_class.lower() and w.name == "panel"}
        parents = {w.wid: w.parent for w in tree}

        def inside_panel(w):
            p = w.parent
            while p:
                if p in panels:
                    return True
                p = parents.get(p, 0)
            return False

        return [w for w in tree if '"tonebird"' in w.res_class and inside_panel(w)]

    def stop_host(self):
        self.x.procs.stop(self.host)
        self.wait(lambda: not self.x.selection_owner("_NET_SYSTEM_TRAY_S0"),
                  "the notification area to go")

    def shown_window(self):
        w = self.find_main()
        return w if w is not None and self.x.viewable(w.wid) else None

    def assert_taskbar_entry(self, window):
        self.assertNotIn("_NET_WM_WINDOW_TYPE_UTILITY", self.x.window_types(window.wid),
                         "without a tray the window has a taskbar entry")

    def test_min_minimises_once_the_host_is_gone(self):
        self.stop_host()
        self.click_in_window(self.window, MIN_BUTTON)

        def minimised():
            w = self.find_main()
            return w if w is not None and self.x.wm_state(w.wid) == "Iconic" else None
        window = self.wait(minimised, "min to minimise the window", diagnose=self.describe_windows)
        self.assert_taskbar_entry(window)
        self.assertTrue(self.program.alive())

        self.assertEqual(self.run_second_start(), 0)
        self.wait(lambda: (w := self.shown_window()) and self.x.wm_state(w.wid) == "Normal",
                  "the window to come back")

    def test_hidden_window_comes_back_when_the_host_goes_and_hides_again_when_it_returns(self):
        self.click_in_window(self.window, MIN_BUTTON)
        self.wait(lambda: not self.x.viewable(self.window.wid), "min to hide the window")
        self.stop_host()
        window = self.wait(self.shown_window, "the window to come back",
                           diagnose=self.describe_windows)
        self.assert_taskbar_entry(window)

        # A panel that starts again gets the icon back, and min hides to it.
        # The toolkit docks the icon as soon as the panel is there; the
        # program's own look at the tray (every 2 s) then shows the icon
        # anew. Min is pressed once both have happened.
        self.x.start_tray_host()
        self.tray_icon()
        time.sleep(2.5)
        icon = self.tray_icon()
        self.click_in_window(window, MIN_BUTTON)
        self.wait(lambda: self.shown_window() is None, "min to hide the window again")
        self.assertNotEqual(self.x.wm_state(self.find_main().wid), "Iconic")
        self.x.click(*centre(icon))
        self.wait(self.shown_window, "a left press on the icon to show the window")
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", self.x.window_types(self.shown_window().wid))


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


class LogTest(ProgramTestCase):
    """What a start from a terminal prints: each process's first line, every
    line naming its process, and none of the page engine's set-up report
    unless the user's logging rules ask for it."""

    FIRST_LINE = re.compile(r"^\[(player|window)\] \d\d:\d\d:\d\d\.\d{3} info tonebird\.start: "
                            r"Tonebird \d+\.\d+\.\d+\S*(?: \(git [^)]+\))?, (player|window) process "
                            r"\(pid (\d+)\): Qt 6\.\d+\.\d+, (.+), platform (\w+)$")

    def run_once(self, extra_env=None):
        program = self.start_program(extra_env=extra_env)
        self.main_window()
        program.kill(signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0, program.output())
        return program, program.output().splitlines()

    def test_first_lines_and_every_line_names_its_process(self):
        program, lines = self.run_once()
        firsts = {}
        for line in lines:
            match = self.FIRST_LINE.match(line)
            if match:
                self.assertEqual(match.group(1), match.group(2), line)
                self.assertNotIn(match.group(1), firsts, "one first line per process")
                firsts[match.group(1)] = match
        self.assertEqual(set(firsts), {"player", "window"}, "\n".join(lines))
        player, window = firsts["player"], firsts["window"]
        self.assertEqual(int(player.group(3)), program.pid)
        self.assertRegex(player.group(4), r"^libmpv \d+\.\d+$")
        self.assertRegex(window.group(4), r"^Qt WebEngine 6\.[\d.]+, Chromium \d+[\d.]*$")
        self.assertEqual((player.group(5), window.group(5)), ("xcb", "xcb"))
        # The player's first line comes first; nothing came before it.
        self.assertTrue(lines[0].startswith("[player]") and "tonebird.start" in lines[0], lines[0])
        untagged = [l for l in lines if l.strip() and not re.match(r"^\[(player|window)\] ", l)]
        self.assertEqual(untagged, [], "every line names its process; the engine's set-up is quiet")

    def test_the_users_logging_rules_bring_the_engine_report_back(self):
        _, quiet = self.run_once()
        self.assertFalse([l for l in quiet if "qt.webenginecontext" in l or "Init Parameters" in l], quiet)
        _, told = self.run_once({"QT_LOGGING_RULES": "qt.webenginecontext.info=true;tonebird.start.info=false"})
        self.assertTrue(any("qt.webenginecontext" in l for l in told), told)
        self.assertFalse([l for l in told if "tonebird.start" in l], "the user's rule silences the first line")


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


def children_of(pid):
    """Process ids whose parent is pid, read from /proc."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat_text = (entry / "stat").read_text()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold spaces and parentheses.
        fields = stat_text.rsplit(")", 1)[-1].split()
        if len(fields) > 1 and int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


def tree_of(pid):
    """pid and every process below it."""
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children_of(p))
    return tree


def window_processes(player_pid):
    """The player's window processes (its children that run the window program)."""
    found = []
    for child in children_of(player_pid):
        try:
            if b"tonebird-window" in Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0")[0]:
                found.append(child)
        except OSError:
            pass
    return found


def maps_page_engine(pid):
    try:
        return "libQt6WebEngineCore" in Path(f"/proc/{pid}/maps").read_text()
    except OSError:
        return False


class WindowProcessTest(ProgramTestCase):
    """The player lives on its own: the window and its page engine are a
    process of their own that comes and goes."""

    def shown_again(self, caption):
        """The main window once a new window process shows it with the page
        that was shown before, and the page is drawn."""
        def ready():
            w = self.find_main()
            if w is None or not self.x.viewable(w.wid) or self.x.window_name(w.wid) != caption:
                return None
            return None if self.well_is_empty(self.x.screenshot(), w) else w
        return self.wait(ready, f"the main window to show {caption!r} again", interval=0.2)

    def test_killed_window_leaves_the_music_playing_and_the_tray_opens_a_new_one(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        program = self.start_program()
        window = self.main_window()
        self.play_test_station(window, stream)
        [first] = self.wait(lambda: window_processes(program.pid), "the window process")
        closed = stream.count("CLOSE /live.mp3")

        os.kill(first, signal.SIGKILL)
        self.wait(lambda: not window_processes(program.pid), "the window process to be gone")
        self.wait(lambda: self.find_main() is None, "the window to go with its process")
        # The music plays on: the station's connection stays open while the
        # player goes on reading it.
        time.sleep(3)
        self.assertTrue(program.alive(), program.output())
        self.assertEqual(stream.count("CLOSE /live.mp3"), closed, "the stream was closed")

        # The tray works and brings a new window, with the catalogue.
        icon = self.tray_icon()
        self.x.click(*centre(icon))
        self.shown_again("收藏测试页")
        [second] = window_processes(program.pid)
        self.assertNotEqual(second, first)
        self.assertEqual(stream.count("CLOSE /live.mp3"), closed)

    def test_a_stopped_window_never_holds_the_player(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        program = self.start_program()
        window = self.main_window()
        self.play_test_station(window, stream)
        [stopped] = window_processes(program.pid)
        closed = stream.count("CLOSE /live.mp3")
        os.kill(stopped, signal.SIGSTOP)
        try:
            # The player answers a second start at once, and the tray's show
            # replaces the window that does not answer.
            self.assertEqual(self.run_second_start(), 0)
            self.x.click(*centre(self.tray_icon()))
            self.wait(lambda: [p for p in window_processes(program.pid) if p != stopped],
                      "a new window process")
            self.shown_again("收藏测试页")
            self.assertEqual(stream.count("CLOSE /live.mp3"), closed, "the music stopped")
        finally:
            if Path(f"/proc/{stopped}").exists():
                os.kill(stopped, signal.SIGCONT)

    def test_a_box_the_window_caused_never_makes_the_player_deaf(self):
        """Nothing plays and Ctrl+D asks for a favorite: the player's box
        waits. A second start meanwhile shows the window, which answers: the
        player hears it and keeps the window."""
        self.x.start_tray_host()
        program = self.start_program()
        window = self.main_window()
        [first] = self.wait(lambda: window_processes(program.pid), "the window process")
        self.x.move_pointer(window.x + 250, window.y + 300)
        self.x.key("ctrl+d")
        self.wait(lambda: next((w for w in self.x.windows_of("tonebird")
                                if w.name == "收藏失败" and self.x.viewable(w.wid)), None),
                  "the box that says nothing plays", diagnose=self.describe_windows)
        self.assertEqual(self.run_second_start(), 0)
        # Longer than the player waits for a shown window's answer.
        time.sleep(7)
        self.assertEqual(window_processes(program.pid), [first], program.output())
        self.assertTrue(program.alive())
        self.assertNotIn("does not answer", program.output())

    def test_killed_player_takes_every_process_of_the_program_with_it(self):
        self.x.start_tray_host()
        program = self.start_program()
        self.main_window()
        tree = tree_of(program.pid)
        self.assertGreaterEqual(len(tree), 3, "player, window process and the page engine's helpers")
        program.kill(signal.SIGKILL)
        self.assertEqual(program.wait_exit(), -signal.SIGKILL)
        self.wait(lambda: not [p for p in tree if Path(f"/proc/{p}").exists()
                               and Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[-1].split()[0] != "Z"],
                  "every process of the program to end", timeout=20)

    def test_hidden_and_playing_no_process_holds_the_page_engine(self):
        self.x.start_tray_host()
        stream = self.start_stream()
        program = self.start_program()
        window = self.main_window()
        self.play_test_station(window, stream)
        self.assertFalse(maps_page_engine(program.pid), "the player process loaded the page engine")
        self.assertTrue(any(maps_page_engine(p) for p in window_processes(program.pid)))
        closed = stream.count("CLOSE /live.mp3")

        # Dragged by its title strip first: it comes back where it was left.
        grab = (window.x + 200, window.y + 10)
        self.x.run("xdotool", "mousemove", str(grab[0]), str(grab[1]), "mousedown", "1",
                   "mousemove", str(grab[0] + 20), str(grab[1] + 10),
                   "mousemove", str(grab[0] + 40), str(grab[1] + 25), "mouseup", "1")
        moved = self.wait(lambda: next((w for w in [self.find_main()]
                                        if w and (w.x, w.y) == (window.x + 40, window.y + 25)), None),
                          "the window to follow the drag")
        time.sleep(0.5)

        self.click_in_window(moved, MIN_BUTTON)
        self.wait(lambda: not self.x.viewable(moved.wid), "the window to hide")
        self.wait(lambda: not window_processes(program.pid), "the window process to end after the hide")
        engine = [p for p in tree_of(program.pid) if maps_page_engine(p)]
        self.assertEqual(engine, [], "processes holding the page engine while hidden")
        self.assertEqual(stream.count("CLOSE /live.mp3"), closed, "the music stopped with the window")

        # Back from the tray at the same place.
        self.x.click(*centre(self.tray_icon()))
        again = self.shown_again("收藏测试页")
        self.assertEqual((again.x, again.y), (moved.x, moved.y))


# A stand-in for another user's program listening on a local socket: binds
# PATH; given UID:GID, becomes that user after binding (so that root can put
# it in a folder only we can enter while it listens as the other user); then
# listens, says "ready" and takes every client as a running player would.
FOREIGN_LISTENER = r"""
import os, socket, sys
path = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
if len(sys.argv) > 2:
    uid, gid = map(int, sys.argv[2].split(":"))
    os.setgroups([])
    os.setresgid(gid, gid, gid)
    os.setresuid(uid, uid, uid)
server.listen(16)
print("ready", flush=True)
while True:
    client, _ = server.accept()
    client.settimeout(2)
    try:
        client.recv(64)
    except OSError:
        pass
    client.close()
"""

# The soft limit on open files of an ordinary desktop session.
DESKTOP_OPEN_FILES = 1024


def closed_by_peer(sock):
    """True once the other end has closed the connection."""
    try:
        return sock.recv(1, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


class SingleInstanceTest(ProgramTestCase):
    """The socket a later start talks to: only our user can reach it, no
    client can wear the running player down, and no other user can keep the
    player from starting."""

    def setUp(self):
        super().setUp()
        self.x.start_tray_host()
        self.uid = os.geteuid()
        self.nobody = pwd.getpwnam("nobody")
        self.fresh_folders("first")

    def fresh_folders(self, name):
        """New user folders, and a temporary folder shared by all users as
        /tmp is, for the next program."""
        self.home = Home(self.tmp / name / "user")
        self.homes.append(self.home)
        self.shared = self.tmp / name / "shared"
        self.shared.mkdir()
        os.chmod(self.shared, 0o1777)
        # Other users may pass through to it.
        for folder in (self.tmp, self.tmp / name):
            os.chmod(folder, 0o711)

    def start_program(self):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log",
                          extra_env={"TMPDIR": str(self.shared)})
        self.programs.append(program)
        return program

    def require_root(self, what):
        if self.uid != 0:
            self.skipTest(f"{what} needs root (a file of another user)")

    def give_to_another_user(self, path):
        os.chown(path, self.nobody.pw_uid, self.nobody.pw_gid)

    def squat_shared_runtime_folder(self):
        """Another user has made the runtime folder the toolkit falls back to
        in the shared temporary folder, so that it cannot be used."""
        squatted = self.shared / f"runtime-{pwd.getpwuid(self.uid).pw_name}"
        squatted.mkdir(mode=0o700)
        self.give_to_another_user(squatted)

    def start_foreign_listener(self, path, bind_as_root):
        """Another user's program listening at `path`."""
        if bind_as_root:
            args = [sys.executable, "-c", FOREIGN_LISTENER, str(path),
                    f"{self.nobody.pw_uid}:{self.nobody.pw_gid}"]
        else:
            args = ["setpriv", f"--reuid={self.nobody.pw_uid}", f"--regid={self.nobody.pw_gid}",
                    "--clear-groups", sys.executable, "-c", FOREIGN_LISTENER, str(path)]
        listener = self.x.spawn(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, cwd="/")
        ready = listener.stdout.readline()
        if ready.strip() != b"ready":
            self.fail(f"the other user's listener did not start: {listener.stderr.read().decode()}")
        return listener

    def sockets(self, besides=()):
        """The program's socket files in the user's runtime folder and the
        shared temporary folder, at any depth."""
        found = [p for folder in (self.home.runtime, self.shared) for p in folder.rglob("*.sock")
                 if p.is_socket() and p not in besides]
        return sorted(found)

    def our_socket(self, besides=()):
        paths = self.wait(lambda: self.sockets(besides), "the program to make its socket")
        self.assertEqual(len(paths), 1, paths)
        return paths[0]

    def assert_private_folder(self, folder):
        info = os.lstat(folder)
        self.assertTrue(stat.S_ISDIR(info.st_mode), f"{folder} is not a real folder")
        self.assertEqual(info.st_uid, self.uid, f"{folder} is not ours")
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o700, f"{folder} is open to others")

    def assert_second_start_shows(self, program, window):
        """A later start finds this program and brings its hidden window back."""
        self.click_in_window(window, MIN_BUTTON)
        self.wait(lambda: self.x.map_state(window.wid) == "IsUnMapped", "min to hide the window")
        self.assertEqual(self.run_second_start(), 0, self.describe_windows())
        self.wait(lambda: self.x.viewable(window.wid), "the second start to show the window")
        self.assertTrue(program.alive(), program.output())

    def test_idle_connections_do_not_wear_the_player_down(self):
        program = self.start_program()
        window = self.main_window()
        path = self.our_socket()
        self.assertEqual(path.parent, self.home.runtime)
        # The usual limit, whatever the limit of the machine running the test.
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.prlimit(program.pid, resource.RLIMIT_NOFILE, (DESKTOP_OPEN_FILES, hard))

        clients = []
        self.addCleanup(lambda: [c.close() for c in clients])
        refused = None
        for _ in range(1000):
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            # A full queue makes connect() wait its turn, for 10 s at most.
            client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", 10, 0))
            try:
                client.connect(str(path))
            except OSError as error:
                client.close()
                refused = error
                break
            clients.append(client)
        self.assertTrue(program.alive(), program.output())
        self.assertIsNone(refused, f"connection {len(clients) + 1} failed")
        # Clients that say nothing are dropped, the earliest ones included.
        self.wait(lambda: all(closed_by_peer(c) for c in clients),
                  "the player to drop the silent clients",
                  diagnose=lambda: f"{sum(not closed_by_peer(c) for c in clients)} still open")
        self.assertTrue(program.alive(), program.output())
        self.assert_second_start_shows(program, window)

    def test_unusable_runtime_folder(self):
        def mode_0777(runtime):
            os.chmod(runtime, 0o777)

        def another_users(runtime):
            self.require_root("a runtime folder of another user")
            self.give_to_another_user(runtime)

        for case, spoil in (("mode 0777", mode_0777), ("another user's", another_users)):
            with self.subTest(runtime_folder=case):
                self.fresh_folders(case.replace(" ", "-").replace("'", ""))
                spoil(self.home.runtime)
                if self.uid == 0:
                    self.squat_shared_runtime_folder()
                program = self.start_program()
                try:
                    window = self.main_window()
                    path = self.our_socket()
                    self.assertNotEqual(path.parent, self.home.runtime)
                    self.assertEqual([p for p in self.home.runtime.iterdir() if p.is_socket()], [])
                    self.assert_private_folder(path.parent)
                    self.assert_second_start_shows(program, window)
                finally:
                    program.end_group()

    def test_listener_of_another_user_does_not_stop_the_start(self):
        self.require_root("a listener run as another user")
        for case in ("in the shared temporary folder", "in our runtime folder"):
            with self.subTest(listener=case):
                self.fresh_folders(case.replace(" ", "-"))
                if case == "in the shared temporary folder":
                    # Where a player without a private folder would listen.
                    os.chmod(self.home.runtime, 0o777)
                    self.squat_shared_runtime_folder()
                    foreign = self.shared / f"tonebird-{self.uid}.sock"
                    listener = self.start_foreign_listener(foreign, bind_as_root=False)
                else:
                    # Cannot happen without root's help; then nothing there is ours.
                    foreign = self.home.runtime / f"tonebird-{self.uid}.sock"
                    listener = self.start_foreign_listener(foreign, bind_as_root=True)
                program = self.start_program()
                try:
                    window = self.main_window()
                    self.assertTrue(foreign.is_socket(), "the other user's socket was removed")
                    self.assertIsNone(listener.poll())
                    if case == "in the shared temporary folder":
                        self.assert_private_folder(self.our_socket(besides=[foreign]).parent)
                        self.assert_second_start_shows(program, window)
                    else:
                        self.assertEqual(self.sockets(besides=[foreign]), [], "the program runs unguarded")
                finally:
                    program.end_group()
                    self.x.procs.stop(listener)


# --- the desktop: media controls (MPRIS) and the StatusNotifier tray -----------

import re  # noqa: E402

from tonebird_testing import desktop  # noqa: E402
from tonebird_testing.favorites import STATION_AT, item_line, page_lines, write_page  # noqa: E402
from tonebird_testing.layout import MAIN, MY_FAVORITES  # noqa: E402
from tonebird_testing.liveradio import ChangingTitleRadio  # noqa: E402
from tonebird_testing.program import Program  # noqa: E402

MPRIS_NAME = "org.mpris.MediaPlayer2.tonebird"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
MPRIS_ROOT = "org.mpris.MediaPlayer2"
MPRIS_PLAYER = "org.mpris.MediaPlayer2.Player"
SNI_ITEM = "org.kde.StatusNotifierItem"
TRACK_ID = re.compile(r"/org/mpris/MediaPlayer2/tonebird/station/\d+")
TRAY_TIP = "TONEBIRD 网络收音机"
STATION = "测试电台"  # the station of the favorites pages written here
MENU_LABELS = ["播放", "收藏电台", "软件主页", "检查更新", "关于软件", "显示界面", "收听记录", "整理收藏", "复制歌名",
               "歌曲通知", "启动时继续播放",
               "开始录音", "定时停止", "音量均衡", "导入收藏…", "导出收藏…", "退出"]
PLAY_BUTTON = MAIN["kPlay"]  # play, or stop in its place
VOLUME_BAR = MAIN["kVolumeBar"]
TWIPS_PER_PIXEL = 15
BAR_FULL_TWIPS = 1980


def bar_pixels(fifths=None, twips=None):
    """How many pixels of the volume bar show at a width in fifths or twips
    (rounded as the window rounds, half away from zero)."""
    width = BAR_FULL_TWIPS * fifths / 5 if twips is None else twips
    return int(width / TWIPS_PER_PIXEL + 0.5)


class DesktopBusTestCase(BusProgramTestCase):
    """The program with a private session bus, and the clients that use it."""

    def play_station(self, window, stream, path):
        """Shows a favorites page of its own with one station on `stream` and
        clicks it; returns once the player connected."""
        self._pages = getattr(self, "_pages", 0) + 1
        page = f"收藏测试页 {self._pages}"
        self.home.write_favorites(page, STATION, stream.url(path))
        self.click_in_window(window, MY_FAVORITES)
        self.wait(lambda: self.x.window_name(window.wid) == page, "the favorites page to load")
        opened = stream.count(f"OPEN {path}")
        self.click_in_window(window, STATION_AT)
        self.wait(lambda: stream.count(f"OPEN {path}") > opened, "the player to connect to the stream")

    def hide_with_min(self, window):
        self.click_in_window(window, MIN_BUTTON)
        self.wait(lambda: self.x.map_state(window.wid) == "IsUnMapped", "min to hide the window")

    def look(self, window, rect):
        """The pixels of a rectangle of the window as the screen shows it."""
        return self.x.screenshot().crop(window.x + rect.x, window.y + rect.y, rect.w, rect.h)


class MprisTest(DesktopBusTestCase):
    """The program as the desktop's media player (MPRIS), driven with playerctl."""

    def setUp(self):
        super().setUp()
        self.x.start_tray_host()
        self.program = self.start_program()
        self.window = self.main_window()
        self.ctl = desktop.Playerctl(self.bus, self.x.env)
        self.wait(self.ctl.answers, "the player on the session bus")

    def props(self, interface):
        return self.client.props(MPRIS_NAME, MPRIS_PATH, interface)

    def follow(self, *query):
        """playerctl --follow QUERY: a function that gives the lines it
        printed since the last call."""
        lines = self.ctl.follow(self.x, *query)
        seen = [0]

        def news():
            now = lines.snapshot()
            new, seen[0] = now[seen[0]:], len(now)
            return new
        return news

    def wait_announced(self, news, line, what):
        got = []
        self.wait(lambda: got.extend(news()) or line in got, what,
                  diagnose=lambda: f"playerctl --follow printed {got!r}")

    def test_identity_and_a_player_without_a_station(self):
        root = self.props(MPRIS_ROOT)
        self.assertEqual((root["Identity"], root["DesktopEntry"]), ("Tonebird 网络收音机", "tonebird"))
        self.assertEqual((root["CanRaise"], root["CanQuit"], root["HasTrackList"]), (True, True, False))
        player = self.props(MPRIS_PLAYER)
        self.assertEqual(player["PlaybackStatus"], "Stopped")
        self.assertEqual(player["Metadata"], {})
        self.assertEqual((player["CanPlay"], player["CanPause"], player["CanSeek"], player["CanControl"]),
                         (False, False, False, True))
        # Nothing to play: asking changes nothing (playerctl itself would not
        # ask a player that cannot play).
        for method in ("Play", "PlayPause", "Next", "Stop"):
            self.client.call(MPRIS_NAME, MPRIS_PATH, MPRIS_PLAYER, method)
            self.assertEqual(self.props(MPRIS_PLAYER)["PlaybackStatus"], "Stopped", method)
            self.assertEqual(self.props(MPRIS_PLAYER)["Metadata"], {}, method)
        self.assertTrue(self.program.alive())

    def test_controls_act_as_the_panel_buttons_and_are_announced(self):
        title = "测试歌曲 - 晴岚"
        radio = ChangingTitleRadio(title)
        self.addCleanup(radio.close)
        news = self.follow("metadata", "--format", "{{status}}|{{xesam:title}}")
        stopped_look = self.look(self.window, PLAY_BUTTON)
        self.play_station(self.window, radio, "/icy.mp3")
        self.wait_announced(news, f"Playing|{title}", "the stream's title to be announced")

        self.assertEqual(self.ctl("metadata", "xesam:title"), title)
        self.assertEqual(self.ctl("metadata", "xesam:album"), STATION)
        self.assertEqual(self.ctl("metadata", "xesam:url"), radio.url("/icy.mp3"))
        self.assertRegex(self.ctl("metadata", "mpris:trackid"), TRACK_ID)
        player = self.props(MPRIS_PLAYER)
        self.assertEqual((player["CanPlay"], player["CanPause"]), (True, True))
        playing_look = self.look(self.window, PLAY_BUTTON)
        self.assertNotEqual(playing_look.data, stopped_look.data, "the panel shows no stop button")

        # Each command does what the panel's play or stop button does: the
        # connection, the button and the announced status follow.
        for command, status in (("play-pause", "Stopped"), ("play", "Playing"), ("stop", "Stopped"),
                                ("play-pause", "Playing"), ("pause", "Stopped")):
            with self.subTest(command=command):
                opened, closed = radio.count("OPEN /icy.mp3"), radio.count("CLOSE /icy.mp3")
                self.ctl(command)
                self.assertEqual(self.ctl("status"), status)
                look = playing_look if status == "Playing" else stopped_look
                self.wait(lambda: self.look(self.window, PLAY_BUTTON).data == look.data,
                          f"the panel's button after {command}")
                if status == "Playing":
                    self.wait(lambda: radio.count("OPEN /icy.mp3") > opened, "the stream to open again")
                    self.wait_announced(news, f"Playing|{title}", "the title to be announced again")
                else:
                    self.wait(lambda: radio.count("CLOSE /icy.mp3") > closed, "the stream to close")
                    # Stopped, the station's name stands for what plays.
                    self.wait_announced(news, f"Stopped|{STATION}", "the stop to be announced")
        self.assertTrue(self.program.alive())

    def test_middle_click_and_wheel_over_the_x11_icon(self):
        radio = ChangingTitleRadio("晴岚之歌")
        self.addCleanup(radio.close)
        self.play_station(self.window, radio, "/icy.mp3")
        self.wait(lambda: self.ctl("status") == "Playing", "the station to play")
        icon = centre(self.tray_icon())
        for status in ("Stopped", "Playing"):
            self.x.click(*icon, button=2)
            self.wait(lambda: self.ctl("status") == status, f"the middle click to make it {status}")
        self.x.click(*icon, button=5)  # the wheel down
        self.wait(lambda: desktop.volume_of(self.ctl("volume")) < 0.7, "the wheel down to turn it down")
        volume = desktop.volume_of(self.ctl("volume"))
        self.x.click(*icon, button=4)
        self.wait(lambda: abs(desktop.volume_of(self.ctl("volume")) - (volume + 0.2)) < 0.01,
                  "the wheel up to turn it up a fifth")
        self.assertTrue(self.program.alive())

    def test_a_new_title_from_the_stream_reaches_the_metadata(self):
        radio = ChangingTitleRadio("第一首 - 晴岚")
        self.addCleanup(radio.close)
        news = self.follow("metadata", "--format", "{{xesam:title}}")
        for path, title in (("/icy.mp3", "第二首：《晴岚》 ♪"), ("/icy-gbk.mp3", "第三首 粤语")):
            with self.subTest(path=path):
                radio.set_title("第一首 - 晴岚")
                self.play_station(self.window, radio, path)
                self.wait_announced(news, "第一首 - 晴岚", "the first title")
                track = self.ctl("metadata", "mpris:trackid")
                radio.set_title(title)
                self.wait_announced(news, title, "the new title to be announced")
                self.assertEqual(self.ctl("metadata", "xesam:title"), title)
                self.assertEqual(self.ctl("metadata", "mpris:trackid"), track)  # the same station

    def test_volume_moves_the_bar_by_fifths(self):
        news = self.follow("volume")
        # The start-up volume, 70 %.
        self.assertEqual(desktop.volume_of(self.ctl("volume")), 0.7)
        at_start = self.look(self.window, VOLUME_BAR)
        empty = full = None
        for asked, got in ((0.0, 0.0), (1.0, 1.0), (0.4, 0.4), (0.75, 0.8), (0.5, 0.6), (2.0, 1.0)):
            with self.subTest(volume=asked):
                self.ctl("volume", str(asked))
                self.assertEqual(desktop.volume_of(self.ctl("volume")), got)
                self.wait_announced(news, f"{got:.6f}", "the volume to be announced")
                if empty is None:
                    self.wait(lambda: self.look(self.window, VOLUME_BAR).data != at_start.data,
                              "the bar to empty")
                    empty = self.look(self.window, VOLUME_BAR)
                    continue
                if full is None:
                    self.wait(lambda: self.look(self.window, VOLUME_BAR).data != empty.data,
                              "the bar to fill")
                    full = self.look(self.window, VOLUME_BAR)
                    self.assert_bar(at_start, empty, full, bar_pixels(twips=BAR_FULL_TWIPS * 0.7))
                    self.assertFalse(self.bar_shows(at_start, empty, full, bar_pixels(fifths=5)))
                    continue
                pixels = bar_pixels(fifths=round(got * 5))
                self.wait(lambda: self.bar_shows(self.look(self.window, VOLUME_BAR), empty, full, pixels),
                          f"the bar to show {pixels} pixels")

    def bar_shows(self, shot, empty, full, pixels):
        """True when `shot` of the bar shows its first `pixels` columns as
        `full` does and the rest as `empty` does (columns alike in both tell
        nothing)."""
        def column(image, x):
            return tuple(image.pixel(x, y) for y in range(image.height))
        for x in range(shot.width):
            if column(full, x) == column(empty, x):
                continue
            if column(shot, x) != column(full if x < pixels else empty, x):
                return False
        return True

    def assert_bar(self, shot, empty, full, pixels):
        self.assertTrue(self.bar_shows(shot, empty, full, pixels), f"the bar does not show {pixels} pixels")

    def test_raise_shows_the_hidden_window_and_quit_ends_the_program(self):
        self.hide_with_min(self.window)
        self.client.call(MPRIS_NAME, MPRIS_PATH, MPRIS_ROOT, "Raise")
        self.wait(lambda: self.x.viewable(self.window.wid), "Raise to show the window")
        self.client.call(MPRIS_NAME, MPRIS_PATH, MPRIS_ROOT, "Quit")
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())
        self.assertFalse(self.ctl.answers())


class StatusNotifierTest(DesktopBusTestCase):
    """With a StatusNotifier watcher on the session bus the tray icon is a
    StatusNotifierItem: activated, its menu and its tooltip over D-Bus."""

    def setUp(self):
        super().setUp()
        self.watcher = desktop.StatusNotifierWatcher(self.x, self.bus, self.x.env)
        self.program = self.start_program()
        self.window = self.main_window()
        self.item = self.wait(lambda: next(iter(self.watcher.items()), None),
                              "the tray icon to register with the watcher")

    def tooltip(self):
        _icon, _pixmaps, title, text = self.client.props(*self.item, SNI_ITEM)["ToolTip"]
        return title + (f"\n{text}" if text else "")

    def menu_ids(self):
        return {e["label"]: e["id"] for e in self.client.menu(*self.item) if e["type"] != "separator"}

    def test_activate_shows_the_hidden_window(self):
        self.hide_with_min(self.window)
        self.assertTrue(self.program.alive())
        self.client.call(*self.item, SNI_ITEM, "Activate", "ii", 0, 0)
        self.wait(lambda: self.x.viewable(self.window.wid), "Activate to show the window")

    def test_menu_has_the_tray_items_and_each_does_what_it_says(self):
        entries = [e for e in self.client.menu(*self.item) if e["visible"]]
        self.assertEqual(["separator" if e["type"] == "separator" else "item" for e in entries], MENU_ROWS)
        self.assertEqual([e["label"] for e in entries if e["type"] != "separator"], MENU_LABELS)
        # 播放 waits for a station; the rest are there to choose.
        self.assertEqual([e["label"] for e in entries if not e["enabled"]], ["播放"])
        ids = self.menu_ids()

        self.hide_with_min(self.window)
        self.client.click(*self.item, ids["显示界面"])
        self.wait(lambda: self.x.viewable(self.window.wid), "显示界面 to show the window")

        self.client.click(*self.item, ids["关于软件"])
        self.wait(self.visible_about_boxes, "关于软件 to show the about box")

        for label in ("软件主页", "检查更新"):
            opened = len(self.home.opened())
            self.client.click(*self.item, ids[label])
            self.wait(lambda: len(self.home.opened()) > opened, f"{label} to open the site")

        self.client.click(*self.item, ids["退出"])
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())
        self.wait(lambda: self.item[0] in self.watcher.gone(), "the icon to leave the watcher")

    def test_tooltip_shows_the_time_the_sleep_timer_has_left(self):
        env = {**self.home.env(self.x.env), **self.bus.env}

        def command(*args):
            return subprocess.run([str(self.binary), *args], env=env, capture_output=True, timeout=60).returncode
        self.assertEqual(command("--sleep", "30"), 0)
        self.wait(lambda: re.fullmatch(rf"{TRAY_TIP}\n定时停止：还剩 (30:00|29:[0-5]\d)", self.tooltip()),
                  "the time left in the tooltip", diagnose=lambda: f"tooltip: {self.tooltip()!r}")
        self.assertEqual(command("--sleep", "0"), 0)
        self.wait(lambda: self.tooltip() == TRAY_TIP, "the tooltip without the timer",
                  diagnose=lambda: f"tooltip: {self.tooltip()!r}")

    def test_middle_click_plays_or_stops_and_the_wheel_moves_the_volume(self):
        def player():
            return self.client.props(MPRIS_NAME, MPRIS_PATH, MPRIS_PLAYER)
        radio = ChangingTitleRadio("晴岚之歌")
        self.addCleanup(radio.close)
        self.play_station(self.window, radio, "/icy.mp3")
        self.wait(lambda: player()["PlaybackStatus"] == "Playing", "the station to play")
        for status in ("Stopped", "Playing"):
            self.client.call(*self.item, SNI_ITEM, "SecondaryActivate", "ii", 0, 0)
            self.wait(lambda: player()["PlaybackStatus"] == status, f"the middle click to make it {status}")
        self.client.call(*self.item, SNI_ITEM, "Scroll", "is", -120, "vertical")
        self.wait(lambda: player()["Volume"] < 0.7, "the wheel down to turn it down")
        volume = player()["Volume"]
        self.client.call(*self.item, SNI_ITEM, "Scroll", "is", 120, "vertical")
        self.wait(lambda: abs(player()["Volume"] - (volume + 0.2)) < 0.01,
                  "the wheel up to turn it up a fifth")
        self.client.call(*self.item, SNI_ITEM, "Scroll", "is", 120, "horizontal")
        time.sleep(0.5)
        self.assertAlmostEqual(player()["Volume"], volume + 0.2, places=2)
        self.assertTrue(self.program.alive())

    def test_tooltip_names_the_station_and_what_it_plays_in_either_encoding(self):
        self.assertEqual(self.tooltip(), TRAY_TIP)
        radio = ChangingTitleRadio("开始")
        self.addCleanup(radio.close)
        for path, title in (("/icy.mp3", "测试歌曲 - 晴岚 ♪"), ("/icy-gbk.mp3", "粤语新闻 · 第𠀀期"),
                            ("/icy.mp3", "很长的标题" * 30)):
            with self.subTest(path=path, title=title[:20]):
                radio.set_title(title)
                self.play_station(self.window, radio, path)
                shown = title if len(title) <= 64 else title[:64] + "…"
                self.wait(lambda: self.tooltip() == f"{TRAY_TIP}\n{STATION} — {shown}",
                          "the tooltip to name the station and its title",
                          diagnose=lambda: f"tooltip: {self.tooltip()!r}")


class RememberedTest(DesktopBusTestCase):
    """The volume and the last station outlast a restart; with 启动时继续播放
    on (in the tray's menu, over StatusNotifierItem) the station plays at start."""

    def setUp(self):
        super().setUp()
        self.watcher = desktop.StatusNotifierWatcher(self.x, self.bus, self.x.env)
        self.ctl = desktop.Playerctl(self.bus, self.x.env)

    def start(self, *args):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log",
                          extra_env=self.bus.env, args=args)
        self.programs.append(program)
        window = self.main_window()
        self.wait(self.ctl.answers, "the player on the session bus")
        return program, window

    def quit(self, program):
        self.client.call(MPRIS_NAME, MPRIS_PATH, MPRIS_ROOT, "Quit")
        self.assertEqual(program.wait_exit(), 0, program.output())
        self.wait(lambda: not self.ctl.answers(), "the player to leave the bus")

    def command(self, *args):
        env = self.home.env(self.x.env)
        env.update(self.bus.env)
        return subprocess.run([str(self.binary), *args], env=env, capture_output=True, text=True,
                              timeout=60, stdin=subprocess.DEVNULL)

    def volume_is(self, volume):
        return lambda: abs(desktop.volume_of(self.ctl("volume")) - volume) < 0.001

    def settings_text(self):
        path = self.home.config / "tonebird" / "tonebird.conf"
        return path.read_text() if path.is_file() else ""

    def test_the_volume_and_the_station_come_back_and_play_when_asked(self):
        radio = ChangingTitleRadio("晴岚之歌")
        self.addCleanup(radio.close)
        program, window = self.start()
        self.play_station(window, radio, "/icy.mp3")
        # From the start volume down to nothing and up a fifth.
        for arg, volume in (("--volume-down", 0.5), ("--volume-down", 0.3), ("--volume-down", 0.1),
                            ("--volume-down", 0.0), ("--volume-up", 0.2)):
            result = self.command(arg)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.wait(self.volume_is(volume), f"{arg} to make it {volume}")
        self.quit(program)

        # 启动时继续播放 off: the volume is back, nothing plays.
        opened = radio.count("OPEN /icy.mp3")
        icons = len(self.watcher.items())
        program, window = self.start()
        self.wait(self.volume_is(0.2), "the volume to come back",
                  diagnose=lambda: self.ctl("volume"))
        time.sleep(2)
        self.assertEqual(self.ctl("status"), "Stopped")
        self.assertEqual(radio.count("OPEN /icy.mp3"), opened, "a station played without being asked")

        # The icon of this start, after the one of the first.
        item = self.wait(lambda: next(iter(self.watcher.items()[icons:]), None), "the tray icon on the bus")
        ids = {e["label"]: e["id"] for e in self.client.menu(*item) if e["type"] != "separator"}
        self.client.click(*item, ids["启动时继续播放"])
        self.wait(lambda: "resumeAtStart=true" in self.settings_text(), "the setting to be kept")
        self.quit(program)

        # On: the last station plays at start, at the volume it was left at.
        program, window = self.start()
        self.wait(lambda: radio.count("OPEN /icy.mp3") > opened, "the last station to play at start")
        self.wait(lambda: self.ctl("status") == "Playing", "the player to say it plays")
        self.assertEqual(self.ctl("metadata", "xesam:album"), STATION)
        self.assertEqual(self.ctl("metadata", "xesam:url"), radio.url("/icy.mp3"))
        self.assertTrue(self.volume_is(0.2)())
        self.quit(program)

        # An address given at start plays in place of the last station.
        given = radio.url("/icy-gbk.mp3")
        opened = radio.count("OPEN /icy.mp3")
        program, window = self.start(given)
        self.wait(lambda: radio.count("OPEN /icy-gbk.mp3") > 0, "the address given to play")
        self.wait(lambda: self.ctl("metadata", "xesam:url") == given, "the player to say it plays it")
        time.sleep(1)
        self.assertEqual(radio.count("OPEN /icy.mp3"), opened, "the last station played as well")
        self.quit(program)

        # Edited by hand: a local file never plays, a volume that is no
        # number is the start volume.
        settings = self.home.config / "tonebird" / "tonebird.conf"
        text = re.sub(r"(?m)^lastAddress=.*$", "lastAddress=file:///etc/passwd", settings.read_text())
        settings.write_text(re.sub(r"(?m)^volume=.*$", "volume=loud", text))
        opened = radio.count("OPEN /icy.mp3")
        program, window = self.start()
        self.wait(self.volume_is(0.7), "the start volume", diagnose=lambda: self.ctl("volume"))
        time.sleep(2)
        self.assertEqual(self.ctl("status"), "Stopped")
        self.assertEqual(self.client.props(MPRIS_NAME, MPRIS_PATH, MPRIS_PLAYER)["Metadata"], {})
        self.assertEqual(radio.count("OPEN /icy.mp3"), opened)
        self.assertTrue(program.alive())
        self.quit(program)


class SessionBusTest(ProgramTestCase):
    """Which session bus the program uses: the one its environment names (as
    in MprisTest), else the one in its runtime folder, else none. It never
    starts one of its own, although dbus-launch is installed (as on most
    desktops) and libdbus would start a bus with it, one that outlives the
    program."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = desktop.missing_tools()
        if shutil.which("dbus-launch") is None:
            missing.append("dbus-launch (dbus-x11)")
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing)
                               + " (scripts/install-deps.sh --tests)")

    def test_without_a_bus_none_is_started(self):
        self.x.start_tray_host()
        program = self.start_program()
        window = self.main_window()
        self.tray_icon()  # the tray, like the media controls, asks for the bus
        self.assertEqual([p for p in self.home.processes() if p[1].startswith("dbus")], [])
        self.click_in_window(window, CLOSE_BUTTON)
        self.assertEqual(program.wait_exit(), 0, program.output())
        self.wait(lambda: not self.home.processes(), "every process the program started to end",
                  diagnose=lambda: f"left: {self.home.processes()}")

    def test_the_bus_in_the_runtime_folder_is_used(self):
        bus = desktop.SessionBus(self.x, self.tmp, socket=self.home.runtime / "bus")
        self.start_program()  # no address in its environment
        self.main_window()
        self.wait(desktop.Playerctl(bus, self.x.env).answers, "the player on the runtime folder's bus")


class WaylandSessionTest(ProgramTestCase):
    """On a Wayland session (weston, headless, with XWayland), started as a
    desktop starts it: the program is not told which platform to use."""

    KEY = (255, 255, 0)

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
        self.homes = [self.home]
        self.addCleanup(self.check_nothing_left_behind)
        self.x = wayland.Weston(self.home.runtime)
        self.addCleanup(self.x.close)
        self._starts = 0
        self.programs = []

    def test_window_goes_through_xwayland_and_shows_no_key_colour(self):
        program = self.start_program()
        self.main_window()  # an X11 window, showing the catalogue
        # Weston places X11 windows itself (not at their X11 place), so the
        # whole screen is searched: no key colour shows anywhere. Where the
        # corners show the desktop is checked in test_scale.py.
        shot = self.x.screenshot()
        self.assertNotIn(bytes(self.KEY), shot.colours(), self.keep_screenshot('wayland-corners'))
        self.assertTrue(program.alive())

    def test_platform_the_user_chose_is_kept(self):
        if not wayland.qt_wayland_plugin():
            self.skipTest("Qt's Wayland platform plugin is missing (qt6-wayland)")
        self.home.platform = "wayland"
        bare = self.x.screenshot()
        program = self.start_program()

        def shown():
            shot = self.x.screenshot()
            changed = sum(1 for i in range(0, len(shot.data), 3)
                          if shot.data[i:i + 3] != bare.data[i:i + 3])
            return changed > MAIN_SIZE[0] * MAIN_SIZE[1] // 2
        self.wait(shown, "the window to show on the Wayland screen", interval=1.0,
                  diagnose=self.describe_windows)
        self.assertTrue(program.alive(), program.output())
        self.assertEqual(self.x.windows_of("tonebird"), [], "an X11 window, though Wayland was chosen")


if __name__ == "__main__":
    unittest.main()


class PlayerCommandTest(DesktopBusTestCase):
    """A later start with a command hands it to the running player, which
    carries it out as its buttons would; with none running it fails and
    starts nothing."""

    # A minute of the sleep timer, for the player of these tests.
    SLEEP_MINUTE_MS = 4000

    def setUp(self):
        super().setUp()
        self.x.start_tray_host()

    def start_program(self):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log",
                          extra_env={**self.bus.env, "TONEBIRD_SLEEP_MINUTE_MS": str(self.SLEEP_MINUTE_MS)})
        self.programs.append(program)
        return program

    def command(self, *args):
        env = self.home.env(self.x.env)
        env.update(self.bus.env)
        return subprocess.run([str(self.binary), *args], env=env, capture_output=True, text=True,
                              timeout=60, stdin=subprocess.DEVNULL)

    def start_playing(self):
        self.program = self.start_program()
        self.window = self.main_window()
        self.ctl = desktop.Playerctl(self.bus, self.x.env)
        self.wait(self.ctl.answers, "the player on the session bus")
        self.radio = ChangingTitleRadio("晴岚之歌")
        self.addCleanup(self.radio.close)
        self.play_station(self.window, self.radio, "/icy.mp3")
        self.wait(lambda: self.ctl("status") == "Playing", "the station to play")

    def recordings(self):
        folder = self.home.home / "Music" / "Tonebird"
        return sorted(folder.glob("*")) if folder.is_dir() else []

    def test_without_a_player_each_command_fails_and_starts_nothing(self):
        for args in (["--play-pause"], ["--stop"], ["--volume-up"], ["--volume-down"], ["--record"],
                     ["--sleep", "5"], ["--sleep", "0"], ["--next"], ["--previous"]):
            with self.subTest(args=args):
                result = self.command(*args)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 2, result.stderr)
                self.assertIn("没有在运行", lines[0])
                self.assertIn("not running", lines[1])
                self.assertEqual(self.home.processes(), [])
                self.assertEqual(self.x.windows_of("tonebird"), [])

    def test_each_command_reaches_the_running_player(self):
        self.start_playing()
        volume = desktop.volume_of(self.ctl("volume"))
        for args, check in (
                (["--volume-up"], lambda: desktop.volume_of(self.ctl("volume")) > volume),
                (["--volume-down"], lambda: desktop.volume_of(self.ctl("volume")) < 0.8),
                (["--play-pause"], lambda: self.ctl("status") == "Stopped"),
                (["--play-pause"], lambda: self.ctl("status") == "Playing"),
                (["--stop"], lambda: self.ctl("status") == "Stopped")):
            with self.subTest(args=args):
                result = self.command(*args)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.wait(check, f"{args} to reach the player")
        self.wait(lambda: self.radio.count("CLOSE /icy.mp3") == 2, "the stream to close twice")

        self.click_in_window(self.window, MIN_BUTTON)
        self.wait(lambda: self.x.map_state(self.window.wid) == "IsUnMapped", "min to hide the window")
        self.assertEqual(self.command("--show").returncode, 0)
        self.wait(lambda: self.x.viewable(self.window.wid), "--show to bring the window back")
        self.assertTrue(self.program.alive())

    def test_next_and_previous_go_round_the_favorites_from_playerctl_and_the_command_line(self):
        radio = ChangingTitleRadio("晴岚之歌")
        self.addCleanup(radio.close)
        stations = [(name, radio.url(f"/icy.mp3?{n}"))
                    for n, name in enumerate(("甲台", "乙台", "丙台"))]
        write_page(self.home.favorites_page, page_lines("收藏", [item_line(*s) for s in stations]))
        self.program = self.start_program()
        self.window = self.main_window()
        self.ctl = desktop.Playerctl(self.bus, self.x.env)
        self.wait(self.ctl.answers, "the player on the session bus")
        player = self.client.props(MPRIS_NAME, MPRIS_PATH, MPRIS_PLAYER)
        self.assertEqual((player["CanGoNext"], player["CanGoPrevious"]), (True, True))

        def playing(index):
            name, url = stations[index]
            return lambda: (self.ctl("status"), self.ctl("metadata", "xesam:album"),
                            self.ctl("metadata", "xesam:url")) == ("Playing", name, url)
        # Nothing played yet: next is the first; past either end it goes round.
        for how, step, index in (("playerctl", "next", 0), ("playerctl", "next", 1), ("command", "--next", 2),
                                 ("playerctl", "next", 0), ("command", "--previous", 2),
                                 ("playerctl", "previous", 1)):
            with self.subTest(how=how, step=step):
                if how == "playerctl":
                    self.ctl(step)
                else:
                    result = self.command(step)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.wait(playing(index), f"{step} to play {stations[index][0]}",
                          diagnose=lambda: self.ctl("metadata"))
        self.assertTrue(self.program.alive())

    def test_recording_gives_a_file_that_plays_and_is_named_after_the_station(self):
        self.start_playing()
        notes = desktop.NotificationServer(self.x, self.bus, self.x.env)
        started = self.command("--record")
        self.assertEqual(started.returncode, 0, started.stderr)
        self.wait(self.recordings, "the recording's file")
        # The command line names the file.
        self.assertEqual(started.stdout, f"正在录音到：{self.recordings()[0]}\n")
        # The desktop is told, second by second.
        self.wait(lambda: re.search(r"xesam:comment +录音中 \d\d:\d\d", self.ctl("metadata")),
                  "the recording in the metadata", diagnose=lambda: self.ctl("metadata"))
        time.sleep(2)
        ended = self.command("--record")
        self.assertEqual((ended.returncode, ended.stdout), (0, f"录音已保存：{self.recordings()[0]}\n"))
        # What was buffered is written on closing; then the file stays as it is.
        sizes = []

        def settled():
            sizes.append(self.recordings()[0].stat().st_size)
            return len(sizes) > 2 and sizes[-1] == sizes[-3]
        self.wait(settled, "the recording to be closed", interval=0.5)
        self.wait(lambda: "录音中" not in self.ctl("metadata"), "the metadata to drop the recording")
        size = sizes[-1]
        time.sleep(2)
        self.assertEqual(self.recordings()[0].stat().st_size, size, "the recording went on")
        (path,) = self.recordings()
        self.assertRegex(path.name, r"^测试电台 \d{4}-\d\d-\d\d \d\d\.\d\d\.mp3$")
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                "-of", "default=nw=1:nk=1", str(path)], capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        self.assertGreater(float(probe.stdout.strip()), 1.0)
        self.assertEqual(self.ctl("status"), "Playing")
        # Its tags: the station and the title heard, none of the engine's text.
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", str(path)],
                               capture_output=True, text=True, timeout=60)
        self.assertNotIn("experimental", probe.stdout)
        tags = json.loads(probe.stdout)["format"]["tags"]
        self.assertEqual(tags["album"], STATION)
        self.assertRegex(tags["comment"], r"^\d\d:\d\d 晴岚之歌")
        # The desktop says where it went.
        self.wait(lambda: [(c["summary"], c["body"]) for c in notes.calls()] == [("录音已保存", str(path))],
                  "the notification that the recording was saved", diagnose=notes.calls)

        # Again: a new file, the first one kept as it is; a stop ends it.
        self.assertEqual(self.command("--record").returncode, 0)
        self.wait(lambda: len(self.recordings()) == 2, "a second recording")
        self.assertEqual(self.command("--stop").returncode, 0)
        self.wait(lambda: self.ctl("status") == "Stopped", "the stop")
        self.assertEqual(path.stat().st_size, size)
        self.assertEqual(self.command("--play-pause").returncode, 0)
        self.wait(lambda: self.ctl("status") == "Playing", "playing again")
        self.assertEqual(len(self.recordings()), 2, "a stop must end the recording")

    def test_a_music_folder_that_cannot_be_written_is_told_and_playback_goes_on(self):
        music = self.home.home / "Music"
        music.mkdir()
        folder = music / "Tonebird"
        if os.geteuid() == 0:
            # Root writes into a read-only folder: a file where the folder
            # goes stops everyone.
            folder.write_text("not a folder")
        else:
            folder.mkdir(mode=0o555)
            self.addCleanup(os.chmod, folder, 0o755)
        self.start_playing()
        closed = self.radio.count("CLOSE /icy.mp3")
        # The command that asked is told why, not the player's screen.
        result = self.command("--record")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("播放不受影响", result.stderr)
        time.sleep(1)
        self.assertEqual(self.record_boxes(), [])
        # The tray's item has no one else to tell: a box.
        self.click_menu_item(self.open_menu(*centre(self.tray_icon())), MENU_LABELS.index("开始录音"))
        box = self.wait(lambda: next((w for w in self.record_boxes() if self.x.viewable(w.wid)), None),
                        "the box that says why nothing records", diagnose=self.describe_windows)
        self.assertIsNotNone(box)
        self.assertEqual(self.ctl("status"), "Playing")
        self.assertEqual(self.radio.count("CLOSE /icy.mp3"), closed)
        if folder.is_dir():
            self.assertEqual(list(folder.iterdir()), [])
        else:
            self.assertEqual(folder.read_text(), "not a folder")

    def record_boxes(self):
        return [w for w in self.x.windows_of("tonebird") if w.name == "录音"]

    def test_record_with_nothing_playing_answers_each_time_and_opens_no_box(self):
        self.program = self.start_program()
        self.main_window()
        for attempt in range(40):
            result = self.command("--record")
            self.assertEqual(result.returncode, 1, (attempt, result.stderr))
            self.assertIn("没有正在播放的电台", result.stderr)
        self.assertEqual(self.record_boxes(), [])
        self.assertTrue(self.program.alive())
        # The player still answers at once.
        self.assertEqual(self.command("--volume-up").returncode, 0)
        self.assertEqual(self.recordings(), [])

    def test_sleep_timer_stops_the_stream_and_the_program_stays(self):
        self.start_playing()
        volume = self.ctl("volume")
        self.assertEqual(self.command("--sleep", "1").returncode, 0)
        started = time.monotonic()
        self.wait(lambda: self.radio.count("CLOSE /icy.mp3") >= 1, "the sleep timer to close the stream")
        # Not before its minute, give or take a tick.
        self.assertGreater(time.monotonic() - started, self.SLEEP_MINUTE_MS / 1000 * 0.8)
        self.assertEqual(self.ctl("status"), "Stopped")
        self.assertEqual(self.ctl("volume"), volume)
        self.assertTrue(self.program.alive())

        # 0 cancels: the station plays on past the minute.
        self.assertEqual(self.command("--play-pause").returncode, 0)
        self.wait(lambda: self.ctl("status") == "Playing", "playing again")
        self.assertEqual(self.command("--sleep", "1").returncode, 0)
        self.assertEqual(self.command("--sleep", "0").returncode, 0)
        time.sleep(self.SLEEP_MINUTE_MS / 1000 * 1.5)
        self.assertEqual(self.ctl("status"), "Playing")
        self.assertEqual(self.radio.count("CLOSE /icy.mp3"), 1)


class OpenTest(DesktopBusTestCase):
    """What the desktop opens with the program: a radio address, or an M3U or
    PLS list (a path or a file:// URL), plays in a new player or in the one
    that runs; what may not play is refused and the running player goes on."""

    def setUp(self):
        super().setUp()
        self.x.start_tray_host()
        self.radio = ChangingTitleRadio("晴岚之歌")
        self.addCleanup(self.radio.close)

    def start_with(self, *args):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log",
                          extra_env=self.bus.env, args=args)
        self.programs.append(program)
        return program

    def command(self, *args):
        env = self.home.env(self.x.env)
        env.update(self.bus.env)
        return subprocess.run([str(self.binary), *args], env=env, capture_output=True, text=True,
                              timeout=60, stdin=subprocess.DEVNULL)

    def playing(self, name, url):
        return lambda: (self.ctl("status"), self.ctl("metadata", "xesam:album"),
                        self.ctl("metadata", "xesam:url")) == ("Playing", name, url)

    def opened(self):
        """How often the test radio saw the player connect."""
        return self.radio.count("OPEN /icy.mp3")

    def test_a_new_player_plays_the_address_it_was_started_with(self):
        url = self.radio.url("/icy.mp3?new")
        program = self.start_with(url)
        self.wait(lambda: self.opened() > 0, "the player to connect to the station")
        self.ctl = desktop.Playerctl(self.bus, self.x.env)
        self.wait(self.ctl.answers, "the player on the session bus")
        self.wait(self.playing(url, url), "the address to play", diagnose=lambda: self.ctl("metadata"))
        self.assertTrue(program.alive())

    def test_the_running_player_plays_what_was_opened_and_refuses_the_rest(self):
        self.program = self.start_with()
        self.main_window()
        self.ctl = desktop.Playerctl(self.bus, self.x.env)
        self.wait(self.ctl.answers, "the player on the session bus")
        lists = self.tmp / "lists"
        lists.mkdir()
        m3u, pls = lists / "台 1.m3u", lists / "list.PLS"
        m3u.write_text(f"#EXTM3U\n#EXTINF:-1,本地\nfile:///etc/passwd\n"
                       f"#EXTINF:-1,甲台\n{self.radio.url('/icy.mp3?m3u')}\n", encoding="utf-8")
        pls.write_text(f"[playlist]\nFile1={self.radio.url('/icy.mp3?pls')}\nTitle1=乙台\n"
                       "NumberOfEntries=1\n", encoding="utf-8")
        address = self.radio.url("/icy.mp3?url")
        # argument, name, address
        for argument, name, url in ((address, address, address),
                                    (str(m3u), "甲台", self.radio.url("/icy.mp3?m3u")),
                                    (str(pls), "乙台", self.radio.url("/icy.mp3?pls")),
                                    (m3u.as_uri(), "甲台", self.radio.url("/icy.mp3?m3u"))):
            with self.subTest(argument=argument):
                before = self.opened()
                result = self.command(argument)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.wait(lambda: self.opened() > before, "the player to connect to the station")
                self.wait(self.playing(name, url), f"{argument} to play", diagnose=lambda: self.ctl("metadata"))

        # Refused before the player hears of it: it plays on and shows nothing new.
        os.mkfifo(lists / "x.m3u")
        (lists / "notes.txt").write_text(address + "\n", encoding="utf-8")
        windows = sorted(w.wid for w in self.x.windows_of("tonebird"))
        for argument in ("file:///etc/passwd", str(lists / "notes.txt"), str(lists / "x.m3u"),
                         "A" * 100 * 1024, "http://a.example/\x1b[2J"):
            with self.subTest(argument=argument[:40]):
                result = self.command(argument)
                self.assertEqual(result.returncode, 1, result.stderr[:300])
                self.assertNotIn("\x1b", result.stderr)
        self.assertTrue(self.playing("甲台", self.radio.url("/icy.mp3?m3u"))(), self.ctl("metadata"))
        self.assertEqual(sorted(w.wid for w in self.x.windows_of("tonebird")), windows)
        self.assertTrue(self.program.alive())
