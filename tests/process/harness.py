"""Drives the real Tonebird program from outside, the way a user would.

Each test gets its own X server (Xvfb on a display number it picks itself),
its own data, runtime and home folders, and ends every process it started, by
process id, when it finishes. The program is seen through the X server only:
its windows, their names and map states, clicks sent with xdotool and
screenshots of the root window.

Tools used (see TOOLS): Xvfb, xdotool, xwininfo and xprop (x11-utils),
import and convert (imagemagick), xsetroot (x11-xserver-utils), trayer (a
notification area), openbox (a window manager, for the case without a
notification area), ffmpeg (test audio).
"""

import atexit
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
STREAM_SERVER = REPO / "tests" / "support" / "stream_server.py"

# The main window's place on the screen and the pixel layout of the skin.
MAIN_POS = (366, 142)
MAIN_SIZE = (500, 550)
CLOSE_BUTTON = (486, 12)     # centre of `clo`
MIN_BUTTON = (465, 12)       # centre of `min`
MY_FAVORITES = (428, 103)    # centre of `myshoucang`
WELL = (12, 123, 475, 415)   # where the web view sits
BARE_BACKGROUND = (5, 300)   # left of the well: no control covers it
ABOUT_SIZE = (249, 98)
ABOUT_BARE = (240, 5)        # a place of the about box no label covers

ABOUT_CAPTION = "关于 TONEBIRD 2012晴岚版"

DEFAULT_TIMEOUT = 40.0

# Program -> the Debian package that brings it.
TOOLS = {
    "Xvfb": "xvfb", "xdotool": "xdotool", "xwininfo": "x11-utils", "xprop": "x11-utils",
    "import": "imagemagick", "convert": "imagemagick", "xsetroot": "x11-xserver-utils",
    "trayer": "trayer", "openbox": "openbox", "ffmpeg": "ffmpeg",
}


def missing_tools():
    return sorted({f"{tool} ({package})" for tool, package in TOOLS.items()
                   if shutil.which(tool) is None})


def program_path():
    """The program under test: $TONEBIRD_BIN, else the usual build folder."""
    path = os.environ.get("TONEBIRD_BIN") or str(REPO / "build" / "tonebird")
    return Path(path).resolve()


