"""The real program under Xvfb: 整理收藏 from the tray, driven from the
keyboard, the favorites page it rewrites and the page the window shows; an
import from the command line while the player runs; what the media controls
say about next and previous.

Run from the repository:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v tests/process/test_organize.py
"""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing import desktop  # noqa: E402
from tonebird_testing.favorites import encode_page, item_line, page_lines, write_page  # noqa: E402
from tonebird_testing.layout import MY_FAVORITES  # noqa: E402
from tonebird_testing.program import BusProgramTestCase, artifacts_dir  # noqa: E402

ORGANIZE_ITEM = 7  # 整理收藏 among the tray menu's items, after 收听记录
MPRIS_NAME = "org.mpris.MediaPlayer2.tonebird"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
MPRIS_PLAYER = "org.mpris.MediaPlayer2.Player"
# Names the page after the names of its entries once it has loaded, so the
# window's name tells which page, with which entries, it shows now.
NAMES_SCRIPT = ('<script>document.addEventListener("DOMContentLoaded",function(){var n=[];'
                'document.querySelectorAll("li > a").forEach(function(a){n.push(a.textContent)});'
                'document.title="收藏："+n.join("|")})</script>')
STATIONS = [("甲台", "http://127.0.0.1:9/a"), ("乙台", "http://127.0.0.1:9/b"), ("丙台", "mms://127.0.0.1/c")]


def entries(stations):
    return [item_line(name, url) for name, url in stations]


def shown_title(stations):
    return "收藏：" + "|".join(name for name, _ in stations)


