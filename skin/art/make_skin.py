#!/usr/bin/python3
"""Draws every picture of the Tonebird skin ("晴岚": clear mountain haze) into skin/images/.

Each picture is drawn at every scale in SCALES: `name.png` at 1 device pixel a
layout pixel, `name@1.5x.png` and `name@2x.png` for screens that scale by 1.5
and 2 (the program picks the one that suits the screen). The drawing code
works in layout pixels; sizes of pictures and masks are in device pixels.

Run with Debian's /usr/bin/python3 and Pillow (python3-pil):

    /usr/bin/python3 skin/art/make_skin.py             # write skin/images/*.png and check them
    /usr/bin/python3 skin/art/make_skin.py --preview   # also compose /tmp/tonebird_preview.png

The output is deterministic: re-running gives byte-identical files.
"""

import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

OUT = Path(__file__).resolve().parent.parent / "images"
PREVIEW = Path("/tmp/tonebird_preview.png")

SS = 4  # supersampling factor for drawn shapes
SCALES = (1, 1.5, 2)
K = 1  # the scale being drawn: device pixels per layout pixel (set by draw_at)
KEY = (255, 255, 0)  # colour key of the main window: see-through
# Keyed pixels per row in each corner of the main background (68 pixels in all).
CORNER_ROWS = (6, 4, 3, 2, 1, 1)

NOTO_REGULAR = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
NOTO_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

# Layout of the main window: name -> (x, y, w, h).
MAIN_SIZE = (500, 550)
MAIN_BUTTONS = {
    "p": (51, 49, 21, 26),
    "s": (51, 49, 24, 26),
    "min": (454, 2, 22, 20),
    "clo": (479, 4, 15, 16),
    "jia": (261, 64, 23, 18),
    "jian": (108, 66, 20, 14),
    "myshoucang": (377, 88, 102, 31),
    "shoucang": (275, 37, 47, 25),
    "tianjia": (203, 88, 100, 32),
    "moren": (22, 88, 95, 34),
}
VOLUME_BAR = (130, 69, 132, 10)
WEB_VIEW = (12, 123, 475, 415)
LCD_BOX = (127, 29, 266, 83)  # x0, y0, x1, y1 (exclusive)
STATUS_LABEL = (133, 35, 49, 12)
POSITION_LABEL = (226, 36, 32, 16)
NAME_LABEL = (133, 53, 125, 14)

ADD_SIZE = (300, 150)
ADD_SHOWN = (299, 149)  # the dialog window shows this much of its picture
ADD_BUTTONS = {
    "queding": (94, 113, 66, 25),
    "quxiao": (188, 116, 45, 21),
    "add_clo": (277, 0, 19, 20),
}
ADD_NAME_BOX = (74, 42, 205, 22)
ADD_ADDRESS_BOX = (74, 80, 205, 22)

ABOUT_SIZE = (250, 100)
ABOUT_SHOWN = (249, 98)
ABOUT_LINK = (70, 44, 113, 14)

# Picture file names of each button: (normal, hover).
FILE_NAMES = {
    "p": ("play", "play_m"),
    "s": ("stp", "stop_m"),
    "jia": ("jia1", "jia2"),
    "jian": ("jian1", "jian2"),
    "clo": ("close_b", "close_c"),
}


def suffix(scale):
    """The file name ending of a scale: "", "@1.5x", "@2x"."""
    return "" if scale == 1 else "@%sx" % ("%g" % scale)


def dev(v):
    """A layout edge in device pixels at the scale being drawn. Halves round
    up, as the window system scales the window's shape, so that a picture's
    key pixels are exactly what the shape cuts away."""
    return math.floor(v * K + 0.5)


def dsize(size):
    return (dev(size[0]), dev(size[1]))


def blur(radius):
    return ImageFilter.GaussianBlur(radius * K)


def file_names(button):
    return FILE_NAMES.get(button, (button + "_b", button + "_c"))


# ---------------------------------------------------------------- palette

WHITE = (255, 255, 255)
INK = (20, 58, 38)  # darkest green, outlines
LABEL_GREEN = (193, 234, 80)  # the program's label colour on the top band
# Vertical colour stops of the main window body: (y, colour).
BODY_STOPS = [
    (0, (58, 132, 88)),
    (4, (44, 114, 76)),
    (36, (34, 96, 64)),
    (123, (24, 74, 50)),
    (150, (30, 86, 58)),
    (550, (74, 148, 88)),
]
BUTTON_TOP = (118, 194, 82)
BUTTON_BOTTOM = (46, 132, 58)
BUTTON_EDGE = (20, 70, 36)
STAR = (255, 214, 92)
HEART = (255, 150, 140)


def mix(a, b, t):
    """Colour a moved towards b by t (0..1); keeps the alpha of a when b has none."""
    out = tuple(round(x + (y - x) * t) for x, y in zip(a, b))
    return out + tuple(a[len(out):])


def brighter(c, k=0.28):
    """The same colour lit up: towards a light spring green, keeping it saturated."""
    lit = mix(c[:3], (176, 248, 118), k)
    return tuple(lit) + tuple(c[3:])


# ---------------------------------------------------------------- fonts

def font(size, bold=False, path=None):
    # the basic layout places glyphs on whole pixels: crisper and more even at small sizes
    return ImageFont.truetype(path or (NOTO_BOLD if bold else NOTO_REGULAR), round(size * K),
                              index=2 if path is None else 0,
                              layout_engine=ImageFont.Layout.BASIC)


# ---------------------------------------------------------------- drawing helpers

def gradient(size, stops, horizontal=False):
    """RGBA picture (size in device pixels) whose colour runs through stops
    [(pos, colour)] along y (or x); pos in layout pixels."""
    w, h = size
    img = Image.new("RGBA", size)
    d = ImageDraw.Draw(img)
    n = w if horizontal else h
    for i in range(n):
        p = (i + 0.5) / K
        if p <= stops[0][0]:
            c = stops[0][1]
        elif p >= stops[-1][0]:
            c = stops[-1][1]
        else:
            for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
                if p0 <= p <= p1:
                    t = (p - p0) / (p1 - p0)
                    t = t * t * (3 - 2 * t)  # smooth step: no visible kinks
                    c = mix(c0, c1, t)
                    break
        c = tuple(c) + (255,) * (4 - len(c))
        if horizontal:
            d.line([(i, 0), (i, h - 1)], fill=c)
        else:
            d.line([(0, i), (w - 1, i)], fill=c)
    return img


def paint(img, mask, fill):
    """Composite fill (a colour or an RGBA picture) onto img through mask (L)."""
    if isinstance(fill, tuple):
        fill = fill + (255,) * (4 - len(fill))
        layer = Image.new("RGBA", img.size, fill)
    else:
        layer = fill.copy()
    layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
    img.alpha_composite(layer)