def catalogue_title(binary):
    """The <title> of the catalogue page shipped beside the program."""
    page = binary.parent / "site" / "mini" / "v2012" / "tonebird_2012.html"
    match = re.search(r"<title>(.*?)</title>", page.read_text(encoding="utf-8"), re.S)
    return match.group(1).strip()


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, interval=0.1, what="a condition"):
    """Polls until predicate() gives a true value and returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"gave up after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def stop_process(proc, grace=5.0, group=False):
    """Ends one process this harness started (and, with group, the process
    group it leads): SIGTERM, then SIGKILL after the grace time."""
    if proc is None:
        return

    def send(sig):
        try:
            if group:
                os.killpg(proc.pid, sig)
            else:
                proc.send_signal(sig)
        except (ProcessLookupError, PermissionError):
            pass

    if proc.poll() is None:
        send(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    # Helpers of the program (the web engine's processes) share its group and
    # may outlive it.
    send(signal.SIGKILL)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    for pipe in (proc.stdin, proc.stdout, proc.stderr):
        if pipe is not None:
            try:
                pipe.close()
            except OSError:
                pass


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # Zombies still count for kill(); look for a living member.
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        state, pgrp = fields[0], int(fields[2])
        if pgrp == pgid and state != "Z":
            return True
    return False


# --- screenshots -------------------------------------------------------------

class Image:
    """An RGB screenshot held in memory."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, raw):
        # P6 header: magic, width, height, maxval, each separated by white space.
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit PPM image")
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, raw[pos + 1:pos + 1 + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = []
        for row in range(y, y + h):
            i = (row * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return Image(w, h, b"".join(rows))

    def colours(self):
        """The set of distinct colours."""
        d = self.data
        return {d[i:i + 3] for i in range(0, len(d), 3)}

    def save_png(self, path):
        header = f"P6 {self.width} {self.height} 255\n".encode()
        subprocess.run(["convert", "ppm:-", f"png:{path}"], input=header + self.data,
                       check=True, timeout=60)


def text_bands(menu):
    """Reads the rows of a menu picture: a list of ("item", top, bottom) and
    ("separator", top, bottom) from top to bottom. A row counts as ink where
    some pixel differs clearly from the menu's background colour."""
    margin = 4
    background = menu.pixel(menu.width // 2, 2)

    def differs(p):
        return sum(abs(a - b) for a, b in zip(p, background)) > 60

    inked = []
    for y in range(margin, menu.height - margin):
        count = sum(1 for x in range(margin, menu.width - margin) if differs(menu.pixel(x, y)))
        inked.append((y, count))
    bands, current = [], None
    for y, count in inked:
        if count:
            if current is None:
                current = [y, y, 0]
            current[1] = y
            current[2] = max(current[2], count)
        elif current is not None:
            bands.append(current)
            current = None
    if current is not None:
        bands.append(current)
    out = []
    inner = menu.width - 2 * margin
    for top, bottom, widest in bands:
        height = bottom - top + 1
        if height <= 3 and widest > inner // 2:
            out.append(("separator", top, bottom))
        elif height >= 6:
            out.append(("item", top, bottom))
        else:
            out.append(("other", top, bottom))
    return out


# --- the X server ------------------------------------------------------------

@dataclass
class XWindow:
    wid: int
    name: str
    res_class: str
    width: int
    height: int
    x: int  # absolute
    y: int
    depth: int
    parent: int


_TREE_LINE = re.compile(
    r"^(\s*)(0x[0-9a-f]+) (.*?): \((.*?)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$")


class _Xlib:
    """Just enough of libX11 to ask who owns a selection."""

    def __init__(self):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        lib = ctypes.CDLL(name)
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def selection_owner(self, display, selection):
        dpy = self.lib.XOpenDisplay(display.encode())
        if not dpy:
            return 0
        try:
            atom = self.lib.XInternAtom(dpy, selection.encode(), 0)
            return self.lib.XGetSelectionOwner(dpy, atom)
        finally:
            self.lib.XCloseDisplay(dpy)


class XServer:
    """An Xvfb of our own, and every helper process started on it."""

    SCREEN = (1280, 1024)

    def __init__(self):
        self.procs = []  # (name, Popen, leads its own group)
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 f"{self.SCREEN[0]}x{self.SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            os.close(write_fd)
            write_fd = None
            number = b""
            deadline = time.monotonic() + 30
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_fd], [], [], max(0.0, left))
                if not ready:
                    raise RuntimeError("Xvfb did not report its display number")
                piece = os.read(read_fd, 64)
                if not piece:
                    raise RuntimeError("Xvfb ended before it reported its display number")
                number += piece
        except BaseException:
            if write_fd is not None:
                os.close(write_fd)
            os.close(read_fd)
            if getattr(self, "xvfb", None):
                stop_process(self.xvfb)
            raise
        os.close(read_fd)
        self.display = f":{number.decode().strip()}"
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.display
        self.env.pop("XAUTHORITY", None)
        self._xlib = None

    # -- processes --

    def spawn(self, name, args, env=None, group=False, **kwargs):
        """Starts a process on this display; close() ends it."""
        proc = subprocess.Popen(args, env=env or self.env, start_new_session=group, **kwargs)
        self.procs.append((name, proc, group))
        return proc

    def close(self):
        for _, proc, group in reversed(self.procs):
            stop_process(proc, group=group)
        self.procs = []
        stop_process(self.xvfb)

    def run(self, *args, check=True, timeout=30):
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def selection_owner(self, selection):
        if self._xlib is None:
            self._xlib = _Xlib()
        return self._xlib.selection_owner(self.display, selection)

    # -- helpers on the screen --

    def start_tray_host(self):
        """trayer as the notification area along the top right edge."""
        proc = self.spawn("trayer", [
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
            "--height", "24", "--SetDockType", "true", "--transparent", "false",
            "--expand", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.selection_owner("_NET_SYSTEM_TRAY_S0") or proc.poll() is not None,
                 what="trayer to own the tray selection")
        if proc.poll() is not None:
            raise RuntimeError("trayer ended at start")
        return proc

    def tray_panel(self):
        for w in self.tree():
            if w.depth == 0 and "trayer" in w.res_class.lower() and w.name == "panel":
                return w
        return None

    def start_window_manager(self):
        proc = self.spawn("openbox", ["openbox", "--sm-disable"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.selection_owner("WM_S0") or proc.poll() is not None,
                 what="the window manager to start")
        if proc.poll() is not None:
            raise RuntimeError("openbox ended at start")
        return proc

    def set_root_colour(self, colour):
        self.run("xsetroot", "-solid", colour)

    # -- windows --

    def tree(self):
        # A window that goes away while xwininfo walks the tree makes it fail;
        # ask again.
        for _ in range(20):
            result = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env,
                                    capture_output=True, timeout=30)
            if result.returncode == 0:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError(f"xwininfo failed: {result.stderr.decode(errors='replace')}")
        out = result.stdout.decode(errors="replace")
        windows, stack = [], []  # stack of (indent, wid)
        for line in out.splitlines():
            m = _TREE_LINE.match(line)
            if not m:
                continue
            indent = len(m.group(1))
            while stack and stack[-1][0] >= indent:
                stack.pop()
            wid = int(m.group(2), 16)
            name = m.group(3)
            name = "" if name == "(has no name)" else name.strip('"')
            windows.append(XWindow(
                wid=wid, name=name, res_class=m.group(4), width=int(m.group(5)),
                height=int(m.group(6)), x=int(m.group(9)), y=int(m.group(10)),
                depth=len(stack), parent=stack[-1][1] if stack else 0))
            stack.append((indent, wid))
        return windows

    def windows_of(self, res_class):
        return [w for w in self.tree() if f'"{res_class}"' in w.res_class]

    def map_state(self, wid):
        result = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env,
                                capture_output=True, timeout=30)
        m = re.search(r"Map State:\s*(\w+)", result.stdout.decode(errors="replace"))
        return m.group(1) if m else None  # None: the window is gone

    def override_redirect(self, wid):
        result = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env,
                                capture_output=True, timeout=30)
        return "Override Redirect State: yes" in result.stdout.decode(errors="replace")

    def viewable(self, wid):
        return self.map_state(wid) == "IsViewable"

    def window_name(self, wid):
        result = subprocess.run(["xdotool", "getwindowname", str(wid)], env=self.env,
                                capture_output=True, timeout=30)
        return result.stdout.decode(errors="replace").rstrip("\n") if result.returncode == 0 else None

    def prop(self, wid, name):
        result = subprocess.run(["xprop", "-id", str(wid), name], env=self.env,
                                capture_output=True, timeout=30)
        return result.stdout.decode(errors="replace")

    def wm_state(self, wid):
        m = re.search(r"window state:\s*(\w+)", self.prop(wid, "WM_STATE"))
        return m.group(1) if m else None

    def window_types(self, wid):
        return self.prop(wid, "_NET_WM_WINDOW_TYPE")

    # -- input and output --

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y))
        self.run("xdotool", "click", str(button))

    def key(self, name):
        self.run("xdotool", "key", name)

    def move_pointer(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y))

    def screenshot(self):
        # ImageMagick's import rather than xwd: xwd -root reads a window with
        # its own colour map as a whole rectangle and so shows the cut-away
        # corners of a shaped window in the window's unpainted black.
        shot = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, check=True, timeout=60)
        return Image.from_ppm(shot.stdout)


