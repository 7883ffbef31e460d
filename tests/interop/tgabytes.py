# tgabytes.py: reads a TGA file byte by byte for the interop suite: header fields, colour
# map, packet layout (and packets that cross rows), and the picture under two readings.
"""Byte-level reading of TGA files.

Two readings of the pixel data are offered:

* generic: packets may run on from one row into the next, the usual reading of the
  format by most decoders;
* rowbound: every row starts with a fresh packet and a packet's surplus past the row's
  end is dropped, which is how the handler reads run-length rows.

Both give a top-down picture as a numpy array (H, W, 3) of 8-bit channels, or of 5-bit
channels at depths 15 and 16 (see ``Picture.bits``).
"""

import struct
from dataclasses import dataclass, field

import numpy as np

HEADER = struct.Struct("<BBBHHBHHHHBB")


@dataclass
class Header:
    id_length: int
    cmap_type: int
    image_type: int
    cmap_first: int
    cmap_length: int
    cmap_entry_bits: int
    x_origin: int
    y_origin: int
    width: int
    height: int
    depth: int
    descriptor: int

    @property
    def rle(self):
        return self.image_type in (9, 10, 11)

    @property
    def top_first(self):
        return bool(self.descriptor & 0x20)

    @property
    def right_to_left(self):
        return bool(self.descriptor & 0x10)

    @property
    def alpha_bits(self):
        return self.descriptor & 15

    @property
    def grey_alpha(self):
        """16-bit pixels of a grey file: a grey byte and an alpha byte."""
        return self.depth == 16 and self.image_type in (3, 11)

    @property
    def unit_bytes(self):
        return {1: 1, 8: 1, 15: 2, 16: 2, 24: 3, 32: 4}.get(self.depth, 0)

    @property
    def row_units(self):
        return (self.width + 7) // 8 if self.depth == 1 else self.width

    def describe(self):
        kinds = {1: "colour-mapped", 2: "true colour", 3: "grey", 9: "colour-mapped RLE",
                 10: "true colour RLE", 11: "grey RLE"}
        text = (f"type {self.image_type} ({kinds.get(self.image_type, '?')}), depth {self.depth}, "
                f"{self.width}x{self.height}, descriptor 0x{self.descriptor:02x} "
                f"({'top' if self.top_first else 'bottom'} row first"
                f"{', right to left' if self.right_to_left else ''}, alpha bits {self.alpha_bits})")
        if self.id_length:
            text += f", ID field {self.id_length} bytes"
        if self.cmap_type:
            text += (f", colour map type {self.cmap_type}: {self.cmap_length} entries of "
                     f"{self.cmap_entry_bits} bits from slot {self.cmap_first}")
        return text


def parse_header(data):
    if len(data) < 18:
        raise ValueError(f"file of {len(data)} bytes has no complete header")
    return Header(*HEADER.unpack_from(data, 0))


@dataclass
class Layout:
    header: Header
    cmap_offset: int
    pixel_offset: int
    colormap: list = field(default_factory=list)  # (r, g, b) per entry, as stored (5 or 8 bits)
    cmap_bits: int = 8
    rows: list = field(default_factory=list)  # per file row: list of unit byte strings
    consumed: int = 0  # offset after the last byte of pixel data
    crossing: int = 0  # packets that reach past the end of a row
    packets: int = 0
    error: str = ""