def mask(size, fn, ss=SS):
    """Anti-aliased mask of device size: fn(draw, s) draws with 255 at ss times
    that size, s turns layout coordinates into the drawing's."""
    w, h = size
    m = Image.new("L", (w * ss, h * ss), 0)
    fn(ImageDraw.Draw(m), ss * K)
    return m.resize(size, Image.BOX)


def rr_mask(size, box, r, ss=SS):
    x0, y0, x1, y1 = box

    def fn(d, s):
        d.rounded_rectangle([x0 * s, y0 * s, x1 * s - 1, y1 * s - 1], radius=r * s, fill=255)

    return mask(size, fn, ss)


def ellipse_mask(size, box, ss=SS):
    x0, y0, x1, y1 = box
    return mask(size, lambda d, s: d.ellipse([x0 * s, y0 * s, x1 * s - 1, y1 * s - 1], fill=255), ss)


def poly_mask(size, pts, ss=SS):
    return mask(size, lambda d, s: d.polygon([(x * s, y * s) for x, y in pts], fill=255), ss)


def shift(m, dx, dy):
    """m moved by (dx, dy) layout pixels."""
    return shift_px(m, round(dx * K), round(dy * K))


def shift_px(m, dx, dy):
    """m moved by (dx, dy) device pixels: for hairlines as fine as the screen."""
    out = Image.new("L", m.size, 0)
    out.paste(m, (dx, dy))
    return out


def fill_rect(img, box, fill):
    """Fills the layout pixels box = [x0, y0, x1, y1] (inclusive, as
    ImageDraw's rectangle) with whole device pixels."""
    x0, y0, x1, y1 = box
    ImageDraw.Draw(img).rectangle([dev(x0), dev(y0), dev(x1 + 1) - 1, dev(y1 + 1) - 1], fill=fill)


def outline_rect(img, box, colour):
    """A one layout pixel outline of box (inclusive)."""
    x0, y0, x1, y1 = box
    for side in ((x0, y0, x1, y0), (x0, y1, x1, y1), (x0, y0, x0, y1), (x1, y0, x1, y1)):
        fill_rect(img, side, colour)


def sub(a, b):
    return ImageChops.subtract(a, b)


def scale_mask(m, k):
    return m.point(lambda v: round(v * k))


def text_mask(size, text, fnt, xy=None, center=None):
    """Mask of text drawn crisply at 1:1; placed at xy (left, top of ink) or centred on center."""
    m = Image.new("L", size, 0)
    d = ImageDraw.Draw(m)
    l, t, r, b = d.textbbox((0, 0), text, font=fnt)
    if center is not None:
        x = round(center[0] * K - (r - l) / 2 - l)
        y = round(center[1] * K - (b - t) / 2 - t)
    else:
        x, y = dev(xy[0]) - l, dev(xy[1]) - t
    d.text((x, y), text, font=fnt, fill=255)
    return m


def text_width(text, fnt):
    l, _, r, _ = fnt.getbbox(text)
    return (r - l) / K


def bezier(p0, p1, p2, n=40):
    pts = []
    for i in range(n + 1):
        t = i / n
        a, b, c = (1 - t) ** 2, 2 * (1 - t) * t, t * t
        pts.append((a * p0[0] + b * p1[0] + c * p2[0], a * p0[1] + b * p1[1] + c * p2[1]))
    return pts


def soft_glow(size, box, colour, blur):
    """A blurred ellipse of light, as an RGBA layer."""
    m = ellipse_mask(size, box, ss=1).filter(ImageFilter.GaussianBlur(blur * K))
    layer = Image.new("RGBA", size, colour[:3] + (0,))
    layer.putalpha(scale_mask(m, colour[3] / 255))
    return layer


# ---------------------------------------------------------------- the dandelion motif

def draw_seed(d, s, x, y, angle, size, lw):
    """One flying seed: achene at (x, y), stalk and an umbrella of fine hairs along angle (radians)."""
    ca, sa = math.cos(angle), math.sin(angle)
    ax, ay = x - ca * size * 0.18, y - sa * size * 0.18
    d.line([(ax * s, ay * s), (x * s, y * s)], fill=255, width=max(1, round(lw * 2.0 * s)))
    tx, ty = x + ca * size * 0.55, y + sa * size * 0.55
    d.line([(x * s, y * s), (tx * s, ty * s)], fill=255, width=max(1, round(lw * s)))
    for k in range(-4, 5):
        a = angle + k * 0.27
        ln = size * (0.5 - 0.008 * k * k)
        ex, ey = tx + math.cos(a) * ln, ty + math.sin(a) * ln
        d.line([(tx * s, ty * s), (ex * s, ey * s)], fill=255, width=max(1, round(lw * 0.8 * s)))


def dandelion_fn(cx, cy, r, seed, stem=None, seeds=(), lw=0.5, count=52, core=0.13, fan=3, spread=0.3,
                 fan_len=(0.15, 0.21)):
    """A drawing function (for mask()) of a dandelion clock: seed head, stem, flying seeds."""

    def fn(d, s):
        rng = random.Random(seed)
        for i in range(count):
            a = 2 * math.pi * i / count + rng.uniform(-0.05, 0.05)
            ln = r * rng.uniform(0.72, 0.86)
            x0, y0 = cx + math.cos(a) * r * core, cy + math.sin(a) * r * core
            x1, y1 = cx + math.cos(a) * ln, cy + math.sin(a) * ln
            d.line([(x0 * s, y0 * s), (x1 * s, y1 * s)], fill=255, width=max(1, round(lw * s)))
            for k in range(-fan, fan + 1):
                b = a + k * spread
                pl = r * rng.uniform(*fan_len)
                ex, ey = x1 + math.cos(b) * pl, y1 + math.sin(b) * pl
                d.line([(x1 * s, y1 * s), (ex * s, ey * s)], fill=255, width=max(1, round(lw * 0.8 * s)))
        cr = r * core * 1.05
        d.ellipse([(cx - cr) * s, (cy - cr) * s, (cx + cr) * s, (cy + cr) * s], fill=255)
        if stem:
            pts = bezier((cx, cy + cr * 0.8), stem[0], stem[1])
            d.line([(x * s, y * s) for x, y in pts], fill=255, width=max(1, round(lw * 2.2 * s)), joint="curve")
        for sx, sy, sa, size in seeds:
            draw_seed(d, s, sx, sy, sa, size, lw)

    return fn


def dandelion_core(size, cx, cy, r, ss=SS):
    """A small darker centre for the seed head."""
    cr = r * 0.13
    return ellipse_mask(size, (cx - cr, cy - cr, cx + cr, cy + cr), ss)


