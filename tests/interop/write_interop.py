#!/usr/bin/python3
"""Frames written through tgaseq.so, decoded by ffmpeg, ImageMagick and Pillow.

Each case is a DIB frame made here (8-bit with a full or a 16-entry palette,
16-bit 5-5-5, 24-bit; padded widths; bottom-up and top-down), written by
tgaseq_write through the module's tables, then decoded by every peer. Every
peer must give the frame's own pixels: the palette looked up, 5-bit channels
compared at 5 bits.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interop import FFMPEG, MISSING, TOOLS, check_tools, run  # noqa: E402

if not MISSING:
    import numpy as np
    from PIL import Image

# name, bit count, width, height (negative: top-down), palette entries (biClrUsed)
CASES = [
    ("bgr24", 24, 33, 17, 0),
    ("bgr24-top-down", 24, 33, -17, 0),
    ("bgr24-unpadded", 24, 64, 8, 0),
    ("rgb555", 16, 31, 9, 0),
    ("rgb555-top-down", 16, 31, -9, 0),
    ("pal8-256", 8, 29, 13, 0),
    ("pal8-16", 8, 29, 13, 16),
    ("pal8-top-down", 8, 30, -6, 0),
    ("one-pixel", 24, 1, 1, 0),
]


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def make_frame(bits, width, height, clr_used, seed):
    """The format block, the DIB rows and the picture as RGB rows, top row first."""
    rng = np.random.default_rng(seed)
    rows = abs(height)
    s = stride(width, bits)
    entries = (clr_used or 256) if bits == 8 else 0
    palette = rng.integers(0, 256, size=(entries, 3), dtype=np.uint8)  # r, g, b
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, s * rows, 0, 0, clr_used, 0)
    fmt = header + b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    dib = np.full((rows, s), 0xEE, dtype=np.uint8)  # padding the writer must leave out
    if bits == 8:
        index = rng.integers(0, entries, size=(rows, width), dtype=np.uint8)
        dib[:, :width] = index
        rgb = palette[index]
    elif bits == 16:
        r, g, b = (rng.integers(0, 32, size=(rows, width), dtype=np.uint16) for _ in range(3))
        word = (r << 10) | (g << 5) | b
        dib[:, :2 * width] = word.astype("<u2").view(np.uint8).reshape(rows, 2 * width)
        rgb = np.stack([r, g, b], axis=-1).astype(np.uint8)  # 5-bit values
    else:
        rgb = rng.integers(0, 256, size=(rows, width, 3), dtype=np.uint8)
        dib[:, :3 * width] = rgb[:, :, ::-1].reshape(rows, 3 * width)
    # DIB rows are bottom-up unless the height is negative; the picture is top first.
    picture = rgb if height < 0 else rgb[::-1]
    return fmt, dib.tobytes(), picture


def decode_ffmpeg(path, width, rows):
    out = run([FFMPEG, "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
    return np.frombuffer(out, dtype=np.uint8).reshape(rows, width, 3)


def decode_magick(magick, path, width, rows):
    # -auto-orient: ImageMagick hands bottom-left rows back in stored order otherwise.
    out = run([magick, path, "-auto-orient", "-depth", "8", "rgb:-"])
    return np.frombuffer(out, dtype=np.uint8).reshape(rows, width, 3)


def decode_pillow(path, width, rows):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB")).reshape(rows, width, 3)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--module", required=True)
    ap.add_argument("--writer", required=True)
    args = ap.parse_args()
    missing = check_tools()
    magick = TOOLS["magick"]
    if missing:
        for what, package in missing:
            print(f"write_interop: missing {what}: install the Debian package {package} "
                  "(tests/interop/install-deps.sh)")
        return 1

    failures = 0
    with tempfile.TemporaryDirectory(prefix="tgaseq-write-interop-") as tmp:
        for n, (name, bits, width, height, clr_used) in enumerate(CASES):
            fmt, dib, picture = make_frame(bits, width, height, clr_used, seed=n)
            fmt_path, rows_path = os.path.join(tmp, "format"), os.path.join(tmp, "rows")
            with open(fmt_path, "wb") as f:
                f.write(fmt)
            with open(rows_path, "wb") as f:
                f.write(dib)
            out = os.path.join(tmp, f"W{n:02d}.TGA")
            res = subprocess.run([args.writer, args.module, out, fmt_path, rows_path],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if res.returncode != 0:
                print(f"FAIL {name}: {res.stdout.decode(errors='replace').strip()}")
                failures += 1
                continue
            rows = abs(height)
            for peer, decode in (("ffmpeg", lambda p: decode_ffmpeg(p, width, rows)),
                                 ("ImageMagick", lambda p: decode_magick(magick, p, width, rows)),
                                 ("Pillow", lambda p: decode_pillow(p, width, rows))):
                try:
                    got = decode(out)
                except Exception as e:  # a peer that cannot read the file is a failure too
                    print(f"FAIL {name}: {peer} could not decode it: {e}")
                    failures += 1
                    continue
                if bits == 16:  # peers widen 5-bit channels to 8 bits in their own ways
                    got = got >> 3
                bad = np.argwhere(got != picture)
                if len(bad):
                    print(f"FAIL {name}: {peer} differs at {len(bad)} channel values, first at {bad[0].tolist()}")
                    failures += 1
                else:
                    print(f"ok   {name}: {peer}")
    print(f"write_interop: {len(CASES)} frames x 3 peers, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