def _read_colormap(data, h, pos):
    entries = []
    bits = 8
    if h.cmap_entry_bits in (15, 16):
        bits = 5
        for k in range(h.cmap_length):
            (v,) = struct.unpack_from("<H", data, pos + 2 * k)
            entries.append(((v >> 10) & 31, (v >> 5) & 31, v & 31))
        size = 2 * h.cmap_length
    elif h.cmap_entry_bits in (24, 32):
        n = h.cmap_entry_bits // 8
        for k in range(h.cmap_length):
            b, g, r = data[pos + n * k: pos + n * k + 3]
            entries.append((r, g, b))
        size = n * h.cmap_length
    else:
        size = ((h.cmap_entry_bits + 7) // 8) * h.cmap_length
    return entries, bits, size


def read_layout(data, rowbound):
    """Splits the pixel data into rows of units, generic or row-bounded."""
    h = parse_header(data)
    pos = 18 + h.id_length
    lay = Layout(header=h, cmap_offset=pos, pixel_offset=pos)
    if h.cmap_type:
        lay.colormap, lay.cmap_bits, size = _read_colormap(data, h, pos)
        pos += size
    lay.pixel_offset = pos
    ub, units = h.unit_bytes, h.row_units
    if ub == 0:
        lay.error = f"depth {h.depth} not readable"
        return lay

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise EOFError(f"data end at offset {len(data)}, {n} bytes wanted at {pos}")
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    def take_units(count):
        raw = take(ub * count)
        return [raw[i * ub:(i + 1) * ub] for i in range(count)]

    def packet():
        """The units of the next run-length packet."""
        hb = take(1)[0]
        count = (hb & 0x7F) + 1
        lay.packets += 1
        return [take(ub)] * count if hb & 0x80 else take_units(count)

    try:
        if not h.rle:
            for _ in range(h.height):
                lay.rows.append(take_units(units))
        elif rowbound:
            for _ in range(h.height):
                row = packet()  # even a row of no units takes a packet
                while len(row) < units:
                    row += packet()
                if len(row) > units:
                    lay.crossing += 1
                lay.rows.append(row[:units])
        else:
            flat = []
            total = units * h.height
            while len(flat) < total:
                start = len(flat)
                flat += packet()
                if units and start // units != (len(flat) - 1) // units:
                    lay.crossing += 1
            lay.rows = [flat[r * units:(r + 1) * units] for r in range(h.height)]
    except EOFError as exc:
        lay.error = str(exc)
    lay.consumed = pos
    return lay


@dataclass
class Picture:
    rgb: np.ndarray  # (H, W, 3) top-down
    bits: int  # 8, or 5 when each channel holds 5 bits


def grey_rgb(values):
    """Grey levels (H, W) as (H, W, 3)."""
    return np.repeat(values[..., None], 3, axis=2)


def rgb555(pairs):
    """Little-endian 5-5-5 words given as byte pairs (..., 2): their 5-bit channels (..., 3)."""
    words = pairs[..., 0].astype(np.uint16) | (pairs[..., 1].astype(np.uint16) << 8)
    return np.stack([(words >> 10) & 31, (words >> 5) & 31, words & 31], axis=-1).astype(np.uint8)


def picture(data, rowbound=False, depth16="grey-alpha"):
    """The picture that a reader following this file's header sees.

    depth16 names how 16-bit pixels of grey files (type 3/11) are taken: "grey-alpha" as a grey
    byte and an alpha byte (the handler's reading, and the usual one), or "rgb555" as 5-5-5
    words, as some decoders take every 16-bit pixel whatever the image type.
    """
    lay = read_layout(data, rowbound)
    h = lay.header
    if lay.error:
        raise ValueError(lay.error)
    w, hgt = h.width, h.height
    rows = lay.rows if h.top_first else lay.rows[::-1]
    buf = np.frombuffer(b"".join(b"".join(r) for r in rows), dtype=np.uint8)
    bits = 8
    if h.depth == 1:
        packed = buf.reshape(hgt, h.row_units)
        px = np.unpackbits(packed, axis=1)[:, :w]
        if h.right_to_left:
            px = px[:, ::-1]
        return Picture(grey_rgb(px * 255), 8)
    units = buf.reshape(hgt, w, h.unit_bytes)
    if h.right_to_left:
        units = units[:, ::-1]
    if h.depth == 8:
        idx = units[..., 0]
        if h.cmap_type and h.image_type in (1, 9):
            pal = np.zeros((256, 3), dtype=np.uint8)
            for k, e in enumerate(lay.colormap):
                if h.cmap_first + k < 256:
                    pal[h.cmap_first + k] = e
            return Picture(pal[idx], lay.cmap_bits)
        return Picture(grey_rgb(idx), 8)
    if h.depth in (15, 16):
        if depth16 == "grey-alpha" and h.image_type in (3, 11):
            return Picture(grey_rgb(units[..., 0]), 8)
        return Picture(rgb555(units), 5)
    return Picture(units[..., [2, 1, 0]].copy(), bits)  # blue, green, red (, alpha) in the file


def handler_view(data):
    """The picture under the handler's own rules: row-bounded packets, 16-bit pixels of grey
    files as grey and alpha and of other files as 5-5-5 words, 8-bit palettes from the colour
    map only for colour-mapped types, a grey ramp for 8-bit true-colour types."""
    return picture(data, rowbound=True, depth16="grey-alpha")


def analyse(data):
    """Text lines describing the file's layout, for reports of disagreements."""
    lines = []
    try:
        h = parse_header(data)
    except ValueError as exc:
        return [str(exc)]
    lines.append("header bytes: " + data[:18].hex(" "))
    lines.append("header: " + h.describe())
    for mode in (False, True):
        lay = read_layout(data, rowbound=mode)
        name = "row-bounded" if mode else "generic"
        text = (f"{name} reading: pixel data at offset {lay.pixel_offset}, "
                f"ends at {lay.consumed} of {len(data)} bytes")
        if h.rle:
            text += f", {lay.packets} packets, {lay.crossing} reaching past a row end"
        if lay.error:
            text += f"; stops: {lay.error}"
        lines.append(text)
    if len(data) >= 26 and data[-18:-2] == b"TRUEVISION-XFILE":
        lines.append("file ends with the TGA 2.0 footer")
    return lines