# ---------------------------------------------------------------- buttons

def glossy(base, box, radius, top=BUTTON_TOP, bottom=BUTTON_BOTTOM, edge=BUTTON_EDGE, hover=False,
           shadow=True, ellipse=False):
    """A rounded, softly shaded button drawn over base (the background behind it)."""
    img = base.convert("RGBA")
    if hover:
        top, bottom, edge = brighter(top, 0.32), brighter(bottom, 0.3), brighter(edge, 0.12)
    size = img.size
    x0, y0, x1, y1 = box

    def shape(b):
        if ellipse:
            return ellipse_mask(size, b)
        return rr_mask(size, b, max(0.5, radius - (b[0] - x0)))

    outer = shape(box)
    if shadow:
        sh = shift(outer, 0, 1).filter(blur(0.6))
        paint(img, scale_mask(sub(sh, outer), 0.55), (6, 30, 18))
    paint(img, outer, edge)
    inner = shape((x0 + 1, y0 + 1, x1 - 1, y1 - 1))
    paint(img, inner, gradient(size, [(y0 + 1, top), (y1 - 1, bottom)]))
    # glass: a light upper half that fades downwards
    mid = y0 + (y1 - y0) * 0.52
    upper = ImageChops.multiply(inner, poly_mask(size, [(0, 0), (size[0], 0), (size[0], mid), (0, mid)]))
    paint(img, upper, gradient(size, [(y0, (255, 255, 255, 90)), (mid, (255, 255, 255, 18))]))
    # bright rim along the top, soft light along the bottom: hairlines one
    # device pixel wide
    rim = sub(inner, shift_px(inner, 0, 1))
    paint(img, scale_mask(rim, 0.55), WHITE)
    low = sub(inner, shift_px(inner, 0, -1))
    paint(img, scale_mask(low, 0.25), (200, 255, 170))
    return img


def glyph_shadowed(img, m, colour=WHITE, shade=(8, 44, 22), strength=0.7):
    paint(img, scale_mask(shift(m, 0, 1), strength), shade)
    paint(img, m, colour)


def label_button(base, box, radius, text, icon_fn, hover, fnt, icon_w, gap=4, text_dy=0):
    """A wide glossy button with a small icon and a white label, the pair centred."""
    img = glossy(base, box, radius, hover=hover)
    x0, y0, x1, y1 = box
    tw = text_width(text, fnt)
    total = icon_w + gap + tw
    left = (x0 + x1) / 2 - total / 2
    cy = (y0 + y1) / 2
    icon = icon_fn(img.size, left, cy)
    glyph_shadowed(img, icon)
    tx = round(left + icon_w + gap)
    tm = text_mask(img.size, text, fnt, center=(tx + tw / 2, cy + text_dy))
    glyph_shadowed(img, tm)
    return img


def star_points(cx, cy, r_out, r_in, rot=-math.pi / 2):
    pts = []
    for i in range(10):
        r = r_out if i % 2 == 0 else r_in
        a = rot + i * math.pi / 5
        pts.append((cx + math.cos(a) * r, cy + math.sin(a) * r))
    return pts


def heart_points(cx, cy, w):
    pts = []
    for i in range(80):
        t = 2 * math.pi * i / 80
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * w / 34, cy - y * w / 34 - w * 0.06))
    return pts


# ---------------------------------------------------------------- main window

def corner_key_pixels(size):
    """The key pixels of the main background in layout pixels: the window's shape."""
    w, h = size
    keyed = set()
    for j, n in enumerate(CORNER_ROWS):
        for i in range(n):
            keyed |= {(i, j), (w - 1 - i, j), (i, h - 1 - j), (w - 1 - i, h - 1 - j)}
    return keyed


def corner_key_device(size):
    """The key pixels at the scale being drawn: every device pixel of a keyed
    layout pixel, with the edges where the scaled window shape has them."""
    keyed = set()
    for i, j in corner_key_pixels(size):
        keyed |= {(x, y) for x in range(dev(i), dev(i + 1)) for y in range(dev(j), dev(j + 1))}
    return keyed


def ridge(x, base, amp, phases):
    y = base
    for k, (f, p, a) in enumerate(phases):
        y -= amp * a * math.sin(x * f + p)
    return y


def mountains(size, base, amp, phases, top_limit=0):
    w, h = round(size[0] / K), size[1] / K
    pts = [(0, h)]
    for x in range(0, w + 4, 2):
        pts.append((x, max(top_limit, ridge(x, base, amp, phases))))
    pts.append((w, h))
    return poly_mask(size, pts, ss=2)