# --- the program's surroundings ------------------------------------------------

class Home:
    """A user's folders for one run: data, runtime, home, and a stand-in for
    the desktop's URL opener that writes down what it was asked to open."""

    def __init__(self, root):
        self.root = Path(root)
        self.data = self.root / "data"
        self.runtime = self.root / "run"
        self.home = self.root / "home"
        self.bin = self.root / "bin"
        self.opened_log = self.root / "opened.log"
        for d in (self.data, self.runtime, self.home, self.bin):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        opener = self.bin / "xdg-open"
        opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        opener.chmod(0o755)

    @property
    def data_folder(self):
        return self.data / "Tonebird"

    @property
    def favorites_page(self):
        return self.data_folder / "myradio_2012.htm"

    def opened(self):
        try:
            return self.opened_log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def env(self, display_env):
        env = dict(display_env)
        for name in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
                     "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER", "DEFAULT_BROWSER",
                     "QT_QPA_PLATFORMTHEME"):
            env.pop(name, None)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "XDG_DATA_HOME": str(self.data),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "HOME": str(self.home),
            "PATH": f"{self.bin}:{env.get('PATH', '/usr/bin:/bin')}",
        })
        env.setdefault("LANG", "C.UTF-8")
        return env

    def write_favorites(self, title, name, url):
        """A favorites page whose one station link fills the page, so a click
        anywhere in the well plays it."""
        self.data_folder.mkdir(parents=True, exist_ok=True)
        lines = [
            f"<title>{title}</title>",
            '<div id="List">',
            "<ul>",
            '<li class="list_out">※ <a href=### style="display:block;height:380px;'
            'background:#d8ecc0" onclick=VBScript:document.title="VB:test(\''
            f"{name}','{url}')\">{name}</a></li>",
            "</ul>",
            "</div>",
        ]
        self.favorites_page.write_bytes("".join(l + "\r\n" for l in lines).encode("gb18030"))


