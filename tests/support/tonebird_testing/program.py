"""The real program, driven from outside the way a user would.

Each test gets its own X server, its own data, runtime and home folders,
and ends every process it started, by process id, when it finishes. The
program is seen through the X server only: its windows, their names and map
states, clicks sent with xdotool and screenshots of the root window.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from . import REPO, desktop
from .favorites import STATION_AT
from .home import Home
from .image import text_bands
from .layout import ABOUT_SIZE, MAIN_SIZE, MY_FAVORITES, WELL
from .procs import kill_pids
from .radio import StreamServer
from .wait import DEFAULT_TIMEOUT, wait_for
from .xserver import XServer, missing_tools

ABOUT_CAPTION = "关于 TONEBIRD 2012晴岚版"


def program_path():
    """The program under test: $TONEBIRD_BIN, else the usual build folder."""
    path = os.environ.get("TONEBIRD_BIN") or str(REPO / "build" / "tonebird")
    return Path(path).resolve()


def catalogue_title(site):
    """The <title> of the catalogue page of a built site folder (the one
    beside the program: binary.parent / "site")."""
    page = Path(site) / "mini" / "v2012" / "tonebird_2012.html"
    match = re.search(r"<title>(.*?)</title>", page.read_text(encoding="utf-8"), re.S)
    return match.group(1).strip()


class Program:
    """One start of the real program on an X server, with a Home's folders;
    its output goes to log_path. extra_env is added to its environment."""

    def __init__(self, server, home, binary, log_path, extra_env=None, args=()):
        self.server = server
        self.log_path = log_path
        env = home.env(server.env)
        env.update(extra_env or {})
        with open(log_path, "ab") as log:
            self.proc = server.spawn([str(binary), *args], env=env, group=True, stdout=log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the program (pid {self.pid}) did not end within {timeout:.0f} s")

    def kill(self, sig=signal.SIGKILL):
        self.proc.send_signal(sig)

    def end_group(self):
        """Ends the program and whatever is left of its process group."""
        self.server.procs.stop(self.proc, grace=2)

    def output(self):
        return Path(self.log_path).read_text(errors="replace")


# --- the test case base ---------------------------------------------------------

def artifacts_dir():
    path = Path(os.environ.get("TONEBIRD_ARTIFACTS")
                or Path(tempfile.gettempdir()) / "tonebird-process-artifacts")
    path.mkdir(parents=True, exist_ok=True)
    return path


class ProgramTestCase(unittest.TestCase):
    """A fresh X server and fresh user folders for every test."""

    binary = program_path()
    # The sizes of the X server's screens, side by side; one of XServer.SCREEN
    # unless a test case says otherwise.
    screens = None

    @classmethod
    def setUpClass(cls):
        if not cls.binary.is_file():
            raise unittest.SkipTest(f"no program at {cls.binary} (set TONEBIRD_BIN)")
        missing = missing_tools()
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing)
                               + " (scripts/install-deps.sh --tests)")
        cls.catalogue = catalogue_title(cls.binary.parent / "site")

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tonebird-proc-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = Home(self.tmp / "user")
        self.homes = [self.home]  # every Home a program of this test used
        # Runs once the test's own processes have been ended.
        self.addCleanup(self.check_nothing_left_behind)
        self.x = XServer(screens=self.screens)
        self.addCleanup(self.x.close)
        self._starts = 0
        self.programs = []

    def check_nothing_left_behind(self, timeout=15):
        """Fails when a process started with the folders of one of the test's
        Homes (the program, or anything it started: a helper, a bus) outlives
        the processes the test started; ends what it finds, by process id."""
        def left():
            return [p for home in {*self.homes, self.home} for p in home.processes()]
        try:
            wait_for(lambda: not left(), timeout=timeout,
                     what="every process started with the program's folders to end")
        except TimeoutError:
            found = left()
            kill_pids(pid for pid, _ in found)
            self.fail(f"processes outlived the program: {found}")

    # -- starting things --

    def start_program(self, extra_env=None):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log",
                          extra_env=extra_env)
        self.programs.append(program)
        return program

    def run_second_start(self, timeout=DEFAULT_TIMEOUT):
        """A further start of the program; returns its exit status."""
        second = self.start_program()
        try:
            return second.wait_exit(timeout)
        finally:
            second.end_group()

    def start_stream(self):
        return StreamServer(self.x)

    # -- waiting, with a screenshot kept when the wait fails --

    def wait(self, predicate, what, timeout=DEFAULT_TIMEOUT, interval=0.1, diagnose=None):
        try:
            return wait_for(predicate, timeout=timeout, interval=interval, what=what)
        except TimeoutError as error:
            extra = f"; {diagnose()}" if diagnose else ""
            self.fail(f"{error}; screen: {self.keep_screenshot(self.id().rsplit('.', 1)[-1])}{extra}")

    def describe_windows(self):
        rows = [f"{w.wid:#x} {w.width}x{w.height}+{w.x}+{w.y} {self.x.map_state(w.wid)} {w.name!r}"
                for w in self.x.windows_of("tonebird")]
        text = "windows: " + "; ".join(rows) + f"; opened: {self.home.opened()}"
        for program in self.programs:
            # The web engine's start-up banner is always the same; skip it.
            lines = [l for l in program.output().splitlines()
                     if l.strip() and not l.startswith((" ", "GL ", "Surface", "QSG", "Using",
                                                        "Init ", "Sandboxing", "qt.webenginecontext"))]
            text += f"\nprogram {program.pid} (status {program.proc.poll()}):\n" + "\n".join(lines[-30:])
        return text

    def keep_screenshot(self, name):
        try:
            path = artifacts_dir() / f"{name}-{int(time.time())}.png"
            self.x.screenshot().save_png(path)
            return str(path)
        except Exception as error:  # the screen is only a help to the reader
            return f"(no screenshot: {error})"

    # -- the program's windows --

    def find_main(self):
        """The main window as it is now, shown or not; None when it has none."""
        found = [w for w in self.x.windows_of("tonebird") if (w.width, w.height) == MAIN_SIZE]
        shown = [w for w in found if self.x.viewable(w.wid)]
        return (shown or found or [None])[0]

    def main_window(self):
        """The main window once the catalogue shows in it, as a user waits for
        before using it. (The window is made anew when the page first shows,
        so a window seen earlier may be gone by then.)"""
        def ready():
            w = self.find_main()
            if w is None or not self.x.viewable(w.wid) or self.x.window_name(w.wid) != self.catalogue:
                return None
            return None if self.well_is_empty(self.x.screenshot(), w) else w
        return self.wait(ready, "the main window to show the catalogue", interval=0.2)

    def about_boxes(self):
        return [w for w in self.x.windows_of("tonebird") if (w.width, w.height) == ABOUT_SIZE]

    def visible_about_boxes(self):
        return [w for w in self.about_boxes() if self.x.viewable(w.wid)]

    def tray_icons(self):
        """Our windows docked in trayer's panel."""
        panel = self.x.tray_panel()
        if panel is None:
            return []
        tree = self.x.tree()
        parents = {w.wid: w.parent for w in tree}

        def inside_panel(w):
            p = w.parent
            while p:
                if p == panel.wid:
                    return True
                p = parents.get(p, 0)
            return False

        return [w for w in tree if '"tonebird"' in w.res_class and inside_panel(w)]

    def tray_icon(self):
        return self.wait(lambda: next(iter(self.tray_icons()), None),
                         "the tray icon to dock in the notification area")

    def open_menu(self, x, y):
        """Right press at (x, y); returns the menu window once it shows."""
        def find():
            for w in self.x.windows_of("tonebird"):
                if w.depth == 0 and w.height > 60 and (w.width, w.height) not in (MAIN_SIZE, ABOUT_SIZE) \
                        and self.x.override_redirect(w.wid) and self.x.viewable(w.wid):
                    return w
            return None

        self.x.click(x, y, button=3)
        return self.wait(find, "the tray menu to pop up", diagnose=self.describe_windows)

    def menu_items(self, menu):
        """The menu's rows from a screenshot: ("item"|"separator", top, bottom)."""
        shot = self.x.screenshot().crop(menu.x, menu.y, menu.width, menu.height)
        return shot, text_bands(shot)

    def click_menu_item(self, menu, index):
        """Clicks the index-th item (separators not counted)."""
        _, bands = self.menu_items(menu)
        items = [b for b in bands if b[0] == "item"]
        _, top, bottom = items[index]
        self.x.click(menu.x + menu.width // 2, menu.y + (top + bottom) // 2)
        self.wait(lambda: not self.x.viewable(menu.wid), "the menu to close")

    def click_in_window(self, window, point, button=1):
        self.x.click(window.x + point[0], window.y + point[1], button)

    def well_is_empty(self, shot, window):
        """True when the well shows only the skin, no page."""
        x, y, w, h = WELL
        return len(shot.crop(window.x + x + 4, window.y + y + 4, w - 8, h - 8).colours()) <= 2

    def play_test_station(self, window, stream, path="/live.mp3"):
        """Shows the favorites page with one station on the test server and
        clicks it, as a user would; returns once the server is streaming."""
        # The start-up ticker loads the catalogue once; only after that does
        # a page of ours stay.
        self.wait(lambda: self.x.window_name(window.wid) == self.catalogue,
                  "the catalogue to load")
        self.home.write_favorites("收藏测试页", "测试电台", stream.url(path))
        self.click_in_window(window, MY_FAVORITES)
        self.wait(lambda: self.x.window_name(window.wid) == "收藏测试页",
                  "the favorites page to load")
        self.click_in_window(window, STATION_AT)
        self.wait(lambda: stream.count(f"OPEN {path}") >= 1, "the player to connect to the stream")


class BusProgramTestCase(ProgramTestCase):
    """The program with a private session bus and a client of it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = desktop.missing_tools()
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing)
                               + " (scripts/install-deps.sh --tests)")

    def setUp(self):
        super().setUp()
        self.bus = desktop.SessionBus(self.x, self.tmp)
        self.client = desktop.DesktopBusClient(self.bus, self.x.env)

    def start_program(self):
        return super().start_program(extra_env=self.bus.env)