class OrganizeTestCase(BusProgramTestCase):
    """The program with a tray host and a private session bus."""

    def setUp(self):
        super().setUp()
        self.x.start_tray_host()

    def page_lines(self, stations, extra=()):
        return page_lines("收藏测试页", [*entries(stations), *extra], head=(NAMES_SCRIPT,))

    def show_favorites(self, window, stations):
        write_page(self.home.favorites_page, self.page_lines(stations))
        self.click_in_window(window, MY_FAVORITES)
        self.wait_shown(window, stations)

    def wait_shown(self, window, stations):
        self.wait(lambda: self.x.window_name(window.wid) == shown_title(stations),
                  f"the favorites page to show {shown_title(stations)!r}",
                  diagnose=lambda: f"it shows {self.x.window_name(window.wid)!r}")

    def open_organizer(self):
        icon = self.tray_icon()
        self.click_menu_item(self.open_menu(icon.x + icon.width // 2, icon.y + icon.height // 2), ORGANIZE_ITEM)
        organizer = self.wait(lambda: next((w for w in self.x.windows_of("tonebird")
                                            if self.x.viewable(w.wid) and self.x.window_name(w.wid) == "整理收藏"),
                                           None), "the 整理收藏 window", diagnose=self.describe_windows)
        self.x.run("xdotool", "windowfocus", "--sync", str(organizer.wid), check=False)
        return organizer

    def can_step(self):
        player = self.client.props(MPRIS_NAME, MPRIS_PATH, MPRIS_PLAYER)
        return player["CanGoNext"], player["CanGoPrevious"]


class OrganizeWindowTest(OrganizeTestCase):
    """整理收藏 from the keyboard: each change is one rewrite of the page, in
    its format, and the favorites page the window shows is shown anew."""

    def test_keys_rename_move_delete_and_undo(self):
        self.start_program()
        window = self.main_window()
        self.show_favorites(window, STATIONS)
        organizer = self.open_organizer()

        def expect(stations, what):
            self.wait_shown(window, stations)
            self.assertEqual(self.home.favorites_page.read_bytes(), encode_page(self.page_lines(stations)), what)

        # Down to the second row, then up with it.
        self.x.key("Down")
        self.x.key("ctrl+Up")
        moved = [STATIONS[1], STATIONS[0], STATIONS[2]]
        expect(moved, "乙台 moved up")

        # F2 on it, a new name, Enter.
        self.x.key("F2")
        self.x.key("ctrl+a")
        self.x.run("xdotool", "type", "--delay", "20", "RadioZ")
        self.x.key("Return")
        renamed = [("RadioZ", STATIONS[1][1]), STATIONS[0], STATIONS[2]]
        expect(renamed, "乙台 renamed")

        # Delete the next row: that one line goes, and an undo is offered.
        self.x.key("Down")
        self.x.key("Delete")
        expect([renamed[0], renamed[2]], "甲台 deleted")
        shot = self.x.screenshot().crop(organizer.x, organizer.y, organizer.width, organizer.height)
        path = artifacts_dir() / "organize-window.png"
        shot.save_png(path)
        self.x.key("ctrl+z")
        expect(renamed, "甲台 back in its place")


class ImportWhileRunningTest(OrganizeTestCase):
    """An import from the command line while the player runs shows on its
    favorites page at once; the media controls say when next and previous
    can go somewhere, and when no longer."""

    def test_import_reloads_the_page_and_mpris_announces_next_and_previous(self):
        self.start_program()
        window = self.main_window()
        ctl = desktop.Playerctl(self.bus, self.x.env)
        self.wait(ctl.answers, "the player on the session bus")
        self.show_favorites(window, [])
        self.assertEqual(self.can_step(), (False, False))
        changes = desktop.PropertyChanges(self.x, self.bus, self.x.env, MPRIS_PATH)

        def announced(value):
            return [c for c in changes.signals() if c["interface"] == MPRIS_PLAYER
                    and c["changed"].get("CanGoNext") is value and c["changed"].get("CanGoPrevious") is value]

        playlist = self.home.root / "new.m3u"
        playlist.write_text("#EXTM3U\n#EXTINF:-1,晴岚台 (FM)\nhttp://127.0.0.1:9/q\n"
                            "#EXTINF:-1,本机\nfile:///etc/passwd\n", encoding="utf-8")
        env = {**self.home.env(self.x.env), **self.bus.env}
        result = subprocess.run([str(self.binary), "--import-favorites", str(playlist)], env=env,
                                capture_output=True, timeout=60, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("已导入 1 个电台，跳过 1 个：不是网络电台地址 1 个", result.stderr)
        # Its name kept, in full-width parentheses; the page shown anew.
        self.wait_shown(window, [("晴岚台 （FM）", "")])
        self.wait(lambda: announced(True), "CanGoNext and CanGoPrevious announced as true",
                  diagnose=lambda: f"signals: {changes.signals()!r}")
        self.assertEqual(self.can_step(), (True, True))

        # The last favorite deleted in 整理收藏: announced as false.
        self.open_organizer()
        self.x.key("Delete")
        self.wait_shown(window, [])
        self.wait(lambda: announced(False), "CanGoNext and CanGoPrevious announced as false",
                  diagnose=lambda: f"signals: {changes.signals()!r}")
        self.assertEqual(self.can_step(), (False, False))
        # Undone: true again.
        before = len(announced(True))
        self.x.key("ctrl+z")
        self.wait_shown(window, [("晴岚台 （FM）", "")])
        self.wait(lambda: len(announced(True)) > before, "CanGoNext announced as true again",
                  diagnose=lambda: f"signals: {changes.signals()!r}")

    def test_imports_and_a_rename_at_once_lose_nothing(self):
        """Imports from several command lines at once, while 整理收藏
        renames a favorite: the running player writes the page for all of
        them, one after another, and every station and the new name stay."""
        self.start_program()
        window = self.main_window()
        self.show_favorites(window, STATIONS)
        self.open_organizer()
        env = {**self.home.env(self.x.env), **self.bus.env}
        imported = []
        commands = []
        try:
            for i in range(4):
                stations = [(f"导入{i}号{j}", f"http://127.0.0.1:9/i{i}/{j}") for j in range(3)]
                imported += stations
                playlist = self.home.root / f"list{i}.m3u"
                playlist.write_text("#EXTM3U\n" + "".join(f"#EXTINF:-1,{name}\n{url}\n" for name, url in stations),
                                    encoding="utf-8")
                commands.append(subprocess.Popen([str(self.binary), "--import-favorites", str(playlist)], env=env,
                                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
            # The first row renamed while the imports go on.
            self.x.key("F2")
            self.x.key("ctrl+a")
            self.x.run("xdotool", "type", "--delay", "20", "RadioZ")
            self.x.key("Return")
            for command in commands:
                _, err = command.communicate(timeout=60)
                self.assertEqual(command.returncode, 0, err)
                self.assertIn("已导入 3 个电台，跳过 0 个", err)
        finally:
            for command in commands:
                if command.poll() is None:
                    command.kill()
                    command.wait()
        expected = [("RadioZ", STATIONS[0][1]), *STATIONS[1:], *imported]

        def page():
            return self.home.favorites_page.read_bytes().decode("gb18030").split("\r\n")

        self.wait(lambda: all(line in page() for line in entries(expected)), "every station and the new name",
                  diagnose=lambda: f"the page holds {[line for line in page() if '<li' in line]!r}")
        self.assertEqual(sum(1 for line in page() if "<li" in line), len(expected))


if __name__ == "__main__":
    unittest.main()
