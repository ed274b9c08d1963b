"""Screenshots held in memory, and the rows of a menu read from one."""

import subprocess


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
