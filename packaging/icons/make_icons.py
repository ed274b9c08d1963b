#!/usr/bin/python3
"""Draws the program's icon for the desktop's icon theme into packaging/icons/hicolor/.

The mark is the tray icon's, drawn by skin/art/make_skin.py: a white dandelion
clock on a fresh green disc.

- 16 px is the tray icon itself (skin/images/tuopan.png);
- 22 and 24 px enlarge that bold small design, which stays readable in panels;
- 32 px and up draw the detailed design at their size (48 px is skin/images/icon48.png);
- scalable/apps/tonebird.svg draws the detailed design as vectors.

Run with Debian's /usr/bin/python3 and Pillow (python3-pil):

    /usr/bin/python3 packaging/icons/make_icons.py

The output is deterministic: re-running gives byte-identical files.
"""

import math
import sys
from pathlib import Path

from PIL import Image, ImageChops

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "skin" / "art"))
sys.dont_write_bytecode = True  # leave no cache beside the skin script

import make_skin as skin  # noqa: E402  (the skin's drawing code, after the path is set)

OUT = HERE / "hicolor"
NAME = "tonebird"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SMALL = 32  # below this, the bold small design


def small_icon(size):
    """The tray icon's 16 px design, drawn at size (fewer, bolder strokes)."""
    k = size / 16
    S = (size, size)
    img = Image.new("RGBA", S, (0, 0, 0, 0))
    disc = skin.ellipse_mask(S, (0, 0, 16 * k, 16 * k), ss=8)
    skin.paint(img, disc, (20, 78, 42))
    inner = skin.ellipse_mask(S, (0.9 * k, 0.9 * k, 15.1 * k, 15.1 * k), ss=8)
    skin.paint(img, inner, skin.gradient(S, [(0, (150, 220, 120)), (8 * k, (70, 164, 84)),
                                            (16 * k, (36, 112, 62))]))

    cx, cy, r = 7.5 * k, 6.5 * k, 4.4 * k

    def rays(d, s):
        for i in range(10):
            a = 2 * math.pi * i / 10 - math.pi / 2
            d.line([(cx * s, cy * s), ((cx + math.cos(a) * r) * s, (cy + math.sin(a) * r) * s)], fill=255,
                   width=round(0.6 * k * s))

    def head(d, s):
        for i in range(10):
            a = 2 * math.pi * i / 10 - math.pi / 2
            x, y = cx + math.cos(a) * r, cy + math.sin(a) * r
            e = 0.95 * k
            d.ellipse([(x - e) * s, (y - e) * s, (x + e) * s, (y + e) * s], fill=255)
        c = 1.4 * k
        d.ellipse([(cx - c) * s, (cy - c) * s, (cx + c) * s, (cy + c) * s], fill=255)
        pts = skin.bezier((cx, cy + 1 * k), (cx + 0.8 * k, cy + 5 * k), (cx - 0.6 * k, 15.5 * k))
        d.line([(x * s, y * s) for x, y in pts], fill=255, width=round(1.1 * k * s), joint="curve")

    hm = ImageChops.multiply(ImageChops.lighter(skin.mask(S, head, ss=8),
                                                skin.scale_mask(skin.mask(S, rays, ss=8), 0.6)), inner)
    shadow = max(1, round(k))
    skin.paint(img, skin.scale_mask(skin.shift(hm, shadow, shadow), 0.3), (10, 50, 24))
    skin.paint(img, hm, skin.WHITE)
    return img


def png_icon(size):
    img = small_icon(size) if size < SMALL else skin.make_icon(size)
    # fully transparent pixels carry no colour, as in the skin
    img.putdata([p if p[3] else (0, 0, 0, 0) for p in img.getdata()])
    return img


# ---------------------------------------------------------------- the vector icon

UNIT = 100  # SVG user units per pixel of the 48 px design: keeps stroke widths exact


class SvgPen:
    """Takes the calls make_skin's drawing functions make on a Pillow ImageDraw
    (line, ellipse) and keeps them as SVG elements."""

    def __init__(self):
        self.parts = []

    @staticmethod
    def _n(v):
        return ("%.1f" % v).rstrip("0").rstrip(".")

    def line(self, pts, fill=255, width=1, joint=None):
        n = self._n
        if len(pts) == 2:
            (x0, y0), (x1, y1) = pts
            self.parts.append(f'<line x1="{n(x0)}" y1="{n(y0)}" x2="{n(x1)}" y2="{n(y1)}" '
                              f'stroke-width="{width}"/>')
        else:
            points = " ".join(f"{n(x)},{n(y)}" for x, y in pts)
            join = ' stroke-linejoin="round"' if joint == "curve" else ""
            self.parts.append(f'<polyline points="{points}" stroke-width="{width}"{join}/>')

    def ellipse(self, box, fill=255):
        n = self._n
        x0, y0, x1, y1 = box
        self.parts.append(f'<ellipse cx="{n((x0 + x1) / 2)}" cy="{n((y0 + y1) / 2)}" '
                          f'rx="{n((x1 - x0) / 2)}" ry="{n((y1 - y0) / 2)}" stroke="none"/>')