class Program:
    """One start of the real program."""

    def __init__(self, server, home, binary, log_path):
        self.server = server
        self.log_path = log_path
        with open(log_path, "ab") as log:
            self.proc = server.spawn("tonebird", [str(binary)], env=home.env(server.env),
                                     group=True, stdout=log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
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
        """Ends whatever is left of the program's process group."""
        stop_process(self.proc, grace=2, group=True)

    def output(self):
        return Path(self.log_path).read_text(errors="replace")


class StreamServer:
    """tests/support/stream_server.py over a generated tone."""

    def __init__(self, server, mp3):
        self.proc = server.spawn(
            "stream server",
            [sys.executable, str(STREAM_SERVER), "--mp3", str(mp3), "--lifetime", "600",
             "--watch-stdin"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            raise RuntimeError("the stream server gave no port")
        self.port = int(line)
        self.events = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.events.append(raw.decode(errors="replace").strip())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def count(self, event):
        with self._lock:
            return self.events.count(event)


_TONE = None


def tone_mp3():
    """Ten seconds of a 440 Hz tone at 64 kbit/s, made once per run."""
    global _TONE
    if _TONE is None or not _TONE.exists():
        folder = Path(tempfile.mkdtemp(prefix="tonebird-tone-"))
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        path = folder / "tone.mp3"
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=10", "-ac", "1", "-ar", "44100",
                        "-b:a", "64k", str(path)], check=True, timeout=120)
        _TONE = path
    return _TONE


# --- the test case base ---------------------------------------------------------

def artifacts_dir():
    path = Path(os.environ.get("TONEBIRD_ARTIFACTS")
                or Path(tempfile.gettempdir()) / "tonebird-process-artifacts")
    path.mkdir(parents=True, exist_ok=True)
    return path


class ProgramTestCase(unittest.TestCase):
    """A fresh X server and fresh user folders for every test."""

    binary = program_path()

    @classmethod
    def setUpClass(cls):
        if not cls.binary.is_file():
            raise unittest.SkipTest(f"no program at {cls.binary} (set TONEBIRD_BIN)")
        missing = missing_tools()
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing)
                               + " (scripts/install-deps.sh --tests)")
        cls.catalogue = catalogue_title(cls.binary)

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tonebird-proc-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.x = XServer()
        self.addCleanup(self.x.close)
        self.home = Home(self.tmp / "user")
        self._starts = 0
        self.programs = []

    # -- starting things --

    def start_program(self):
        self._starts += 1
        program = Program(self.x, self.home, self.binary, self.tmp / f"program-{self._starts}.log")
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
        return StreamServer(self.x, tone_mp3())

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
        self.click_in_window(window, (WELL[0] + WELL[2] // 2, WELL[1] + 120))
        self.wait(lambda: stream.count(f"OPEN {path}") >= 1, "the player to connect to the stream")
