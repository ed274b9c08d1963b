"""The real program killed with SIGKILL while it plays and rewrites a large
favorites page: the next start works and the page is whole, old or new.

Run from this folder:
    TONEBIRD_BIN=build/tonebird python3 -m unittest -v test_kill
"""

import os
import signal
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.favorites import encode_page, item_line, page_lines  # noqa: E402
from tonebird_testing.layout import MY_FAVORITES, WELL  # noqa: E402
from tonebird_testing.program import ProgramTestCase  # noqa: E402

NAME = "测试电台"
PAGE_TITLE = "大收藏页"
FILLER_MB = 40

# Inside the favorites page: the station's name link and its delete link are
# made tall blocks, so a click in the well hits them.
PLAY_AT = (WELL[0] + 200, WELL[1] + 90)
DELETE_AT = (WELL[0] + 200, WELL[1] + 300)
STYLE = ("<style>li > a{display:block;height:150px;background:#cfe8b0}"
         "li span a{display:block;height:200px;background:#f4d0c0}</style>")


def filler_lines():
    """Many lines the removal has to read and write again; a comment each,
    so the engine shows the page quickly."""
    filler = "<!-- " + "填充" * 60 + " -->"
    count = FILLER_MB * 1024 * 1024 // (len(filler.encode("gb18030")) + 2)
    return [f"{filler}{i:07d}" for i in range(count)]


def writing_elsewhere(pid, folder, page):
    """True while `pid` holds a file in `folder` open that is not the page
    itself: the new page being written before it replaces the old one."""
    fd_dir = Path(f"/proc/{pid}/fd")
    try:
        fds = list(fd_dir.iterdir())
    except OSError:
        return False
    for fd in fds:
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith(str(folder) + "/") and target != str(page):
            return True
    return False


class KilledWhileWritingTest(ProgramTestCase):

    def show_page(self, window):
        self.wait(lambda: self.x.window_name(window.wid) == self.catalogue, "the catalogue to load")
        self.click_in_window(window, MY_FAVORITES)
        self.wait(lambda: self.x.window_name(window.wid) == PAGE_TITLE, "the favorites page to show",
                  timeout=120)

    def test_killed_while_playing_and_removing_an_entry(self):
        stream = self.start_stream()
        url = stream.url("/live.mp3")
        folder, page = self.home.data_folder, self.home.favorites_page
        folder.mkdir(parents=True, exist_ok=True)
        lines = page_lines(PAGE_TITLE, [item_line(NAME, url)], head=[STYLE], tail=filler_lines())
        entry = lines.index(item_line(NAME, url))
        old = encode_page(lines)
        lines[entry] = ""
        new = encode_page(lines)
        page.write_bytes(old)

        first = self.start_program()
        window = self.main_window()
        self.show_page(window)
        self.click_in_window(window, PLAY_AT)
        self.wait(lambda: stream.count("OPEN /live.mp3") >= 1, "the station to play")

        # Delete the entry and kill the program while it writes the new page.
        inode = page.stat().st_ino
        self.click_in_window(window, DELETE_AT)
        caught = False
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and page.stat().st_ino == inode:
            caught = writing_elsewhere(first.pid, folder, page)
            if caught:
                break
            time.sleep(0.0005)
        first.kill(signal.SIGKILL)
        self.assertEqual(first.wait_exit(), -signal.SIGKILL)
        first.end_group()

        now = page.read_bytes()
        print(f"killed {'while writing the new page' if caught else 'before or after the write'}; "
              f"the page has {len(now)} bytes (old {len(old)}, new {len(new)})", file=sys.stderr)
        if caught:
            self.assertTrue(now == old, f"killed while writing: a page of {len(now)} bytes, "
                                        f"the old one has {len(old)}")
        else:
            self.assertIn(now, (old, new), f"a page of {len(now)} bytes is neither old nor new")
        self.assertEqual(sorted(p.name for p in folder.iterdir()), [page.name],
                         "the killed write left a file behind")
        self.assertTrue(list(self.home.runtime.glob("*.sock")), "no single-instance socket was left behind")

        # The next start runs (the socket left behind does not stop it), plays
        # and removes the entry.
        second = self.start_program()
        window = self.main_window()
        self.assertTrue(second.alive(), second.output())
        page.write_bytes(old)
        self.show_page(window)
        opened = stream.count("OPEN /live.mp3")
        self.click_in_window(window, PLAY_AT)
        self.wait(lambda: stream.count("OPEN /live.mp3") > opened, "the station to play again")
        self.click_in_window(window, DELETE_AT)
        self.wait(lambda: page.read_bytes() == new, "the entry to be removed", timeout=120)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), [page.name])
        # It is the running player: a further start hands over to it and ends.
        self.assertEqual(self.run_second_start(), 0)
        self.assertTrue(second.alive(), second.output())


if __name__ == "__main__":
    unittest.main()
