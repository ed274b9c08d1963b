"""A user's folders and environment for one run of the program."""

import os
from pathlib import Path

from . import favorites
from .procs import processes_with_environment

# The desktop session's variables a run must not inherit (our own X server
# needs no authority file).
_DROPPED = ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
            "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER", "DEFAULT_BROWSER",
            "QT_QPA_PLATFORMTHEME", "XAUTHORITY")


class Home:
    """Data, runtime, cache, config and home folders under `root`, and a
    stand-in for the desktop's URL opener that writes down what it was asked
    to open.

    A run gets no session bus: none is named in its environment and its
    runtime folder holds none, so the program connects to none (a test that
    wants one adds a private bus's address, see desktop.SessionBus)."""

    def __init__(self, root):
        self.root = Path(root)
        self.data = self.root / "data"
        self.runtime = self.root / "run"
        self.cache = self.root / "cache"
        self.config = self.root / "config"
        self.home = self.root / "home"
        self.bin = self.root / "bin"
        self.opened_log = self.root / "opened.log"
        for d in (self.data, self.runtime, self.cache, self.config, self.home, self.bin):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        opener = self.bin / "xdg-open"
        opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        opener.chmod(0o755)

    @property
    def data_folder(self):
        return self.favorites_page.parent

    @property
    def favorites_page(self):
        return favorites.page_path(self.data)

    def opened(self):
        """The addresses the program asked the desktop to open, in order."""
        try:
            return self.opened_log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def processes(self):
        """(pid, command name) of every live process started with these
        folders: the program, and whatever it started, wherever that went."""
        return processes_with_environment("HOME", str(self.home))

    def env(self, display_env):
        """The program's environment: `display_env` (an X server's) with
        these folders."""
        env = {k: v for k, v in display_env.items() if k not in _DROPPED}
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "XDG_DATA_HOME": str(self.data),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_CONFIG_HOME": str(self.config),
            "HOME": str(self.home),
            "PATH": f"{self.bin}:{env.get('PATH', '/usr/bin:/bin')}",
        })
        env.setdefault("LANG", "C.UTF-8")
        # The station directory a failed station is looked up in: nobody
        # listens there, so no test asks the real one on the internet (a
        # test of the healing names its own stand-in).
        env.setdefault("TONEBIRD_DIRECTORY_URL", "http://127.0.0.1:9")
        return env

    def write_favorites(self, title, name, url):
        """A favorites page with one station, whose link fills the well."""
        favorites.write_station_page(self.favorites_page, title, name, url)
