"""A Wayland session of our own: weston on its headless back end, with
XWayland as the X server it offers X11 clients, and a Home whose program
chooses its display platform itself as on a desktop.

Tools used (see TOOLS): weston and weston-screenshooter (weston), Xwayland
(xwayland), convert (imagemagick), and the X11 tools XServer uses.
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from .home import Home
from .image import Image
from .procs import Procs
from .wait import wait_for
from .xserver import XServer

# Program -> the Debian package that brings it.
TOOLS = {
    "weston": "weston", "weston-screenshooter": "weston", "Xwayland": "xwayland",
    "convert": "imagemagick", "xwininfo": "x11-utils", "xdotool": "xdotool",
}

_X_DISPLAY = re.compile(r"xserver listening on display (:\d+)")


def qt_wayland_plugin():
    """True when Qt's Wayland platform plugin (qt6-wayland) is installed."""
    return bool(glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"))


class Weston(XServer):
    """weston --backend=headless-backend.so with --xwayland, listening on a
    socket of its own in `runtime` (a private XDG_RUNTIME_DIR). As an
    XServer it answers for its XWayland display: windows, names, map states.
    Screenshots come from the compositor (what the session shows), so X11
    and Wayland windows are both in them, at their X11 coordinates for the
    former. No input: XTEST through XWayland has no seat to go to here.

    The processes go into `procs`; close() ends them all, weston last."""

    SCREEN = (1280, 1024)

    def __init__(self, runtime, procs=None):
        self.procs = procs if procs is not None else Procs()
        self.runtime = Path(runtime)
        self.folder = Path(tempfile.mkdtemp(prefix="tonebird-weston-"))
        self.socket = f"tonebird-{os.getpid()}-{int(time.monotonic() * 1000)}"
        self.log_path = self.folder / "weston.log"
        self._xlib = None
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY")}
        env["XDG_RUNTIME_DIR"] = str(self.runtime)
        try:
            self.weston = self.procs.spawn(
                ["weston", "--backend=headless-backend.so", "--use-pixman", "--no-config",
                 f"--socket={self.socket}", "--idle-time=0", "--xwayland", "--debug",
                 f"--width={self.SCREEN[0]}", f"--height={self.SCREEN[1]}",
                 f"--log={self.log_path}"],
                group=True, env=env, cwd=self.folder, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.display = wait_for(self._x_display, timeout=30, what="weston to offer XWayland")
            wait_for(lambda: (self.runtime / self.socket).exists(), timeout=30,
                     what="weston's Wayland socket")
        except BaseException:
            self.close()
            raise
        env.update({"WAYLAND_DISPLAY": self.socket, "DISPLAY": self.display})
        self.env = env
        # The shell draws the desktop a moment after the socket opens; until
        # then the output is black.
        try:
            wait_for(self._desktop_drawn, timeout=30, interval=0.2, what="weston's desktop")
        except BaseException:
            self.close()
            raise

    def _desktop_drawn(self):
        shot = self.screenshot()
        return shot.pixel(self.SCREEN[0] // 2, self.SCREEN[1] // 2) != (0, 0, 0)

    def _x_display(self):
        if self.weston.poll() is not None:
            raise RuntimeError(f"weston ended at start: {self.log()[-2000:]}")
        match = _X_DISPLAY.search(self.log())
        return match.group(1) if match else None

    def log(self):
        try:
            return self.log_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def close(self):
        self.procs.stop_all()
        shutil.rmtree(self.folder, ignore_errors=True)

    def screenshot(self):
        """The compositor's output. The alpha channel is dropped: weston
        shows an X11 window without one as opaque, whatever it holds."""
        shots = Path(tempfile.mkdtemp(prefix="shot-", dir=self.folder))
        try:
            subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, check=True,
                           capture_output=True, timeout=60)
            png = next(shots.glob("*.png"))
            ppm = subprocess.run(["convert", str(png), "-alpha", "off", "-depth", "8", "ppm:-"],
                                 capture_output=True, check=True, timeout=60)
            return Image.from_ppm(ppm.stdout)
        finally:
            shutil.rmtree(shots, ignore_errors=True)

    def click(self, x, y, button=1):
        raise NotImplementedError("no input device on weston's headless back end")


class SessionHome(Home):
    """A Home whose program is not told which display platform to use (the
    test runs set QT_QPA_PLATFORM=xcb), as on a desktop; `platform` sets it
    to what a user chose."""

    platform = None

    def env(self, display_env):
        env = super().env(display_env)
        env.pop("QT_QPA_PLATFORM", None)
        if self.platform:
            env["QT_QPA_PLATFORM"] = self.platform
        return env