def rgb(c):
    return "#%02x%02x%02x" % c[:3]


def svg_icon():
    """The detailed design (make_skin.make_icon at 48 px) as an SVG document."""
    u = UNIT
    pen = SvgPen()
    # the same call make_icon makes, at s = 1 (48 px), drawn at UNIT times
    skin.dandelion_fn(21, 19, 13.5, seed=3, stem=((23, 34), (19, 45)), lw=0.8, count=18, core=0.17,
                      fan=2, spread=0.42, fan_len=(0.2, 0.24), seeds=[(35.5, 16, -1.25, 8.5)])(pen, u)
    dandelion = "\n      ".join(pen.parts)

    def c(v):
        return SvgPen._n(v * u)

    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Tonebird: a white dandelion clock on a green disc. Made by packaging/icons/make_icons.py. -->
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="48" height="48" viewBox="0 0 {c(48)} {c(48)}">
  <defs>
    <linearGradient id="body" gradientUnits="userSpaceOnUse" x1="0" y1="{c(2)}" x2="0" y2="{c(46)}">
      <stop offset="0" stop-color="{rgb((140, 214, 120))}"/>
      <stop offset="0.5" stop-color="{rgb((66, 160, 84))}"/>
      <stop offset="1" stop-color="{rgb((34, 108, 62))}"/>
    </linearGradient>
    <linearGradient id="gloss" gradientUnits="userSpaceOnUse" x1="0" y1="{c(3)}" x2="0" y2="{c(24)}">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.31"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>
    <clipPath id="inner">
      <circle cx="{c(24)}" cy="{c(24)}" r="{c(21.5)}"/>
    </clipPath>
    <filter id="soft" x="-10%" y="-10%" width="120%" height="120%">
      <feGaussianBlur stdDeviation="{c(0.8)}"/>
    </filter>
    <g id="dandelion" stroke="currentColor" fill="currentColor" stroke-linecap="butt">
      {dandelion}
    </g>
  </defs>
  <circle cx="{c(24)}" cy="{c(25)}" r="{c(22.5)}" fill="{rgb((0, 30, 10))}" fill-opacity="0.35" filter="url(#soft)"/>
  <circle cx="{c(24)}" cy="{c(24)}" r="{c(22.5)}" fill="{rgb((24, 86, 48))}"/>
  <circle cx="{c(24)}" cy="{c(24)}" r="{c(21.5)}" fill="url(#body)"/>
  <ellipse cx="{c(24)}" cy="{c(13.5)}" rx="{c(17)}" ry="{c(10.5)}" fill="url(#gloss)" clip-path="url(#inner)"/>
  <use xlink:href="#dandelion" href="#dandelion" transform="translate(0 {c(1)})" color="{rgb((10, 50, 24))}" opacity="0.35"/>
  <use xlink:href="#dandelion" href="#dandelion" color="#ffffff"/>
</svg>
"""


# ---------------------------------------------------------------- checks, output

def same_pixels(a, b):
    return a.size == b.size and ImageChops.difference(a.convert("RGBA"), b.convert("RGBA")).getbbox() is None


def check(pngs):
    """The icon is the skin's mark: at 16 and 48 px it is the very picture the program shows."""
    for size, skin_file in ((16, "tuopan.png"), (48, "icon48.png")):
        with Image.open(REPO / "skin" / "images" / skin_file) as shown:
            assert same_pixels(pngs[size], shown), f"{size} px differs from skin/images/{skin_file}"
    for size, img in pngs.items():
        assert img.size == (size, size) and img.mode == "RGBA", size
        alpha = img.getchannel("A")
        assert alpha.getpixel((0, 0)) == 0 and alpha.getpixel((size // 2, size // 2)) == 255, size


def main():
    pngs = {size: png_icon(size) for size in SIZES}
    check(pngs)
    for size, img in pngs.items():
        folder = OUT / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        img.save(folder / f"{NAME}.png", optimize=True)
    scalable = OUT / "scalable" / "apps"
    scalable.mkdir(parents=True, exist_ok=True)
    (scalable / f"{NAME}.svg").write_text(svg_icon(), encoding="utf-8")
    print("wrote %d icons to %s (checks passed)" % (len(pngs) + 1, OUT))


if __name__ == "__main__":
    main()
