#!/usr/bin/env python3
"""make_samples.py: writes the sample series shipped in samples/orbit/.

Thirty-six frames of a small moving scene, ORBIT0000.TGA to ORBIT0035.TGA, in
mixed depths (24, 32, 16 and 8 bits, one bilevel frame), raw and run-length,
both row orders, and one change of frame size half way through. Plain Python,
no libraries, so the files can always be made again.
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 96, 64
FRAMES = 36


def scene(t, w, h):
    """RGB rows, top row first: a gradient sky with a ball on a circular path."""
    cx = w / 2 + math.cos(t * 2 * math.pi / FRAMES) * w / 3
    cy = h / 2 + math.sin(t * 2 * math.pi / FRAMES) * h / 3
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if (x - cx) ** 2 + (y - cy) ** 2 < (h / 6) ** 2:
                row.append((240, 200, 40))
            elif y > h * 3 // 4:
                row.append((40, 120 + (x * 4) % 60, 50))
            else:
                row.append((30 + y * 2, 60 + y * 2, 200))
        rows.append(row)
    return rows


def rle_row(units):
    """Run-length packets for one row of pixel units (bytes objects)."""
    out = bytearray()
    i = 0
    while i < len(units):
        run = 1
        while i + run < len(units) and run < 128 and units[i + run] == units[i]:
            run += 1
        if run > 1:
            out.append(0x80 | (run - 1))
            out += units[i]
            i += run
            continue
        start = i
        while i < len(units) and i - start < 128 and (i + 1 >= len(units) or units[i + 1] != units[i]):
            i += 1
        if i == start:
            i += 1
        out.append(i - start - 1)
        for u in units[start:i]:
            out += u
    return bytes(out)


def palette_of(rows):
    colours = sorted({p for row in rows for p in row})
    if len(colours) > 256:
        raise ValueError("too many colours for a palette")
    return colours


def encode(rows, depth, rle, top_down):
    h, w = len(rows), len(rows[0])
    cmap = b""
    cmap_type, first, length, entry = 0, 0, 0, 0
    if depth == 8:
        colours = palette_of(rows)
        index = {c: i for i, c in enumerate(colours)}
        cmap = b"".join(bytes((b, g, r)) for (r, g, b) in colours)
        cmap_type, length, entry = 1, len(colours), 24
        units_of = lambda row: [bytes((index[p],)) for p in row]
        image_type = 9 if rle else 1
    elif depth == 1:
        def units_of(row):
            bits = [1 if sum(p) > 380 else 0 for p in row] + [0] * 7
            return [bytes((sum(bits[i + k] << (7 - k) for k in range(8)),)) for i in range(0, len(row), 8)]
        image_type = 11 if rle else 3
    else:
        def px(p):
            r, g, b = p
            if depth == 16:
                return struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
            if depth == 32:
                return bytes((b, g, r, 255))
            return bytes((b, g, r))
        units_of = lambda row: [px(p) for p in row]
        image_type = 10 if rle else 2
    ident = b"tgaseq sample"
    header = struct.pack("<BBBHHBHHHHBB", len(ident), cmap_type, image_type, first, length, entry,
                         0, 0, w, h, depth, 0x20 if top_down else 0)
    stored = rows if top_down else list(reversed(rows))
    body = bytearray()
    for row in stored:
        units = units_of(row)
        body += rle_row(units) if rle else b"".join(units)
    return header + ident + cmap + bytes(body)


# (depth, run-length, top-down) per frame; frames 18-23 are smaller.
def plan(i):
    kinds = [(24, False, False), (24, True, True), (32, False, True), (32, True, False),
             (16, False, False), (16, True, False), (8, False, False), (8, True, True)]
    if i == 12:
        return (1, False, False)
    return kinds[i % len(kinds)]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orbit")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i in range(FRAMES):
        w, h = (WIDTH, HEIGHT) if not 18 <= i < 24 else (WIDTH // 2, HEIGHT // 2)
        depth, rle, top_down = plan(i)
        rows = scene(i, w, h)
        if depth == 8:  # keep to 256 colours: quantise the sky
            rows = [[(r & 0xE0, g & 0xE0, b & 0xC0) for (r, g, b) in row] for row in rows]
        with open(os.path.join(out, "ORBIT%04d.TGA" % i), "wb") as f:
            f.write(encode(rows, depth, rle, top_down))
    print("wrote %d frames to %s" % (FRAMES, out))


if __name__ == "__main__":
    main()
