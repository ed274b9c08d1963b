"""ICY metadata: an internet radio that is asked for it (request header
"Icy-MetaData: 1") answers with "icy-metaint: N" and, after every N bytes
of audio, puts one block: a length byte L, then L * 16 bytes of text such as
"StreamTitle='...';" padded with NUL bytes (L = 0: no text this time)."""

METAINT = 8192
MAX_BLOCK_TEXT = 255 * 16


def metadata_block(title, encoding="utf-8"):
    """The block that carries `title` as its StreamTitle."""
    text = b"StreamTitle='" + title.encode(encoding) + b"';"
    length = -(-len(text) // 16)
    if length > 255:
        raise ValueError(f"a title of {len(text)} bytes does not fit one block "
                         f"({MAX_BLOCK_TEXT} bytes at most)")
    return bytes([length]) + text.ljust(length * 16, b"\0")


class Interleaver:
    """A writer that passes audio on to `out` and puts `block` after every
    `metaint` bytes of it. With `later` (more blocks) and `every`, the block
    moves on to the next of them after every `every` blocks, round and
    round: a station whose title changes."""

    def __init__(self, out, block, metaint=METAINT, later=(), every=0):
        self.out, self.block, self.metaint = out, block, metaint
        self.left = metaint
        self.blocks = [block, *later]
        self.every = every
        self.sent = 0

    def write(self, data):
        view = memoryview(data)
        while view:
            piece = view[:self.left]
            self.out.write(piece)
            view = view[len(piece):]
            self.left -= len(piece)
            if self.left == 0:
                self.out.write(self.block)
                self.left = self.metaint
                self.sent += 1
                if self.every and len(self.blocks) > 1 and self.sent % self.every == 0:
                    self.block = self.blocks[self.sent // self.every % len(self.blocks)]

    def flush(self):
        self.out.flush()


def split(data, metaint=METAINT):
    """Takes a received stream apart: (audio bytes, [text of each block]).
    A block cut off at the end of `data` is left out."""
    audio, texts, pos = [], [], 0
    while pos < len(data):
        audio.append(data[pos:pos + metaint])
        pos += metaint
        if pos >= len(data):
            break
        size = data[pos] * 16
        if pos + 1 + size > len(data):
            break
        texts.append(data[pos + 1:pos + 1 + size])
        pos += 1 + size
    return b"".join(audio), texts


def stream_title(text, encoding="utf-8"):
    """The StreamTitle of one block's text, or None when it has none."""
    key = b"StreamTitle='"
    start = text.find(key)
    end = text.find(b"';", start + len(key))
    if start < 0 or end < 0:
        return None
    return text[start + len(key):end].decode(encoding)
