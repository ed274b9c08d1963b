"""Watches top-level windows on an X display through libX11 (ctypes), so that
the moment a window is mapped, unmapped or renamed is seen as the server
reports it, without polling the server with helper programs."""

import ctypes
import ctypes.util
import select
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))

from tonebird_testing.wait import wait_for  # noqa: E402
from tonebird_testing.xserver import libx11  # noqa: E402

CREATE_NOTIFY = 16
UNMAP_NOTIFY = 18
MAP_NOTIFY = 19
PROPERTY_NOTIFY = 28

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROPERTY_CHANGE_MASK = 1 << 22

# Offsets inside XEvent on LP64: type(int) serial(ulong) send_event(int)
# display(ptr), then the event's own fields from byte 32.
_FIRST = 32


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@_ERROR_HANDLER
def _ignore_errors(_display, _event):
    # A window may go away between its event and our question about it.
    return 0


class Window:
    def __init__(self, wid):
        self.wid = wid
        self.width = self.height = 0
        self.mapped_at = None
        self.unmapped_at = None
        self.name = ""
        self.named_at = {}  # name -> first time seen


class XWatch:
    def __init__(self, display):
        lib = libx11()
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
            ctypes.c_void_p, ctypes.c_void_p]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler(_ignore_errors)
        self.lib = lib
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.net_wm_name = lib.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.utf8 = lib.XInternAtom(self.dpy, b"UTF8_STRING", 0)
        lib.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        lib.XSync(self.dpy, 0)
        self.fd = lib.XConnectionNumber(self.dpy)
        self.windows = {}

    def click(self, button=1):
        """A press and release of `button` where the pointer is, sent through
        XTest on this connection (no helper process to start): returns the
        moment just before they went to the server."""
        if not hasattr(self, "_xtst"):
            self._xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
            self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                        ctypes.c_ulong]
        self._xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self._xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        t = time.monotonic()
        self.lib.XFlush(self.dpy)
        return t

    def close(self):
        if self.dpy:
            self.lib.XCloseDisplay(self.dpy)
            self.dpy = None

    def _window(self, wid):
        w = self.windows.get(wid)
        if w is None:
            w = self.windows[wid] = Window(wid)
            self.lib.XSelectInput(self.dpy, wid, PROPERTY_CHANGE_MASK)
            self._read_name(w, time.monotonic())
        return w

    def _geometry(self, w):
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        if self.lib.XGetGeometry(self.dpy, w.wid, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                                 ctypes.byref(depth)):
            w.width, w.height = width.value, height.value

    def _read_name(self, w, now):
        actual_type = ctypes.c_ulong()
        actual_format = ctypes.c_int()
        nitems = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.dpy, w.wid, self.net_wm_name, 0, 4096, 0, self.utf8, ctypes.byref(actual_type),
            ctypes.byref(actual_format), ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0:
            return
        name = ""
        if data.value:
            if actual_format.value == 8:
                name = ctypes.string_at(data.value, nitems.value).decode("utf-8", "replace")
            self.lib.XFree(data)
        w.name = name
        w.named_at.setdefault(name, now)

    def pump(self, timeout):
        """Handles events for up to `timeout` seconds (at least once)."""
        deadline = time.monotonic() + timeout
        event = _XEvent()
        while True:
            while self.lib.XPending(self.dpy):
                self.lib.XNextEvent(self.dpy, ctypes.byref(event))
                now = time.monotonic()
                raw = ctypes.string_at(ctypes.addressof(event), ctypes.sizeof(event))
                longs = lambda off: int.from_bytes(raw[off:off + 8], "little")
                if event.type == CREATE_NOTIFY:
                    self._window(longs(_FIRST + 8))
                elif event.type == MAP_NOTIFY:
                    w = self._window(longs(_FIRST + 8))
                    w.mapped_at, w.unmapped_at = now, None
                    self._geometry(w)
                elif event.type == UNMAP_NOTIFY:
                    w = self._window(longs(_FIRST + 8))
                    w.unmapped_at = now
                elif event.type == PROPERTY_NOTIFY:
                    wid, atom = longs(_FIRST), longs(_FIRST + 8)
                    if atom == self.net_wm_name and wid in self.windows:
                        self._read_name(self.windows[wid], now)
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self.lib.XFlush(self.dpy)
            select.select([self.fd], [], [], left)

    def wait(self, predicate, timeout, what):
        """Pumps events until predicate() returns a true value; returns it."""
        return wait_for(predicate, timeout, interval=0.05, what=what, pause=self.pump)

    def mapped_window(self, size):
        for w in self.windows.values():
            if w.mapped_at is not None and w.unmapped_at is None and (w.width, w.height) == size:
                return w
        return None

    def first_mapped(self, min_size):
        """The window mapped first among those at least `min_size` big."""
        found = [w for w in self.windows.values()
                 if w.mapped_at is not None and w.width >= min_size[0] and w.height >= min_size[1]]
        return min(found, key=lambda w: w.mapped_at, default=None)

    def named(self, name):
        """The window that has carried `name`, if any."""
        for w in self.windows.values():
            if name in w.named_at:
                return w
        return None
