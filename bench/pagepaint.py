"""When the page in the main window's well is on screen: a few rows of the
well read from the X server (XGetImage of the root window) every few
milliseconds, and the moment they first show what they show once the page
has settled. And when the window process revealed the page: its log line
"the page is shown", written with the monotonic clock (QT_MESSAGE_PATTERN's
%{time boot}, the clock of Python's time.monotonic()).

The program's environment for that: PAINT_ENV (debug lines of tonebird.page,
each with its monotonic time)."""

import ctypes
import hashlib
import re
import time

# Rows of the well, as fractions of its height: the page's top bar, middle
# and bottom all painted.
ROWS = (0.05, 0.3, 0.5, 0.7, 0.95)
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF

PAINT_ENV = {
    "QT_LOGGING_RULES": "tonebird.page.debug=true",
    "QT_MESSAGE_PATTERN": "[%{time boot}] %{type} %{category}: %{message}",
}
_SHOWN = re.compile(r"^\[\s*(\d+\.\d+)\] debug tonebird\.page: the page is shown", re.M)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class WellWatch:
    """Samples rows of the well (x, y, w, h on screen) through the XWatch's
    connection."""

    def __init__(self, watch, rect):
        self.watch = watch
        self.rect = rect
        lib = watch.lib
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage = getattr(lib, "XDestroyImage", None)
        self.samples = []  # (monotonic time, digest)

    def digest(self):
        x, y, w, h = self.rect
        lib = self.watch.lib
        md = hashlib.blake2b(digest_size=16)
        for fraction in ROWS:
            row = y + min(h - 1, int(h * fraction))
            image = lib.XGetImage(self.watch.dpy, self.watch.root, x, row, w, 1, ALL_PLANES, ZPIXMAP)
            if not image:
                return None
            md.update(ctypes.string_at(image.contents.data, image.contents.bytes_per_line))
            # XDestroyImage is a macro; the image's own destroy function is
            # not reachable from here: free what Xlib allocated.
            lib.XFree(image.contents.data)
            lib.XFree(image)
        return md.hexdigest()

    def sample_until(self, deadline, interval=0.004, stop=None):
        """Samples until `deadline` (monotonic), or until stop() is true."""
        while time.monotonic() < deadline:
            t = time.monotonic()
            d = self.digest()
            if d is not None:
                self.samples.append((t, d))
            if stop and stop():
                return
            self.watch.pump(interval)

    def settled_at(self, final=None):
        """The first sample from which on the rows show `final` (by default
        what they show now), or None."""
        final = final or self.digest()
        at = None
        for t, d in self.samples:
            if d == final:
                at = t if at is None else at
            else:
                at = None
        return at

    def first_change(self):
        """The first sample that differs from the first one."""
        if not self.samples:
            return None
        first = self.samples[0][1]
        return next((t for t, d in self.samples if d != first), None)


def shown_at(log_text):
    """The monotonic time (s) of the window process's first "the page is
    shown", or None."""
    m = _SHOWN.search(log_text)
    return float(m.group(1)) if m else None
