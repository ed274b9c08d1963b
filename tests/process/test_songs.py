"""The real program under Xvfb: the songs it keeps (history across a restart,
a damaged history file, --history) and its keys.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_songs.py
"""

import html
import subprocess
import sys
import time
import unittest
from datetime import datetime
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing import desktop  # noqa: E402
from tonebird_testing.favorites import STATION_AT  # noqa: E402
from tonebird_testing.layout import CLOSE_BUTTON, MAIN, MY_FAVORITES  # noqa: E402
from tonebird_testing.liveradio import ChangingTitleRadio  # noqa: E402
from tonebird_testing.program import ProgramTestCase  # noqa: E402

STATION = "测试电台"  # the station of the favorites pages written here
PAGE = "收藏测试页"
HISTORY_FILE = "history.sqlite"
HISTORY_ITEM = 6  # 收听记录 among the tray menu's items
VOLUME_BAR = MAIN["kVolumeBar"]
# The catalogue page's search box, in the well (window coordinates).
SEARCH_BOX = (225, 138)
# Its border once it has the focus, and the colour of what is typed into it
# (the placeholder is much lighter), from the catalogue's stylesheet.
SEARCH_FOCUS_BORDER = (0xc1, 0xea, 0x50)


class SongTestCase(ProgramTestCase):
    """A program playing a station of a radio whose title the test changes."""

    def start_radio(self, title):
        radio = ChangingTitleRadio(title)
        self.addCleanup(radio.close)
        return radio

    def history(self):
        """What `tonebird --history` prints now: its lines, split at tabs."""
        run = subprocess.run([str(self.binary), "--history"], env=self.home.env(self.x.env),
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        return [line.split("\t") for line in run.stdout.decode().splitlines()]

    def history_titles(self):
        return [fields[-1] for fields in self.history()]

    def show_favorites(self, window, radio):
        self.wait(lambda: self.x.window_name(window.wid) == self.catalogue, "the catalogue to load")
        self.home.write_favorites(PAGE, STATION, radio.url("/icy.mp3"))
        self.click_in_window(window, MY_FAVORITES)
        self.wait(lambda: self.x.window_name(window.wid) == PAGE, "the favorites page to load")

    def play(self, window, radio):
        opened = radio.count("OPEN /icy.mp3")
        self.click_in_window(window, STATION_AT)
        self.wait(lambda: radio.count("OPEN /icy.mp3") > opened, "the player to connect to the stream")

    def wait_kept(self, title):
        self.wait(lambda: title in self.history_titles(), f"{title!r} in the history", timeout=60,
                  diagnose=lambda: f"--history printed {self.history()!r}")


class SongHistoryTest(SongTestCase):
    """Each title that plays is kept, in order, across a restart."""

    def test_titles_are_kept_in_order_across_a_restart(self):
        titles = ["第一首 - 晴岚", "Second <b>song</b> & co", "第三首 - 尾声"]
        self.x.start_tray_host()
        radio = self.start_radio(titles[0])
        program = self.start_program()
        window = self.main_window()
        self.assertEqual(self.history(), [])  # nothing kept yet: nothing printed
        self.show_favorites(window, radio)
        self.play(window, radio)
        for title in titles:
            radio.set_title(title)
            self.wait_kept(title)
        self.click_in_window(window, CLOSE_BUTTON)
        self.assertEqual(program.wait_exit(), 0, program.output())

        self.start_program()
        self.main_window()
        lines = self.history()
        # The station's name that showed before the stream's first title
        # came is not a song of its own.
        self.assertEqual([fields[2] for fields in lines], titles, lines)
        for when, station, _ in lines:
            self.assertTrue(station, lines)
            self.assertIsNotNone(datetime.fromisoformat(when).utcoffset(), when)
        times = [datetime.fromisoformat(fields[0]) for fields in lines]
        self.assertEqual(times, sorted(times))

        # The tray's 收听记录 shows them in a window of the player's own.
        icon = self.tray_icon()
        self.click_menu_item(self.open_menu(icon.x + icon.width // 2, icon.y + icon.height // 2), HISTORY_ITEM)
        self.wait(lambda: any(self.x.viewable(w.wid) and self.x.window_name(w.wid) == "收听记录"
                              for w in self.x.windows_of("tonebird")),
                  "the history window", diagnose=self.describe_windows)

    def test_a_damaged_history_is_set_aside_and_playing_goes_on(self):
        folder = self.home.data_folder
        folder.mkdir(parents=True, exist_ok=True)
        junk = b"SQLite format 3\0" + b"\x13" * 6000
        (folder / HISTORY_FILE).write_bytes(junk)
        radio = self.start_radio("坏了也照放")
        program = self.start_program()
        window = self.main_window()
        self.show_favorites(window, radio)
        self.play(window, radio)

        # Said once, in a box of its own.
        box = self.wait(lambda: next((w for w in self.x.windows_of("tonebird")
                                      if self.x.viewable(w.wid) and self.x.window_name(w.wid) == "收听记录"),
                                     None), "the box that says the history was set aside", timeout=60,
                        diagnose=self.describe_windows)
        self.assertIsNotNone(box)
        aside = sorted(folder.glob(HISTORY_FILE + ".damaged-*"))
        self.assertTrue(aside, sorted(p.name for p in folder.iterdir()))
        self.assertEqual(aside[0].read_bytes(), junk)
        # The player plays on, and the new history keeps the song.
        self.wait_kept("坏了也照放")
        self.assertEqual(radio.count("CLOSE /icy.mp3"), 0)
        self.assertTrue(program.alive())


class KeyboardTest(SongTestCase):
    """The window's keys, pressed on the X server while the page has the focus."""

    def volume(self, window):
        """The volume bar's filled width in pixels, read from the screen."""
        shot = self.x.screenshot()
        y = window.y + VOLUME_BAR.y + VOLUME_BAR.h // 2
        return sum(1 for i in range(VOLUME_BAR.w) if shot.pixel(window.x + VOLUME_BAR.x + i, y)[1] > 100)

    def press_volume(self, window, key, lower):
        before = self.volume(window)
        self.x.key(key)
        self.wait(lambda: (self.volume(window) < before) == lower and self.volume(window) != before,
                  f"{key} to turn the volume {'down' if lower else 'up'} (from {before} px)",
                  diagnose=lambda: f"the bar is {self.volume(window)} px")

    def search_box(self, window):
        """What the search box shows, read from the screen: None while it has
        no focus, else how many pixel columns inside it hold dark ink (the
        typed text; the caret alone is one or two)."""
        shot = self.x.screenshot()
        x0, y0 = window.x + SEARCH_BOX[0], window.y + SEARCH_BOX[1]
        # The box's top and bottom edges: the rows where the focus border
        # runs longest, and how far it runs.
        edges = []
        for y in range(y0 - 14, y0 + 15):
            run, best = 0, (0, 0)
            for x in range(x0 - 200, x0 + 201):
                run = run + 1 if shot.pixel(x, y) == SEARCH_FOCUS_BORDER else 0
                best = max(best, (run, x))
            if best[0] >= 60:
                edges.append((y, best[1] - best[0] + 1, best[1]))
        if len(edges) < 2:
            return None
        (top, left, right), bottom = edges[0], edges[-1][0]
        # Inside, clear of the rounded left end (the straight edge starts
        # about a radius in) and of the edges.
        return sum(1 for x in range(left - 8, right)
                   if any(max(shot.pixel(x, y)) < 110 for y in range(top + 5, bottom - 4)))

    def test_keys_drive_the_window(self):
        self.x.start_tray_host()
        radio = self.start_radio("按键测试")
        self.start_program()
        window = self.main_window()
        self.wait(lambda: self.x.window_name(window.wid) == self.catalogue, "the catalogue to load")
        self.home.write_favorites(PAGE, STATION, radio.url("/icy.mp3"))
        # The pointer over the page: the keys go to the window under it.
        self.x.move_pointer(window.x + STATION_AT[0], window.y + STATION_AT[1])
        self.x.key("ctrl+m")
        self.wait(lambda: self.x.window_name(window.wid) == PAGE, "Ctrl+M to show my favorites")
        self.play(window, radio)  # a click on the page: it has the focus now

        self.x.key("space")
        self.wait(lambda: radio.count("CLOSE /icy.mp3") == 1, "Space to stop")
        self.x.key("space")
        self.wait(lambda: radio.count("OPEN /icy.mp3") == 2, "Space to play again")

        for key, lower in (("minus", True), ("Down", True), ("Up", False), ("plus", False)):
            self.press_volume(window, key, lower)

        self.x.key("ctrl+l")
        self.wait(lambda: self.x.window_name(window.wid) == self.catalogue, "Ctrl+L to show the list")
        # In the catalogue's search box the same keys type: nothing stops
        # and the volume stays.
        volume = self.volume(window)
        self.click_in_window(window, SEARCH_BOX)
        self.wait(lambda: self.search_box(window) is not None, "the search box to take the focus")
        empty = self.search_box(window)
        self.assertLessEqual(empty, 2, "the search box is not empty")
        for key in ("space", "minus", "plus", "Down", "a", "b", "c"):
            self.x.key(key)
        self.wait(lambda: (self.search_box(window) or 0) >= 8, "the keys to type into the search box",
                  diagnose=lambda: f"{self.search_box(window)} columns of ink (empty: {empty})")
        time.sleep(2)
        self.assertEqual(radio.count("CLOSE /icy.mp3"), 1, "Space in the search box stopped the player")
        self.assertEqual(self.volume(window), volume, "keys in the search box moved the volume")
        self.x.key("Escape")
        self.wait(lambda: self.x.map_state(window.wid) == "IsUnMapped", "Esc to hide to the tray")
        self.assertEqual(radio.count("CLOSE /icy.mp3"), 1, "playing goes on")


class NotificationTest(SongTestCase):
    """歌曲通知, turned on in the tray's menu (over StatusNotifierItem), on a
    private session bus with a notification server of the test's own."""

    def setUp(self):
        super().setUp()
        missing = desktop.missing_tools()
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing))
        self.bus = desktop.SessionBus(self.x, self.tmp)
        self.client = desktop.DesktopBusClient(self.bus, self.x.env)
        self.watcher = desktop.StatusNotifierWatcher(self.x, self.bus, self.x.env)
        self.server = desktop.NotificationServer(self.x, self.bus, self.x.env)

    def start_program(self):
        return super().start_program(extra_env=self.bus.env)

    def settings_text(self):
        try:
            return (self.home.config / "tonebird" / "tonebird.conf").read_text()
        except FileNotFoundError:
            return ""

    def wait_notified(self, count, what):
        self.wait(lambda: len(self.server.calls()) >= count, what,
                  diagnose=lambda: f"notifications {self.server.calls()!r}")
        return self.server.calls()[count - 1]

    def test_titles_are_notified_as_text_once_turned_on(self):
        hostile = '<b>粗体</b> & <a href="http://evil.example/">链接</a><img src=x onerror=alert(1)>'
        radio = self.start_radio("还没有通知")
        program = self.start_program()
        window = self.main_window()
        self.show_favorites(window, radio)
        self.play(window, radio)
        self.wait_kept("还没有通知")
        self.assertEqual(self.server.calls(), [], "off until turned on")

        item = self.wait(lambda: next(iter(self.watcher.items()), None), "the tray icon on the bus")
        ids = {e["label"]: e["id"] for e in self.client.menu(*item) if e["type"] != "separator"}
        self.client.click(*item, ids["歌曲通知"])
        self.wait(lambda: "songs=true" in self.settings_text(), "the setting to be kept")

        radio.set_title(hostile)
        first = self.wait_notified(1, "the title's notification")
        self.assertEqual(first["summary"], STATION)
        self.assertEqual(first["body"], html.escape(hostile, quote=False).replace('"', "&quot;"))
        self.assertNotIn("<", first["body"])
        self.assertEqual((first["icon"], first["replaces"]), ("tonebird", 0))
        radio.set_title("第二首")
        second = self.wait_notified(2, "the next title's notification")
        self.assertEqual((second["body"], second["replaces"]), ("第二首", first["id"]))

        # Remembered: after a restart it is still on.
        self.click_in_window(window, CLOSE_BUTTON)
        self.assertEqual(program.wait_exit(), 0, program.output())
        radio.set_title("重启以后")
        self.start_program()
        window = self.main_window()
        self.show_favorites(window, radio)
        self.play(window, radio)
        self.wait(lambda: any(c["body"] == "重启以后" for c in self.server.calls()),
                  "a notification after the restart",
                  diagnose=lambda: f"notifications {self.server.calls()!r}")
        # Only songs are announced: the station's start, with its name
        # standing in for a title, is not.
        self.assertEqual([c for c in self.server.calls() if c["body"] == STATION], [])


    def test_the_setting_an_older_version_kept_elsewhere_still_holds(self):
        # Before there was one settings file, 歌曲通知 was kept in
        # Tonebird/tonebird.conf; the rest in tonebird/tonebird.conf.
        older = self.home.config / "Tonebird" / "tonebird.conf"
        older.parent.mkdir()
        older.write_text("[notifications]\nsongs=true\n")
        newer = self.home.config / "tonebird" / "tonebird.conf"
        newer.parent.mkdir()
        newer.write_text("[player]\nevenLoudness=false\n")
        radio = self.start_radio("升级以后")
        self.start_program()
        window = self.main_window()
        self.show_favorites(window, radio)
        self.play(window, radio)
        self.wait(lambda: any(c["body"] == "升级以后" for c in self.server.calls()),
                  "a notification without turning it on again",
                  diagnose=lambda: f"notifications {self.server.calls()!r}")
        self.assertFalse(older.parent.exists(), "the older file is carried over, once")
        text = self.settings_text()
        self.assertIn("songs=true", text)
        self.assertIn("evenLoudness=false", text)


if __name__ == "__main__":
    unittest.main()
