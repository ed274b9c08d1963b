"""An X server of our own (Xvfb on a display number it picks itself) and
the helper programs and questions a test needs on it.

Tools used (see TOOLS): Xvfb, xdotool, xwininfo and xprop (x11-utils),
import and convert (imagemagick), xsetroot (x11-xserver-utils), trayer (a
notification area), openbox (a window manager), ffmpeg (the test tone).
"""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import subprocess
import time
from dataclasses import dataclass

from .image import Image
from .procs import Procs
from .wait import wait_for

# Program -> the Debian package that brings it.
TOOLS = {
    "Xvfb": "xvfb", "xdotool": "xdotool", "xwininfo": "x11-utils", "xprop": "x11-utils",
    "import": "imagemagick", "convert": "imagemagick", "xsetroot": "x11-xserver-utils",
    "xrandr": "x11-xserver-utils",
    "trayer": "trayer", "openbox": "openbox", "ffmpeg": "ffmpeg",
}


def missing_tools(tools=TOOLS):
    return sorted({f"{tool} ({package})" for tool, package in tools.items()
                   if shutil.which(tool) is None})


def libx11():
    """libX11 through ctypes, with the types of the calls every user makes."""
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def selection_owner(display, selection, lib=None):
    """The window that owns an X selection (0: none, or no display)."""
    lib = lib or libx11()
    lib.XGetSelectionOwner.restype = ctypes.c_ulong
    lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    dpy = lib.XOpenDisplay(display.encode())
    if not dpy:
        return 0
    try:
        return lib.XGetSelectionOwner(dpy, lib.XInternAtom(dpy, selection.encode(), 0))
    finally:
        lib.XCloseDisplay(dpy)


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


def _start_xvfb(procs, screens):
    """Starts Xvfb with -displayfd; returns (process, ":N"). Several screens
    are joined side by side into one desktop (Xinerama)."""
    read_fd, write_fd = os.pipe()
    layout = []
    for number, (width, height) in enumerate(screens):
        layout += ["-screen", str(number), f"{width}x{height}x24"]
    if len(screens) > 1:
        layout.append("+xinerama")
    try:
        xvfb = procs.spawn(
            ["Xvfb", "-displayfd", str(write_fd), *layout, "-nolisten", "tcp", "-noreset"],
            group=True, pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        write_fd = None
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise RuntimeError("Xvfb did not report its display number")
            piece = os.read(read_fd, 64)
            if not piece:
                raise RuntimeError("Xvfb ended before it reported its display number")
            number += piece
    finally:
        if write_fd is not None:
            os.close(write_fd)
        os.close(read_fd)
    return xvfb, f":{number.decode().strip()}"


class XServer:
    """An Xvfb of our own, and every helper process started on it.

    The processes go into `procs` (a Procs of its own unless one is given):
    close() ends them all, the X server last."""

    SCREEN = (1280, 1024)

    def __init__(self, procs=None, screens=None):
        """`screens`: the sizes of several screens side by side, left to
        right; one SCREEN unless given."""
        self.procs = procs if procs is not None else Procs()
        self.screens = list(screens or [self.SCREEN])
        try:
            self.xvfb, self.display = _start_xvfb(self.procs, self.screens)
        except BaseException:
            self.procs.stop_all()
            raise
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.display
        self.env.pop("XAUTHORITY", None)
        self._xlib = None

    # -- processes --

    def spawn(self, args, env=None, group=False, **popen_kwargs):
        """Starts a process on this display (with its environment unless env
        is given); close() ends it."""
        return self.procs.spawn(args, group=group, env=env or self.env, **popen_kwargs)

    def close(self):
        self.procs.stop_all()

    def run(self, *args, check=True, timeout=30):
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def selection_owner(self, selection):
        if self._xlib is None:
            self._xlib = libx11()
        return selection_owner(self.display, selection, self._xlib)

    # -- helpers on the screen --

    def _start_owner(self, name, args, selection):
        proc = self.spawn(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.selection_owner(selection) or proc.poll() is not None,
                 what=f"{name} to own {selection}")
        if proc.poll() is not None:
            raise RuntimeError(f"{name} ended at start")
        return proc

    def start_tray_host(self):
        """trayer as the notification area along the top right edge."""
        return self._start_owner("trayer", [
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
            "--height", "24", "--SetDockType", "true", "--transparent", "false",
            "--expand", "true"], "_NET_SYSTEM_TRAY_S0")

    def tray_panel(self):
        for w in self.tree():
            if w.depth == 0 and "trayer" in w.res_class.lower() and w.name == "panel":
                return w
        return None

    def start_window_manager(self):
        return self._start_owner("openbox", ["openbox", "--sm-disable"], "WM_S0")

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

    def _window_info(self, wid):
        result = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env,
                                capture_output=True, timeout=30)
        return result.stdout.decode(errors="replace")

    def map_state(self, wid):
        m = re.search(r"Map State:\s*(\w+)", self._window_info(wid))
        return m.group(1) if m else None  # None: the window is gone

    def override_redirect(self, wid):
        return "Override Redirect State: yes" in self._window_info(wid)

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
        self.move_pointer(x, y)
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