def make_main_background():
    w, h = MAIN_SIZE
    MAIN_SIZE_D = dsize(MAIN_SIZE)
    img = gradient(MAIN_SIZE_D, BODY_STOPS)

    # haze: a soft light in the sky above the right side, the clear morning
    img.alpha_composite(soft_glow(MAIN_SIZE_D, (250, -70, 520, 110), (170, 230, 190, 70), 30))
    img.alpha_composite(soft_glow(MAIN_SIZE_D, (-80, -60, 200, 60), (150, 220, 170, 36), 26))

    # distant ridges in the lower part of the band, lighter with distance
    band = Image.new("L", MAIN_SIZE_D, 0)
    fill_rect(band, [0, 0, w, 146], 255)
    far = mountains(MAIN_SIZE_D, 92, 9, [(0.011, 0.6, 1.0), (0.031, 2.1, 0.45), (0.074, 0.3, 0.16)])
    paint(img, ImageChops.multiply(far, band), gradient(MAIN_SIZE_D, [(70, (110, 176, 130, 70)), (123, (60, 128, 88, 20))]))
    near = mountains(MAIN_SIZE_D, 108, 8, [(0.0085, 2.7, 1.0), (0.027, 0.9, 0.5), (0.066, 1.7, 0.18)])
    paint(img, ImageChops.multiply(near, band), gradient(MAIN_SIZE_D, [(88, (22, 70, 46, 150)), (123, (20, 64, 44, 110))]))
    # faint light line on the far ridge's crest
    crest = sub(far, shift(far, 0, 1))
    paint(img, ImageChops.multiply(scale_mask(crest, 0.28), band), (190, 240, 200))

    # the dandelion, faint, at the right of the band
    dmask = mask(MAIN_SIZE_D, dandelion_fn(
        412, 50, 25, seed=7, stem=((420, 76), (402, 87)), lw=0.5, count=56,
        seeds=[(368, 40, -2.05, 12), (349, 57, -1.9, 10), (340, 32, -2.3, 9), (381, 70, -1.75, 8)]), ss=6)
    paint(img, scale_mask(dmask, 0.62), (226, 246, 214))
    paint(img, scale_mask(dandelion_core(MAIN_SIZE_D, 412, 50, 25), 0.5), (150, 196, 120))

    # title
    title = "TONEBIRD网络收音机 2012晴岚版"
    tm = text_mask(MAIN_SIZE_D, title, font(12), xy=(8, 7))
    paint(img, scale_mask(shift(tm, 0, 1), 0.7), (10, 46, 28))
    paint(img, tm, (232, 248, 222))

    # the display: a small dark screen for status, position, name and volume
    x0, y0, x1, y1 = LCD_BOX
    paint(img, rr_mask(MAIN_SIZE_D, (x0, y0 + 1, x1, y1 + 1), 5), (150, 214, 160, 70))  # light lip below
    paint(img, rr_mask(MAIN_SIZE_D, (x0, y0, x1, y1), 5), (10, 40, 26))
    screen = rr_mask(MAIN_SIZE_D, (x0 + 1, y0 + 1, x1 - 1, y1 - 1), 4)
    paint(img, screen, gradient(MAIN_SIZE_D, [(y0, (14, 44, 30)), (y0 + 14, (18, 54, 36)), (y1, (20, 58, 38))]))
    inner_shadow = sub(screen, shift(screen, 0, 2).filter(blur(1)))
    paint(img, scale_mask(inner_shadow, 0.6), (4, 22, 12))
    # a faint glass reflection over the upper third
    refl = ImageChops.multiply(screen, poly_mask(MAIN_SIZE_D, [(x0, y0), (x1, y0), (x1, y0 + 9), (x0, y0 + 15)]))
    paint(img, scale_mask(refl, 0.05), (220, 255, 230))

    # volume groove
    vx, vy, vw, vh = VOLUME_BAR
    groove = rr_mask(MAIN_SIZE_D, (vx, vy, vx + vw, vy + vh), vh / 2)
    paint(img, groove, (6, 26, 16))
    gin = rr_mask(MAIN_SIZE_D, (vx + 1, vy + 1, vx + vw - 1, vy + vh - 1), vh / 2 - 1)
    paint(img, gin, gradient(MAIN_SIZE_D, [(vy, (8, 30, 18)), (vy + vh, (26, 66, 42))]))

    # sockets behind the round play/stop button and the volume buttons
    for cx, cy, rr in ((61.5, 62, 12.5), (117, 73, 8.5), (273.5, 73, 8.5)):
        sock = ellipse_mask(MAIN_SIZE_D, (cx - rr, cy - rr, cx + rr, cy + rr))
        paint(img, sock, (12, 46, 30, 190))
        lip = sub(shift(sock, 0, 1), sock)
        paint(img, scale_mask(lip, 0.5), (150, 214, 160))

    # the well of the web view
    wx, wy, ww, wh = WEB_VIEW
    fill_rect(img, [wx - 3, wy - 3, wx + ww + 2, wy + wh + 2], (36, 98, 64))
    fill_rect(img, [wx - 2, wy - 2, wx + ww + 1, wy + wh + 1], INK)
    fill_rect(img, [wx - 1, wy - 1, wx + ww, wy + wh], (214, 236, 214))
    fill_rect(img, [wx, wy, wx + ww - 1, wy + wh - 1], (246, 251, 244))
    # light lip below and right of the well, shade above it
    fill_rect(img, [wx - 2, wy + wh + 2, wx + ww + 2, wy + wh + 2], (120, 188, 128))
    fill_rect(img, [wx + ww + 2, wy - 1, wx + ww + 2, wy + wh + 2], (92, 160, 104))
    fill_rect(img, [wx - 3, wy - 3, wx + ww + 2, wy - 3], (18, 58, 38))

    # outer edge: a dark outline following the rounded corners, a thin light rim inside
    # (in device pixels: the outline is one device pixel wide at every scale)
    keyed = corner_key_device(MAIN_SIZE)
    px = img.load()
    w, h = MAIN_SIZE_D
    m = dev(8)

    def is_key(x, y):
        return x < 0 or y < 0 or x >= w or y >= h or (x, y) in keyed

    edge = (16, 52, 34, 255)
    for y in range(h):
        for x in (list(range(0, m)) + list(range(w - m, w))) if m <= y < h - m else range(w):
            if (x, y) in keyed:
                continue
            if any(is_key(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                px[x, y] = edge
            elif any(is_key(x + dx, y + dy) for dx, dy in ((1, 1), (-1, 1), (1, -1), (-1, -1))):
                px[x, y] = mix(px[x, y], edge, 0.55)
    for x in range(dev(7), w - dev(7)):
        px[x, 1] = mix(px[x, 1], (190, 240, 200, 255), 0.45)
    for y in range(dev(7), dev(120)):
        t = 1 - y / dev(120)
        px[1, y] = mix(px[1, y], (170, 230, 180, 255), 0.22 * t)
        px[w - 2, y] = mix(px[w - 2, y], (170, 230, 180, 255), 0.22 * t)

    out = img.convert("RGB")
    opx = out.load()
    for x, y in keyed:
        opx[x, y] = KEY
    return out


def crop(img, rect):
    """The part of img under the layout rect (x, y, w, h), at the picture size
    of a w x h picture."""
    x, y, w, h = rect
    dw, dh = dsize((w, h))
    return img.crop((dev(x), dev(y), dev(x) + dw, dev(y) + dh))


def main_buttons(bg):
    """Normal and hover pictures of every button of the main window."""
    pics = {}
    f_label = font(12)
    for name, (x, y, w, h) in MAIN_BUTTONS.items():
        base = crop(bg, (x, y, w, h))
        for hover in (False, True):
            pics[file_names(name)[hover]] = draw_main_button(name, base, (w, h), hover, f_label)
    return pics


def draw_main_button(name, base, size, hover, f_label):
    w, h = size
    S = base.size
    if name in ("p", "s"):
        # round: the same circle (diameter 21) at the same place for play and stop
        box = (0, 2.5, 21, 23.5)
        img = glossy(base, box, 0, top=(168, 226, 96), bottom=(56, 148, 56), hover=hover, ellipse=True)
        if name == "p":
            g = poly_mask(S, [(8.0, 7.8), (8.0, 18.2), (16.0, 13.0)])
        else:
            g = rr_mask(S, (6.5, 9.0, 14.5, 17.0), 1.2)
        glyph_shadowed(img, g, strength=0.6)
        return img.convert("RGB")
    if name in ("jia", "jian"):
        cx, cy = (12.5, 9) if name == "jia" else (9, 7)
        r = 7
        img = glossy(base, (cx - r, cy - r, cx + r, cy + r), 0, top=(120, 190, 104), bottom=(40, 118, 62),
                     hover=hover, ellipse=True)
        g = rr_mask(S, (cx - 3.6, cy - 0.75, cx + 3.6, cy + 0.75), 0.4)
        if name == "jia":
            g = ImageChops.lighter(g, rr_mask(S, (cx - 0.75, cy - 3.6, cx + 0.75, cy + 3.6), 0.4))
        glyph_shadowed(img, g)
        return img.convert("RGB")
    if name in ("min", "clo"):
        box = (2, 2, 20, 18) if name == "min" else (0, 1, 15, 16)
        img = base.convert("RGBA")
        m = rr_mask(S, box, 3.5)
        paint(img, m, (255, 255, 255, 70 if hover else 26))
        ring = sub(m, rr_mask(S, (box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1), 2.5))
        paint(img, ring, (255, 255, 255, 120 if hover else 60))
        cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        if name == "min":
            g = rr_mask(S, (cx - 4.5, cy + 1.5, cx + 4.5, cy + 3.0), 0.5)
        else:
            k = 3.4

            def cross(d, s):
                d.line([((cx - k) * s, (cy - k) * s), ((cx + k) * s, (cy + k) * s)], fill=255, width=round(1.5 * s))
                d.line([((cx - k) * s, (cy + k) * s), ((cx + k) * s, (cy - k) * s)], fill=255, width=round(1.5 * s))

            g = mask(S, cross)
        glyph_shadowed(img, g, strength=0.4)
        return img.convert("RGB")
    if name == "shoucang":
        box = (1, 1, 46, 24)

        def icon(sz, left, cy):
            return poly_mask(sz, star_points(left + 5, cy + 0.2, 5.4, 2.3))

        img = glossy(base, box, 5, hover=hover)
        tw = text_width("收藏", f_label)
        left = 23.5 - (11 + 2 + tw) / 2
        star = icon(S, left, 12.5)
        paint(img, scale_mask(shift(star, 0, 1), 0.5), (30, 70, 20))
        paint(img, star, STAR if not hover else (255, 232, 140))
        tm = text_mask(S, "收藏", f_label, center=(left + 13 + tw / 2, 12.5))
        glyph_shadowed(img, tm)
        return img.convert("RGB")
    # the three tabs above the web view share one size, 92 x 29, centred in their pictures
    tab_w, tab_h = 92, 29
    x0 = (w - tab_w) // 2
    box = (x0, 1, x0 + tab_w, 1 + tab_h)
    if name == "moren":
        text = "默认列表"

        def icon(sz, left, cy):
            def fn(d, s):
                for i in range(3):
                    yy = cy - 3.5 + i * 3.5
                    d.ellipse([(left) * s, (yy - 0.9) * s, (left + 1.8) * s, (yy + 0.9) * s], fill=255)
                    d.rectangle([(left + 3) * s, (yy - 0.7) * s, (left + 10) * s, (yy + 0.7) * s], fill=255)
            return mask(sz, fn)

        return label_button(base, box, 6, text, icon, hover, f_label, 10).convert("RGB")
    if name == "tianjia":
        def icon(sz, left, cy):
            c = ellipse_mask(sz, (left, cy - 5.5, left + 11, cy + 5.5))
            hole = ellipse_mask(sz, (left + 1.3, cy - 4.2, left + 9.7, cy + 4.2))
            plus = ImageChops.lighter(rr_mask(sz, (left + 2.9, cy - 0.7, left + 8.1, cy + 0.7), 0.3),
                                      rr_mask(sz, (left + 4.8, cy - 2.6, left + 6.2, cy + 2.6), 0.3))
            return ImageChops.lighter(sub(c, hole), plus)

        return label_button(base, box, 6, "添加电台", icon, hover, f_label, 11).convert("RGB")
    if name == "myshoucang":
        def icon(sz, left, cy):
            return poly_mask(sz, heart_points(left + 5.5, cy + 0.3, 11))

        img = glossy(base, box, 6, hover=hover)
        text = "我的收藏"
        tw = text_width(text, f_label)
        left = (box[0] + box[2]) / 2 - (11 + 4 + tw) / 2
        cy = (box[1] + box[3]) / 2
        heart = icon(S, left, cy)
        paint(img, scale_mask(shift(heart, 0, 1), 0.5), (60, 40, 30))
        paint(img, heart, HEART if not hover else (255, 182, 172))
        tm = text_mask(S, text, f_label, center=(left + 15 + tw / 2, cy))
        glyph_shadowed(img, tm)
        return img.convert("RGB")
    raise ValueError(name)


def make_volume_bar(bg):
    x, y, w, h = VOLUME_BAR
    img = crop(bg, VOLUME_BAR).convert("RGBA")
    S = img.size
    outer = rr_mask(S, (0, 0, w, h), h / 2)
    paint(img, outer, (18, 70, 34))
    inner = rr_mask(S, (1, 1, w - 1, h - 1), h / 2 - 1)
    paint(img, inner, gradient(S, [(0, (54, 150, 60)), (70, (122, 200, 80)), (w, (206, 240, 150))], horizontal=True))
    upper = ImageChops.multiply(inner, poly_mask(S, [(0, 0), (w, 0), (w, 4.5), (0, 4.5)]))
    paint(img, upper, gradient(S, [(0, (255, 255, 255, 120)), (4.5, (255, 255, 255, 30))]))
    low = sub(inner, shift(inner, 0, -1))
    paint(img, scale_mask(low, 0.3), (20, 80, 30))
    return img.convert("RGB")


# ---------------------------------------------------------------- icons and cursor

def make_icon(size):
    """The program's mark: a white dandelion clock on a fresh green disc."""
    if size >= 32:
        s = size / 48
        S = dsize((size, size))
        img = Image.new("RGBA", S, (0, 0, 0, 0))
        disc = ellipse_mask(S, (1.5 * s, 1.5 * s, 46.5 * s, 46.5 * s), ss=8)
        sh = shift(disc, 0, 1).filter(blur(0.8))
        paint(img, scale_mask(sh, 0.35), (0, 30, 10))
        paint(img, disc, (24, 86, 48))
        inner = ellipse_mask(S, (2.5 * s, 2.5 * s, 45.5 * s, 45.5 * s), ss=8)
        paint(img, inner, gradient(S, [(2 * s, (140, 214, 120)), (24 * s, (66, 160, 84)), (46 * s, (34, 108, 62))]))
        gl = ImageChops.multiply(inner, ellipse_mask(S, (7 * s, 3 * s, 41 * s, 24 * s), ss=8))
        paint(img, gl, gradient(S, [(3 * s, (255, 255, 255, 80)), (24 * s, (255, 255, 255, 0))]))
        dm = mask(S, dandelion_fn(21 * s, 19 * s, 13.5 * s, seed=3, stem=((23 * s, 34 * s), (19 * s, 45 * s)),
                                  lw=0.8 * s, count=18, core=0.17, fan=2, spread=0.42, fan_len=(0.2, 0.24),
                                  seeds=[(35.5 * s, 16 * s, -1.25, 8.5 * s)]), ss=8)
        paint(img, scale_mask(shift(dm, 0, 1), 0.35), (10, 50, 24))
        paint(img, dm, WHITE)
        return img
    # 16 px: fewer, bolder strokes so that it stays readable
    S = dsize((16, 16))
    img = Image.new("RGBA", S, (0, 0, 0, 0))
    disc = ellipse_mask(S, (0, 0, 16, 16), ss=8)
    paint(img, disc, (20, 78, 42))
    inner = ellipse_mask(S, (0.9, 0.9, 15.1, 15.1), ss=8)
    paint(img, inner, gradient(S, [(0, (150, 220, 120)), (8, (70, 164, 84)), (16, (36, 112, 62))]))

    cx, cy, r = 7.5, 6.5, 4.4

    def rays(d, s):
        for i in range(10):
            a = 2 * math.pi * i / 10 - math.pi / 2
            d.line([(cx * s, cy * s), ((cx + math.cos(a) * r) * s, (cy + math.sin(a) * r) * s)], fill=255,
                   width=round(0.6 * s))

    def head(d, s):
        for i in range(10):
            a = 2 * math.pi * i / 10 - math.pi / 2
            x, y = cx + math.cos(a) * r, cy + math.sin(a) * r
            d.ellipse([(x - 0.95) * s, (y - 0.95) * s, (x + 0.95) * s, (y + 0.95) * s], fill=255)
        d.ellipse([(cx - 1.4) * s, (cy - 1.4) * s, (cx + 1.4) * s, (cy + 1.4) * s], fill=255)
        pts = bezier((cx, cy + 1), (cx + 0.8, cy + 5), (cx - 0.6, 15.5))
        d.line([(x * s, y * s) for x, y in pts], fill=255, width=round(1.1 * s), joint="curve")

    hm = ImageChops.multiply(ImageChops.lighter(mask(S, head, ss=8), scale_mask(mask(S, rays, ss=8), 0.6)), inner)
    paint(img, scale_mask(shift(hm, 1, 1), 0.3), (10, 50, 24))
    paint(img, hm, WHITE)
    return img


HAND = [
    # . transparent, # black, - white.  Finger tip at column 5, row 0 (the hot spot).
    ".....#.............",
    "....#-#............",
    "...#---#...........",
    "...#---#...........",
    "...#---#...........",
    "...#---#...........",
    "...#---####........",
    "...#---#---#.......",
    "...#---#---####....",
    "...#---#---#---#...",
    "...#---#---#---###.",
    ".###---#---#---#--#",
    "#--#---#---#---#--#",
    "#-----------------#",
    "#-----------------#",
    ".#----------------#",
    "..#---------------#",
    "...#-------------#.",
    "....#------------#.",
    ".....#----------#..",
    ".....#----------#..",
    ".....#----------#..",
    ".....############..",
]


def make_hand():
    img = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    px = img.load()
    for y, row in enumerate(HAND):
        for x, ch in enumerate(row):
            if ch == "#":
                px[x, y] = (0, 0, 0, 255)
            elif ch == "-":
                px[x, y] = (255, 255, 255, 255)
    return img


# ---------------------------------------------------------------- add-station dialog

def frame_edges(img, shown, colour):
    """Dark 1-pixel outline for a window that shows only `shown` of its picture."""
    sw, sh = shown
    w, h = img.size[0] // K, img.size[1] // K
    outline_rect(img, [0, 0, w - 1, h - 1], colour)
    if sw < w:
        fill_rect(img, [sw - 1, 0, w - 1, h - 1], colour)
    if sh < h:
        fill_rect(img, [0, sh - 1, w - 1, h - 1], colour)


def make_add_background():
    S = dsize(ADD_SIZE)
    w, h = ADD_SIZE
    img = gradient(S, [(0, (56, 130, 86)), (3, (40, 110, 72)), (27, (32, 96, 62)), (28, (44, 116, 76)),
                       (150, (74, 150, 88))])
    img.alpha_composite(soft_glow(S, (90, 0, 330, 150), (190, 240, 200, 40), 24))
    far = mountains(S, 134, 6, [(0.02, 1.2, 1.0), (0.061, 0.4, 0.35)])
    paint(img, far, (120, 190, 130, 50))
    # title strip
    fill_rect(img, [1, 27, w - 2, 27], (24, 74, 48))
    fill_rect(img, [1, 28, w - 2, 28], (110, 180, 126))
    tm = text_mask(S, "添加电台", font(12), xy=(9, 8))
    paint(img, scale_mask(shift(tm, 0, 1), 0.7), (10, 46, 28))
    paint(img, tm, (236, 250, 226))
    # small seed before the title
    # dandelion at the lower right
    dm = mask(S, dandelion_fn(269, 124, 19, seed=11, stem=((276, 142), (266, 152)), lw=0.5, count=46,
                              seeds=[(244, 113, -2.15, 11), (291, 99, -1.7, 8)]), ss=6)
    paint(img, scale_mask(dm, 0.8), (240, 252, 232))
    paint(img, scale_mask(dandelion_core(S, 269, 124, 19), 0.5), (140, 190, 110))
    # labels and box frames
    f = font(12)
    for label, (bx, by, bw, bh) in (("电台名称：", ADD_NAME_BOX), ("电台地址：", ADD_ADDRESS_BOX)):
        lm = text_mask(S, label, f, center=(40, by + bh / 2))
        glyph_shadowed(img, lm, colour=(240, 252, 232), strength=0.6)
        outline_rect(img, [bx - 2, by - 2, bx + bw + 1, by + bh + 1], (28, 84, 52))
        outline_rect(img, [bx - 1, by - 1, bx + bw, by + bh], (196, 232, 196))
        fill_rect(img, [bx, by, bx + bw - 1, by + bh - 1], WHITE)
    frame_edges(img, ADD_SHOWN, (18, 60, 38, 255))
    fill_rect(img, [1, 1, ADD_SHOWN[0] - 2, 1], (120, 196, 140))
    bg = img.convert("RGB")
    # the buttons as they look before the pointer comes: the same pictures as the normal ones
    for name, rect in ADD_BUTTONS.items():
        bg.paste(draw_add_button(name, crop(bg, rect), False), (dev(rect[0]), dev(rect[1])))
    return bg


def draw_add_button(name, base, hover):
    S = base.size
    w, h = S[0] / K, S[1] / K
    if name == "add_clo":
        img = base.convert("RGBA")
        box = (2, 3, 17, 18)
        m = rr_mask(S, box, 3.5)
        paint(img, m, (255, 255, 255, 70 if hover else 26))
        ring = sub(m, rr_mask(S, (box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1), 2.5))
        paint(img, ring, (255, 255, 255, 120 if hover else 60))
        cx, cy, k = 9.5, 10.5, 3.4

        def cross(d, s):
            d.line([((cx - k) * s, (cy - k) * s), ((cx + k) * s, (cy + k) * s)], fill=255, width=round(1.5 * s))
            d.line([((cx - k) * s, (cy + k) * s), ((cx + k) * s, (cy - k) * s)], fill=255, width=round(1.5 * s))

        glyph_shadowed(img, mask(S, cross), strength=0.4)
        return img.convert("RGB")
    text = "确定添加" if name == "queding" else "取消"
    img = glossy(base, (0, 0, w, h), 5, hover=hover)
    tm = text_mask(S, text, font(12), center=(w / 2, h / 2))
    glyph_shadowed(img, tm)
    return img.convert("RGB")


def add_buttons(bg_plain):
    pics = {}
    for name, rect in ADD_BUTTONS.items():
        base = crop(bg_plain, rect)
        for hover in (False, True):
            pics[file_names(name)[hover]] = draw_add_button(name, base, hover)
    return pics


# ---------------------------------------------------------------- about box

def make_about_background():
    S = dsize(ABOUT_SIZE)
    w, h = ABOUT_SIZE
    img = gradient(S, [(0, (50, 120, 80)), (3, (38, 104, 68)), (100, (44, 118, 74))])
    img.alpha_composite(soft_glow(S, (150, -40, 330, 140), (170, 230, 180, 70), 20))
    far = mountains(S, 88, 5, [(0.025, 0.4, 1.0), (0.07, 1.3, 0.3)])
    paint(img, far, (110, 180, 120, 40))
    dm = mask(S, dandelion_fn(222, 34, 19, seed=5, stem=((226, 66), (214, 102)), lw=0.5, count=46,
                              seeds=[(192, 22, -2.1, 10), (204, 62, -1.9, 8)]), ss=6)
    paint(img, scale_mask(dm, 0.45), (236, 250, 228))
    dm2 = mask(S, dandelion_fn(196, 80, 9, seed=9, stem=((198, 92), (194, 102)), lw=0.45, count=28), ss=6)
    paint(img, scale_mask(dm2, 0.35), (236, 250, 228))
    # a light plate behind the teal link so that it reads
    lx, ly, lw_, lh = ABOUT_LINK
    plate = rr_mask(S, (lx - 3, ly - 1, lx + lw_ + 6, ly + lh + 1), 7.5)
    paint(img, scale_mask(sub(shift(plate, 0, 1), plate), 0.6), (20, 64, 40))
    paint(img, plate, gradient(S, [(ly - 1, (206, 238, 204)), (ly + lh + 1, (182, 224, 184))]))
    # An edge that sets the box apart from whatever lies behind it, page or
    # panel: a dark rim, a bright bevel inside it (lit from above), and a
    # light green inner line.
    frame_edges(img, ABOUT_SHOWN, (14, 48, 30, 255))
    sw, sh = ABOUT_SHOWN
    outline_rect(img, [1, 1, sw - 2, sh - 2], (98, 170, 116))
    fill_rect(img, [1, 1, sw - 2, 1], (178, 226, 186))
    fill_rect(img, [1, 1, 1, sh - 2], (150, 210, 164))
    outline_rect(img, [2, 2, sw - 3, sh - 3], (30, 84, 54))
    return img.convert("RGB")


# ---------------------------------------------------------------- all pictures, checks

EXPECTED_SIZES = {
    "radioall": (500, 550), "play": (21, 26), "play_m": (21, 26), "stp": (24, 26), "stop_m": (24, 26),
    "min_b": (22, 20), "min_c": (22, 20), "close_b": (15, 16), "close_c": (15, 16),
    "jia1": (23, 18), "jia2": (23, 18), "jian1": (20, 14), "jian2": (20, 14),
    "myshoucang_b": (102, 31), "myshoucang_c": (102, 31), "shoucang_b": (47, 25), "shoucang_c": (47, 25),
    "tianjia_b": (100, 32), "tianjia_c": (100, 32), "moren_b": (95, 34), "moren_c": (95, 34),
    "vom": (132, 10), "tuopan": (16, 16), "icon48": (48, 48), "hand": (32, 32),
    "add_bg": (300, 150), "queding_b": (66, 25), "queding_c": (66, 25), "quxiao_b": (45, 21),
    "quxiao_c": (45, 21), "add_clo_b": (19, 20), "add_clo_c": (19, 20), "about_bg": (250, 100),
}
MAY_BE_TRANSPARENT = {"tuopan", "icon48", "hand"}
ONLY_1X = {"hand"}  # the pointer keeps the cursor size of the desktop's theme


def make_all():
    """Every picture at the scale being drawn."""
    pics = {}
    bg = make_main_background()
    pics["radioall"] = bg
    pics.update(main_buttons(bg))
    pics["vom"] = make_volume_bar(bg)
    pics["tuopan"] = make_icon(16)
    pics["icon48"] = make_icon(48)
    if K == 1:
        pics["hand"] = make_hand()
    add_bg = make_add_background()
    pics["add_bg"] = add_bg
    pics.update(add_buttons(add_bg))
    pics["about_bg"] = make_about_background()
    for name, img in pics.items():
        if img.mode == "RGBA":  # fully transparent pixels carry no colour
            img.putdata([p if p[3] else (0, 0, 0, 0) for p in img.getdata()])
    return pics


def draw_at(scale):
    """Every picture at scale (device pixels per layout pixel)."""
    global K
    K = scale
    try:
        return make_all()
    finally:
        K = 1


def check(name, img, scale=1):
    """Asserts the rules every picture must keep."""
    global K
    K = scale
    try:
        check_at_scale(name, img)
    finally:
        K = 1


def check_at_scale(name, img):
    assert img.size == dsize(EXPECTED_SIZES[name]), (name, K, img.size)
    rgba = img.convert("RGBA")
    w, h = img.size
    data = list(rgba.getdata())
    yellow = {(i % w, i // w) for i, p in enumerate(data) if p[:3] == KEY}
    if name == "radioall":
        assert len(corner_key_pixels(MAIN_SIZE)) == 68
        corners = corner_key_device(MAIN_SIZE)
        assert yellow == corners, (name, K, sorted(yellow ^ corners)[:10])
        assert all(rgba.getpixel(p)[3] == 255 for p in corners)
    else:
        assert not yellow, (name, K, sorted(yellow)[:10])
    if name not in MAY_BE_TRANSPARENT:
        assert all(p[3] == 255 for p in data), (name, "must be opaque")
    if name == "hand":
        assert all(p in ((0, 0, 0, 255), (255, 255, 255, 255)) or p[3] == 0 for p in data), name
        first = next(i for i, p in enumerate(data) if p[3])
        assert (first % w, first // w) == (5, 0), (name, "hot spot")


def check_pairs(names, scale=1):
    for button in list(MAIN_BUTTONS) + list(ADD_BUTTONS):
        normal, hover = file_names(button)
        assert normal in names and hover in names, button
        assert EXPECTED_SIZES[normal] == EXPECTED_SIZES[hover], button
    expected = set(EXPECTED_SIZES) - (ONLY_1X if scale != 1 else set())
    assert set(names) == expected, set(names) ^ expected


def write_all():
    """Draws, writes and checks every picture at every scale; returns the 1x ones."""
    OUT.mkdir(parents=True, exist_ok=True)
    first = None
    for scale in SCALES:
        pics = draw_at(scale)
        check_pairs(list(pics), scale)
        for name, img in sorted(pics.items()):
            img.save(OUT / (name + suffix(scale) + ".png"), optimize=True)
        # check what was really written
        for name in pics:
            with Image.open(OUT / (name + suffix(scale) + ".png")) as img:
                img.load()
                check(name, img, scale)
        first = first or pics
    return first


# ---------------------------------------------------------------- preview (not part of the skin)

def preview(pics):
    """Main window with buttons and sample labels, the dialog and the about box, normal and hover."""
    grey = (120, 120, 126)
    sheet = Image.new("RGB", (850, 1000), grey)
    f = font(12)

    def sample_labels(img):
        d = ImageDraw.Draw(img)
        d.text((STATUS_LABEL[0], STATUS_LABEL[1] - 1), "播放中", font=f, fill=LABEL_GREEN)
        d.text((POSITION_LABEL[0], POSITION_LABEL[1] - 1), "01:23", font=f, fill=LABEL_GREEN)
        d.text((NAME_LABEL[0], NAME_LABEL[1] - 1), "中国之声", font=f, fill=LABEL_GREEN)

    main = pics["radioall"].copy()
    for name, (x, y, w, h) in MAIN_BUTTONS.items():
        if name != "s":
            main.paste(pics[file_names(name)[0]], (x, y))
    vx, vy, vw, vh = VOLUME_BAR
    main.paste(pics["vom"].crop((0, 0, 92, vh)), (vx, vy))
    sample_labels(main)
    d = ImageDraw.Draw(main)
    wx, wy, ww, wh = WEB_VIEW
    d.rectangle([wx, wy, wx + ww - 1, wy + wh - 1], fill=WHITE)
    for i, line in enumerate(["电台列表", "中国之声", "经济之声", "音乐之声", "文艺之声"]):
        d.text((wx + 16, wy + 14 + i * 22), line, font=f, fill=(0, 110, 0) if i else (40, 40, 40))
    mp = main.load()
    for x, y in corner_key_pixels(MAIN_SIZE):  # the key colour is see-through: show the desktop
        mp[x, y] = grey
    sheet.paste(main, (10, 10))

    # the top band with every button lit, and with the stop button (normal, lit) in place of play
    band = pics["radioall"].crop((0, 0, 500, 123))
    for name, (x, y, w, h) in MAIN_BUTTONS.items():
        if name != "s":
            band.paste(pics[file_names(name)[1]], (x, y))
    band.paste(pics["vom"], (vx, vy))
    sheet.paste(band, (10, 570))
    band2 = pics["radioall"].crop((0, 0, 500, 123))
    for name, (x, y, w, h) in MAIN_BUTTONS.items():
        if name != "p":
            band2.paste(pics[file_names(name)[0]], (x, y))
    band2.paste(pics["vom"].crop((0, 0, 26, vh)), (vx, vy))
    sample_labels(band2)
    sheet.paste(band2, (10, 700))
    band2.paste(pics["stop_m"], MAIN_BUTTONS["s"][:2])
    sheet.paste(band2.crop((0, 0, 130, 123)), (10, 830))

    add = pics["add_bg"].copy()
    ImageDraw.Draw(add).text((ADD_ADDRESS_BOX[0] + 3, ADD_ADDRESS_BOX[1] + 4), "mms://", font=f, fill=(0, 128, 0))
    sheet.paste(add.crop((0, 0) + ADD_SHOWN), (530, 10))
    add2 = pics["add_bg"].copy()
    for name, (x, y, w, h) in ADD_BUTTONS.items():
        add2.paste(pics[file_names(name)[1]], (x, y))
    sheet.paste(add2.crop((0, 0) + ADD_SHOWN), (530, 170))

    about = pics["about_bg"].copy()
    ab = ImageDraw.Draw(about)
    ab.text((9, 11), "软件名称：Tonebird 网络电台", font=f, fill=WHITE)
    ab.text((9, 27), "软件版本：V2.0(2012晴岚版)[2012.04.25]", font=f, fill=WHITE)
    ab.text((9, 44), "软件主页：", font=f, fill=WHITE)
    ab.text((70, 44), "www.tonebird.cn", font=f, fill=(0, 128, 128))
    ab.text((9, 60), "反馈邮箱：mail@tonebird.cn", font=f, fill=WHITE)
    ab.text((10, 78), "本软件永久免费，欢迎使用！", font=f, fill=WHITE)
    sheet.paste(about.crop((0, 0) + ABOUT_SHOWN), (530, 330))
    sheet.paste(pics["about_bg"], (530, 440))

    # icons and cursor at 1:1 on light and dark, and enlarged
    x = 530
    for name in ("icon48", "tuopan", "hand"):
        im = pics[name]
        for row, bgc in ((560, (250, 250, 250)), (620, (40, 44, 52))):
            tile = Image.new("RGBA", im.size, bgc + (255,))
            tile.alpha_composite(im)
            sheet.paste(tile.convert("RGB"), (x, row))
        k = 96 // im.width
        big = im.resize((im.width * k, im.height * k), Image.NEAREST)
        tile = Image.new("RGBA", big.size, (250, 250, 250, 255))
        tile.alpha_composite(big)
        sheet.paste(tile.convert("RGB"), (x, 680))
        x += big.width + 10
    sheet.save(PREVIEW)
    return PREVIEW


def main(argv):
    pics = write_all()
    print("wrote %d pictures at scales %s to %s (all checks passed)"
          % (len(pics), ", ".join("%gx" % k for k in SCALES), OUT))
    if "--preview" in argv:
        print("preview:", preview(pics))


if __name__ == "__main__":
    main(sys.argv[1:])
