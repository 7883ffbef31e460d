#!/usr/bin/python3
# interop.py: has ffmpeg, ImageMagick and Pillow write TGA files, reads each through tgaseq.so
# (via tgaseq_dump) and compares every pixel with the encoders' own decodes; table of cases below.
"""Interoperability suite for the TGA-sequence handler.

Run under Debian's python3 (it needs python3-pil and python3-numpy):

    /usr/bin/python3 tests/interop/interop.py --module build/tgaseq.so --dump build/tgaseq_dump

Each case of CASES names an encoder and its options. The encoder writes a TGA file from
a picture made here; the handler reads it (IAVIFile::Open, GetStream, ReadFormat, Read);
the encoder's own reader decodes it too, and the two pictures must agree pixel for pixel,
with palettes looked up, 5-bit channels compared at 5 bits and alpha dropped. Where a case
expects something else, its expectation says what and its note says why; those cases are
still checked against a witness (another decoder, or the file's bytes read as the handler
reads them). Every file is also decoded by the other decoders and read byte by byte, so a
disagreement is reported with the evidence needed to tell whose fault it is.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

sys.dont_write_bytecode = True  # run from the source tree: leave no __pycache__ in it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

MISSING = []
try:
    import numpy as np
except ImportError:
    MISSING.append((f"numpy for {sys.executable} (run the suite with /usr/bin/python3)", "python3-numpy"))
try:
    from PIL import Image
    from PIL import __version__ as PIL_VERSION
except ImportError:
    MISSING.append((f"Pillow for {sys.executable} (run the suite with /usr/bin/python3)", "python3-pil"))

if not MISSING:
    import tgabytes
    from tgabytes import Picture

FFMPEG = "/usr/bin/ffmpeg"
MAGICK_CANDIDATES = ("/usr/bin/magick", "/usr/bin/convert")

AVIERR = {
    0x80044066: "BADFORMAT", 0x80044067: "MEMORY", 0x8004406D: "FILEREAD", 0x8004406F: "FILEOPEN",
    0x80044074: "BUFFERTOOSMALL", 0x80044065: "UNSUPPORTED",
}

DEFAULT_SIZE = (293, 21)


# ---- the table of cases -------------------------------------------------------------------
@dataclass
class Case:
    name: str
    encoder: str  # ffmpeg | imagemagick | pillow
    options: dict
    source: str  # rgb | rgba | few | grey | greya | bw | pal | pala
    expect: str = "match"  # match | refused:CODE | differs:WITNESS
    note: str = ""
    size: tuple = DEFAULT_SIZE
    frames: int = 1  # more than 1: the encoder writes a numbered series in one run
    writes: dict = field(default_factory=dict)  # header fields the encoder is known to write, e.g. depth
    peers: dict = field(default_factory=dict)  # decoder -> the reading it is known to give (another decoder)


def _cases():
    cases = []
    # ffmpeg's TGA encoder: every pixel format it offers, with and without RLE. It writes
    # top-left files and falls back to raw rows when RLE would not be smaller.
    ff_sources = {"bgr24": "rgb", "bgra": "rgba", "rgb555le": "rgb", "gray": "grey", "pal8": "rgb"}
    for fmt, src in ff_sources.items():
        for rle in (0, 1):
            cases.append(Case(f"ffmpeg-{fmt}-{'rle' if rle else 'raw'}", "ffmpeg",
                              {"pix_fmt": fmt, "rle": rle}, src))
    cases.append(Case("ffmpeg-rgb555le-rle-flat", "ffmpeg", {"pix_fmt": "rgb555le", "rle": 1}, "few",
                      note="flat picture, so the RLE rows are smaller than raw and are kept"))
    cases.append(Case("ffmpeg-pal8-palettegen", "ffmpeg",
                      {"pix_fmt": "pal8", "rle": 1,
                       "filter": "split[a][b];[a]palettegen=reserve_transparent=0[p];[b][p]paletteuse"}, "rgb",
                      note="a palette made for the picture, opaque: 24-bit colour map"))
    cases.append(Case("ffmpeg-pal8-transparent", "ffmpeg",
                      {"pix_fmt": "pal8", "rle": 0,
                       "filter": "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128"},
                      "rgba", expect="refused:BADFORMAT",
                      note="a palette with a transparent entry is written as a colour map of 32-bit entries, "
                           "which the handler does not take (15, 16 and 24 bits only)"))
    for w, h in ((1, 1), (2, 130), (129, 5)):
        for fmt in ("bgr24", "pal8", "gray"):
            cases.append(Case(f"ffmpeg-{fmt}-rle-{w}x{h}", "ffmpeg", {"pix_fmt": fmt, "rle": 1},
                              ff_sources[fmt], size=(w, h)))

    # ImageMagick: true colour, true colour with alpha, palette, grey and bilevel,
    # RLE and raw, bottom-left and top-left.
    im_sources = {"TrueColor": "rgb", "TrueColorAlpha": "rgba", "Palette": "few", "Grayscale": "grey",
                  "Bilevel": "bw", "GrayscaleAlpha": "greya"}
    # Its bottom-left files hold the top row first although the descriptor says bottom row
    # first, and its reader hands the rows back in stored order with an orientation tag, so
    # its plain decode is the picture upside down; ffmpeg and Pillow read the header, and
    # ImageMagick itself agrees with them once asked to apply the tag (-auto-orient).
    upside_down = ("encoder fault: rows stored top first under a bottom-left descriptor; ffmpeg, Pillow "
                   "and ImageMagick with -auto-orient agree with the handler")
    for typ, src in im_sources.items():
        for comp in ("None", "RLE"):
            for orient in ("BottomLeft", "TopLeft", None):
                if orient is None and typ not in ("TrueColor", "Palette"):
                    continue
                notes = []
                expect = "match"
                if orient != "TopLeft":
                    expect = "differs:ffmpeg+pillow+imagemagick-oriented"
                    notes.append(upside_down)
                if orient is None:
                    notes.append("no -orient: the writer's default descriptor")
                writes = {}
                if typ == "Bilevel":
                    notes.append("written as 8-bit grey: the writer has no 1-bit form")
                if typ == "GrayscaleAlpha":
                    # Its writer keeps grey files for pictures without alpha: grey with alpha
                    # becomes a true-colour file, grey copied into blue, green and red.
                    writes = {"image_type": 10 if comp == "RLE" else 2, "depth": 32, "alpha_bits": 8}
                    notes.append("written as 32-bit true colour with 8 alpha bits, not as a 16-bit grey file")
                opts = {"type": typ, "compress": comp}
                if orient:
                    opts["orient"] = orient
                cases.append(Case(f"im-{typ}-{comp}-{orient or 'default'}".lower(), "imagemagick", opts, src,
                                  expect=expect, note="; ".join(notes), writes=writes))
    cases.append(Case("im-truecolor-comment", "imagemagick",
                      {"type": "TrueColor", "compress": "RLE", "orient": "BottomLeft",
                       "extra": ["-set", "comment", "interop suite: an image ID field to skip"]}, "rgb",
                      expect="differs:ffmpeg+pillow+imagemagick-oriented",
                      note="the comment becomes an image ID field; bottom-left, so: " + upside_down,
                      writes={"id_length": 40}))
    cases.append(Case("im-palette-rle-3x200", "imagemagick",
                      {"type": "Palette", "compress": "RLE", "orient": "TopLeft"}, "few", size=(3, 200)))
    cases.append(Case("im-truecolor-rle-1x1", "imagemagick",
                      {"type": "TrueColor", "compress": "RLE", "orient": "TopLeft"}, "rgb", size=(1, 1)))

    # Pillow: modes 1, L, P, RGB and RGBA, RLE and raw, both orientations.
    pil_sources = {"1": "bw", "L": "grey", "P": "pal", "RGB": "rgb", "RGBA": "rgba"}
    for mode, src in pil_sources.items():
        for rle in (False, True):
            for orient in (-1, 1):
                expect, note = "match", ""
                if mode == "1" and rle:
                    expect = "differs:bytes"
                    note = ("encoder fault: the 1-bit RLE rows count packets in pixels but carry "
                            "packed bytes, so each row runs on with packets of junk; Pillow, ffmpeg and "
                            "ImageMagick all refuse the file; the handler reads it by its row-bounded "
                            "byte-unit rule and is held to that reading")
                cases.append(Case(f"pillow-{mode}-{'rle' if rle else 'raw'}-{'top' if orient > 0 else 'bottom'}",
                                  "pillow", {"mode": mode, "rle": rle, "orientation": orient}, src,
                                  expect=expect, note=note))
    for w, h in ((8, 3), (9, 4), (1, 1)):
        cases.append(Case(f"pillow-1-raw-{w}x{h}", "pillow", {"mode": "1", "rle": False, "orientation": -1},
                          "bw", size=(w, h)))
    cases.append(Case("pillow-rgb-id-field", "pillow",
                      {"mode": "RGB", "rle": True, "orientation": 1, "id_section": bytes(range(200))}, "rgb",
                      note="a 200-byte image ID field before the pixel data"))
    cases.append(Case("pillow-p-rle-short-palette", "pillow", {"mode": "P", "rle": True, "orientation": -1},
                      "pal", note="the palette is padded by the writer; 64 colours used"))
    # Pillow saves "LA" as grey-level files of 16 bits: a grey byte and an alpha byte per pixel.
    # Pillow reads them back as grey and alpha. ffmpeg and ImageMagick (the versions in Debian 12)
    # take such pixels for 5-5-5 words as in a true-colour file, so neither is a witness for these
    # files: ffmpeg's reading is checked to be exactly that; ImageMagick then turns the colours
    # into grey by their luminance (the first stored pixel 9A 65, grey 154 and alpha 101, becomes
    # 5-5-5 red 25, green 12, blue 26, then grey 129 by Rec. 709 weights), which no byte reading here reproduces.
    la_note = ("grey with alpha, 16 bits per pixel: read as 8-bit grey, the alpha byte dropped, as Pillow "
               "reads it; ffmpeg and ImageMagick read the pixels as 5-5-5 colour words (peer fault)")
    la_peers = {"ffmpeg": "bytes-rgb555"}
    for rle in (False, True):
        for orient in (-1, 1):
            cases.append(Case(f"pillow-LA-{'rle' if rle else 'raw'}-{'top' if orient > 0 else 'bottom'}", "pillow",
                              {"mode": "LA", "rle": rle, "orientation": orient}, "greya", note=la_note,
                              writes={"image_type": 11 if rle else 3, "depth": 16, "alpha_bits": 8},
                              peers=la_peers))
    for w, h in ((1, 1), (3, 130), (129, 5)):
        cases.append(Case(f"pillow-LA-rle-{w}x{h}", "pillow", {"mode": "LA", "rle": True, "orientation": 1},
                          "greya", size=(w, h), writes={"image_type": 11, "depth": 16}))
    cases.append(Case("pillow-P-rgba-palette", "pillow", {"mode": "P", "rle": False, "orientation": -1}, "pala",
                      note="an RGBA palette: this Pillow writes a colour map of 24-bit entries, dropping "
                           "the palette's alpha"))

    # Series written by the encoders themselves, numbered from SHOT0010.TGA, read as one
    # stream frame by frame.
    series_note = "a series the encoder numbers itself; every frame read through one stream"
    cases.append(Case("ffmpeg-series-bgr24-rle", "ffmpeg", {"pix_fmt": "bgr24", "rle": 1}, "rgb", frames=4,
                      note=series_note))
    cases.append(Case("ffmpeg-series-pal8-raw", "ffmpeg", {"pix_fmt": "pal8", "rle": 0}, "rgb", frames=3,
                      note=series_note))
    cases.append(Case("im-series-truecolor-rle-topleft", "imagemagick",
                      {"type": "TrueColor", "compress": "RLE", "orient": "TopLeft"}, "rgb", frames=3,
                      note=series_note))
    cases.append(Case("im-series-palette-rle-bottomleft", "imagemagick",
                      {"type": "Palette", "compress": "RLE", "orient": "BottomLeft"}, "few", frames=3,
                      expect="differs:ffmpeg+pillow+imagemagick-oriented", note=series_note + "; " + upside_down))
    cases.append(Case("pillow-series-RGB-rle-top", "pillow", {"mode": "RGB", "rle": True, "orientation": 1},
                      "rgb", frames=3, note=series_note))
    cases.append(Case("pillow-series-L-raw-bottom", "pillow", {"mode": "L", "rle": False, "orientation": -1},
                      "grey", frames=3, note=series_note))
    return cases


CASES = _cases() if not MISSING else []


# ---- pictures the encoders are given -------------------------------------------------------
def make_sources(w, h, seed=20240611):
    """Pictures with flat runs of many lengths (up to past 128), noise and ramps, so that
    run-length writers produce both kinds of packet and every row differs from its mirror."""
    rng = np.random.default_rng(seed + 7 * w + h)
    y, x = np.mgrid[0:h, 0:w]
    colours = rng.integers(0, 256, (64, 3), dtype=np.uint8)
    lengths = np.array([1, 2, 3, 1, 140, 5, 1, 1, 7, 200, 4, 129, 2, 9, 128, 3])
    edges = np.cumsum(np.tile(lengths, w // lengths.sum() + 2))
    seg = np.searchsorted(edges, x, side="right")
    band = np.minimum(y * 3 // max(h, 1), 2)

    few_idx = np.where(band == 0, (seg + y // 2) % 64,
                       np.where(band == 1, rng.integers(0, 64, (h, w)), (x // 3 + y) % 64))
    few = colours[few_idx]
    rgb = few.copy()
    noise = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    ramp = np.stack([(x * 255 // max(w - 1, 1)), (y * 37) % 256, ((x // 2) + y) % 256], axis=2).astype(np.uint8)
    rgb[band == 1] = noise[band == 1]
    rgb[band == 2] = ramp[band == 2]
    grey = ((rgb[..., 0].astype(int) * 3 + rgb[..., 1] * 6 + rgb[..., 2]) // 10).astype(np.uint8)
    alpha = ((x * 5 + y * 11) % 256).astype(np.uint8)
    alpha[band == 0] = 255
    bw = np.where(band == 0, (seg % 2) * 255,
                  np.where(band == 1, rng.integers(0, 2, (h, w)) * 255, ((x // 3 + y) % 2) * 255)).astype(np.uint8)
    return {
        "rgb": Image.fromarray(rgb, "RGB"),
        "few": Image.fromarray(few, "RGB"),
        "rgba": Image.fromarray(np.dstack([rgb, alpha]), "RGBA"),
        "grey": Image.fromarray(grey, "L"),
        "greya": Image.fromarray(np.dstack([grey, alpha]), "LA"),
        "bw": Image.fromarray(bw, "L"),
        "pal": _paletted(few_idx, colours, None),
        "pala": _paletted(few_idx, colours, alpha),
    }


def _paletted(idx, colours, alpha):
    im = Image.fromarray(idx.astype(np.uint8), "P")
    if alpha is None:
        im.putpalette(colours.flatten().tolist(), "RGB")
    else:
        entries = np.dstack([colours[None], (np.arange(64, dtype=np.uint8) * 4)[None, :, None]])[0]
        im.putpalette(entries.flatten().tolist(), "RGBA")
    return im


# ---- running the encoders and decoders ----------------------------------------------------
class ToolError(Exception):
    pass


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run(cmd, **kw):
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kw)
    if res.returncode != 0:
        err = res.stderr.decode(errors="replace").strip().splitlines()
        raise ToolError(f"{os.path.basename(cmd[0])} exit {res.returncode}: {' | '.join(err[-3:])}")
    return res.stdout


def find_magick():
    for path in MAGICK_CANDIDATES:
        if not os.path.isfile(path):
            continue
        try:
            with open(os.path.realpath(path), "rb") as f:
                head = f.read(4096)
        except OSError:
            continue
        if b"Stands in for ImageMagick" in head:
            continue
        try:
            out = subprocess.run([path, "-version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=60).stdout.decode(errors="replace")
        except (OSError, subprocess.SubprocessError):
            continue
        if "ImageMagick" in out:
            return path, out.splitlines()[0]
    return None, None


TOOLS = {}


FIRST_FRAME = 10


def frame_path(cdir, k):
    return os.path.join(cdir, f"SHOT{FIRST_FRAME + k:04d}.TGA")


def encode(case, srcs, cdir):
    """Has the case's encoder write one TGA file per source picture, SHOT0010.TGA on;
    a series is written in one run of the encoder, as its own numbering makes it."""
    w, h = srcs[0].size
    n = len(srcs)
    o = case.options
    if case.encoder == "ffmpeg":
        in_fmt = {"rgb": "rgb24", "few": "rgb24", "rgba": "rgba", "grey": "gray"}[case.source]
        filt = ["-filter_complex", "[0:v]" + o["filter"]] if "filter" in o else []
        out = ["-f", "image2", "-start_number", str(FIRST_FRAME), os.path.join(cdir, "SHOT%04d.TGA")]
        run([FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", in_fmt, "-s", f"{w}x{h}", "-i", "-",
             *filt, "-frames:v", str(n), "-c:v", "targa", "-pix_fmt", o["pix_fmt"], "-rle", str(o["rle"]), *out],
            input=b"".join(im.tobytes() for im in srcs))
    elif case.encoder == "imagemagick":
        pngs = [os.path.join(cdir, f"src{k}.png") for k in range(n)]
        for im, png in zip(srcs, pngs):
            im.save(png)
        orient = ["-orient", o["orient"]] if "orient" in o else []
        target = os.path.join(cdir, "SHOT%04d.TGA") if n > 1 else frame_path(cdir, 0)
        run([TOOLS["magick"], *pngs, "-type", o["type"], "-compress", o["compress"], *orient,
             *o.get("extra", []), "-scene", str(FIRST_FRAME), "+adjoin", target])
        for png in pngs:
            os.unlink(png)
    elif case.encoder == "pillow":
        mode = o["mode"]
        kw = {"compression": "tga_rle" if o["rle"] else None, "orientation": o["orientation"]}
        if "id_section" in o:
            kw["id_section"] = o["id_section"]
        for k, src in enumerate(srcs):
            im = src if src.mode == mode else src.convert(mode, dither=Image.Dither.NONE)
            im.save(frame_path(cdir, k), format="TGA", **kw)
    else:
        raise ValueError(case.encoder)
    paths = [frame_path(cdir, k) for k in range(n)]
    for p in paths:
        if not os.path.isfile(p):
            raise ToolError(f"{case.encoder} wrote no {os.path.basename(p)}")
    if os.path.exists(frame_path(cdir, n)):
        raise ToolError(f"{case.encoder} wrote more frames than asked")
    return paths


def _array(raw, h, w, channels, what):
    if len(raw) != h * w * channels:
        raise ToolError(f"{what}: {len(raw)} bytes for a {w}x{h} picture of {channels} channels")
    return np.frombuffer(raw, dtype=np.uint8).reshape(h, w, channels)


def decode_ffmpeg(path, hdr):
    w, h = hdr.width, hdr.height
    grey = hdr.image_type in (3, 11) and hdr.depth == 8
    five = hdr.depth in (15, 16) and hdr.image_type not in (3, 11)
    fmt = "gray" if grey else "rgb555le" if five else "rgb24"
    raw = run([FFMPEG, "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", fmt, "-"])
    if grey:
        return Picture(tgabytes.grey_rgb(_array(raw, h, w, 1, "ffmpeg")[..., 0]), 8)
    if five:
        return Picture(tgabytes.rgb555(_array(raw, h, w, 2, "ffmpeg")), 5)
    return Picture(_array(raw, h, w, 3, "ffmpeg").copy(), 8)


def decode_magick(path, hdr, orient=()):
    # "tga:" because ImageMagick guesses formats from the first bytes: an ID field of 40 bytes
    # makes a TGA header look like the start of a DIB.
    raw = run([TOOLS["magick"], "tga:" + path, *orient, "-alpha", "off", "-depth", "8", "ppm:-"])
    # PNM header: magic, width, height, maxval, each followed by whitespace, with comments
    # (a file's image ID, for one) from "#" to the end of the line; then one whitespace byte
    # and the samples (which may themselves look like whitespace).
    tokens, pos = [], 0
    while len(tokens) < 4:
        while pos < len(raw) and raw[pos] in b" \t\r\n":
            pos += 1
        if pos < len(raw) and raw[pos] == ord("#"):
            while pos < len(raw) and raw[pos] not in b"\r\n":
                pos += 1
            continue
        start = pos
        while pos < len(raw) and raw[pos] not in b" \t\r\n":
            pos += 1
        tokens.append(raw[start:pos])
    body = raw[pos + 1:]
    if tokens[0] not in (b"P6", b"P5") or tokens[3] != b"255":
        raise ToolError("ImageMagick: unexpected PNM output " + raw[:16].hex())
    w, h = int(tokens[1]), int(tokens[2])
    if tokens[0] == b"P5":
        return Picture(tgabytes.grey_rgb(_array(body, h, w, 1, "ImageMagick")[..., 0]), 8)
    return Picture(_array(body, h, w, 3, "ImageMagick").copy(), 8)


def decode_magick_oriented(path, hdr):
    return decode_magick(path, hdr, ("-auto-orient",))


def decode_pillow(path, hdr):
    try:
        with Image.open(path) as im:
            im.load()
            rgb = im.convert("RGB")
    except Exception as exc:  # Pillow raises many kinds for files it cannot read
        raise ToolError(f"Pillow: {type(exc).__name__}: {exc}")
    return Picture(np.asarray(rgb).copy(), 8)


def decode_bytes(path, hdr):
    return tgabytes.handler_view(read_bytes(path))


def decode_bytes_generic(path, hdr):
    return tgabytes.picture(read_bytes(path), rowbound=False, depth16="grey-alpha")


def decode_bytes_rgb555(path, hdr):
    return tgabytes.picture(read_bytes(path), rowbound=True, depth16="rgb555")


DECODERS = {
    "ffmpeg": decode_ffmpeg,
    "imagemagick": decode_magick,
    "imagemagick-oriented": decode_magick_oriented,  # with the orientation tag applied
    "pillow": decode_pillow,
    "bytes": decode_bytes,  # the file's bytes read by the handler's rules
    "bytes-generic": decode_bytes_generic,  # the bytes read the usual way (packets may cross rows)
    "bytes-rgb555": decode_bytes_rgb555,  # 16-bit pixels taken for 5-5-5 words even in grey files
}


# ---- the handler's side -------------------------------------------------------------------
@dataclass
class ModuleResult:
    ok: bool
    open_hr: int = 0
    frames: list = field(default_factory=list)  # dicts from the dump report
    info: dict = field(default_factory=dict)
    text: str = ""


def run_dump(dump, module, path, outdir, all_frames=False):
    os.makedirs(outdir, exist_ok=True)
    cmd = [dump, module, path, outdir] + (["--all"] if all_frames else [])
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    text = res.stdout.decode(errors="replace") + res.stderr.decode(errors="replace")
    if res.returncode not in (0, 2):
        detail = f"signal {-res.returncode}" if res.returncode < 0 else f"exit {res.returncode}"
        return ModuleResult(False, text=f"tgaseq_dump {detail}: {text.strip()}")
    out = ModuleResult(res.returncode == 0, text=text.strip())
    for line in res.stdout.decode(errors="replace").splitlines():
        word, _, rest = line.partition(" ")
        fields = dict(kv.split("=", 1) for kv in rest.split() if "=" in kv)
        if word == "open":
            out.info = fields
            out.open_hr = int(fields["hr"], 16)
        elif word == "frame":
            fields["fmt_path"] = os.path.join(outdir, f"frame{fields['index']}.fmt")
            fields["bits_path"] = os.path.join(outdir, f"frame{fields['index']}.bits")
            out.frames.append(fields)
    return out


def module_picture(frame, hdr):
    """The handler's frame as a top-down picture, with the problems found in its format."""
    problems = []
    fmt = read_bytes(frame["fmt_path"])
    bits = read_bytes(frame["bits_path"])
    if len(fmt) < 40:
        raise ToolError(f"format block of {len(fmt)} bytes")
    (bi_size, w, h, planes, bitcount, compression, size_image, _, _, clr_used, _) = struct.unpack_from(
        "<IiiHHIIiiII", fmt, 0)
    want_bits = 8 if hdr.grey_alpha else {1: 8, 8: 8, 15: 16, 16: 16, 24: 24, 32: 24}[hdr.depth]
    want_cb = 1064 if hdr.grey_alpha else {1: 48, 8: 1064}.get(hdr.depth, 40)
    stride = ((w * bitcount + 31) // 32) * 4

    def check(cond, what):
        if not cond:
            problems.append(what)

    check(bi_size == 40, f"biSize {bi_size}")
    check((w, h) == (hdr.width, hdr.height), f"biWidth x biHeight {w}x{h}, file {hdr.width}x{hdr.height}")
    check(planes == 1, f"biPlanes {planes}")
    check(bitcount == want_bits, f"biBitCount {bitcount}, wanted {want_bits}")
    check(compression == 0, f"biCompression {compression}")
    check(len(fmt) == want_cb, f"cbFormat {len(fmt)}, wanted {want_cb}")
    check(size_image == stride * h, f"biSizeImage {size_image}, stride {stride} x {h}")
    check(len(bits) == size_image, f"Read gave {len(bits)} bytes, biSizeImage {size_image}")
    check(frame.get("samples") == "1", f"Read reported {frame.get('samples')} samples")
    if hdr.depth == 1:
        check(clr_used == 2, f"biClrUsed {clr_used} for a widened 1-bit frame")
    if problems and (bitcount != want_bits or len(bits) < stride * h or w != hdr.width or h != hdr.height):
        return None, problems
    rows = np.frombuffer(bits, dtype=np.uint8)[:stride * h].reshape(h, stride)[::-1]
    out_bits = 8
    if bitcount == 8:
        idx = rows[:, :w]
        if hdr.cmap_type == 0:
            # No colour map in the file: the handler leaves the palette to the host, so the
            # indices are the picture: grey levels, or 0 and 1 for a 1-bit frame.
            if hdr.depth == 1:
                check(int(idx.max(initial=0)) <= 1, f"1-bit frame widened to values up to {idx.max()}")
                rgb = tgabytes.grey_rgb(idx * 255).astype(np.uint8)
            else:
                rgb = tgabytes.grey_rgb(idx)
        else:
            entries = (len(fmt) - 40) // 4
            pal = np.frombuffer(fmt[40:40 + 4 * entries], dtype=np.uint8).reshape(entries, 4)[:, [2, 1, 0]]
            check(int(idx.max(initial=0)) < entries, f"index {idx.max()} past {entries} palette entries")
            rgb = pal[np.minimum(idx, entries - 1)]
            if hdr.cmap_entry_bits in (15, 16) and hdr.depth == 8:
                out_bits = 5
                rgb = rgb >> 3
    elif bitcount == 16:
        rgb = tgabytes.rgb555(rows[:, :2 * w].reshape(h, w, 2))
        out_bits = 5
    else:
        rgb = rows[:, :3 * w].reshape(h, w, 3)[..., ::-1]
    return Picture(np.ascontiguousarray(rgb), out_bits), problems


# ---- comparing ----------------------------------------------------------------------------
def compare(a, b):
    """(equal, text): pictures compared at the coarser of their channel depths."""
    if a.rgb.shape != b.rgb.shape:
        return False, f"sizes {a.rgb.shape[1]}x{a.rgb.shape[0]} and {b.rgb.shape[1]}x{b.rgb.shape[0]}"
    bits = min(a.bits, b.bits)
    x = a.rgb >> (a.bits - bits)
    y = b.rgb >> (b.bits - bits)
    diff = np.any(x != y, axis=2)
    n = int(diff.sum())
    if n == 0:
        return True, "equal"
    h = a.rgb.shape[0]
    if np.array_equal(x, y[::-1]):
        return False, "equal but upside down"
    if np.array_equal(x, y[:, ::-1]):
        return False, "equal but mirrored left to right"
    ys, xs = np.nonzero(diff)
    first = ", ".join(f"({xx},{yy}) {tuple(int(c) for c in x[yy, xx])} vs {tuple(int(c) for c in y[yy, xx])}"
                      for yy, xx in list(zip(ys, xs))[:3])
    rows = sorted(set(int(r) for r in ys))
    return False, (f"{n} of {diff.size} pixels differ at {bits} bits, in {len(rows)} of {h} rows "
                   f"(first rows {rows[:6]}); first: {first}")


@dataclass
class Outcome:
    case: Case
    result: str = ""
    passed: bool = False
    details: list = field(default_factory=list)
    agree: dict = field(default_factory=dict)  # decoder -> per frame: agrees with the handler? (None: unreadable)
    problems: list = field(default_factory=list)


def hr_name(hr):
    return AVIERR.get(hr, f"0x{hr:08X}")


def refused_code(args, workdir, case_path, small_frame):
    """The code the loader itself gives for a file, seen as frame 1 of a two-frame series
    (Open turns every failure of frame 0 into FILEREAD)."""
    d = os.path.join(workdir, "refused")
    os.makedirs(d, exist_ok=True)
    shutil.copyfile(small_frame, os.path.join(d, "PAIR0000.TGA"))
    shutil.copyfile(case_path, os.path.join(d, "PAIR0001.TGA"))
    res = run_dump(args.dump, args.module, os.path.join(d, "PAIR0000.TGA"), os.path.join(d, "out"), True)
    if res.open_hr != 0 or len(res.frames) < 2:
        return f"series open failed: {res.text}"
    return hr_name(int(res.frames[1]["fmt_hr"], 16))


def frame_sources(case, sources_by_size):
    """The pictures of a case: one, or for a series each frame shifted sideways a little
    further, so that every frame differs from the one before."""
    src = sources_by_size.setdefault(case.size, make_sources(*case.size))[case.source]
    if case.frames == 1:
        return [src]
    out = []
    for k in range(case.frames):
        arr = np.roll(np.asarray(src), 7 * k, axis=1)
        if src.mode == "P":
            im = Image.fromarray(arr, "P")
            im.putpalette(src.getpalette(rawmode=src.palette.mode), src.palette.mode)
        else:
            im = Image.fromarray(arr, src.mode)
        out.append(im)
    return out


def check_frame(case, path, frame, src, out, tag):
    """Decodes one file every way there is and compares the handler's frame with each;
    fills out.agree, out.details and out.problems; returns the handler's picture or None."""
    data = read_bytes(path)
    hdr = tgabytes.parse_header(data)
    out.details.extend(tag + line for line in tgabytes.analyse(data))
    refs = {}
    for name, fn in DECODERS.items():
        try:
            refs[name] = fn(path, hdr)
        except (ToolError, ValueError, KeyError) as exc:
            refs[name] = str(exc)
    mpic = None
    if frame is not None and frame.get("fmt_hr") == "0x00000000" and frame.get("read_hr") == "0x00000000":
        try:
            mpic, problems = module_picture(frame, hdr)
            out.problems.extend(tag + p for p in problems)
        except (ToolError, OSError) as exc:
            out.problems.append(tag + str(exc))
        if hdr.cmap_type == 0 and hdr.depth in (1, 8):
            out.details.append(tag + "handler palette, the file having no colour map: " + palette_kind(frame))
        if hdr.grey_alpha and palette_kind(frame) != "a grey ramp":
            out.problems.append(tag + "grey-and-alpha frame without the grey ramp: " + palette_kind(frame))
    given = Picture(np.asarray(src.convert("RGB")), 8)
    for name, ref in refs.items():
        if isinstance(ref, str):
            out.agree.setdefault(name, []).append(None)
            out.details.append(f"{tag}{name}: cannot decode: {ref}")
        elif mpic is not None:
            same, text = compare(mpic, ref)
            out.agree.setdefault(name, []).append(same)
            out.details.append(f"{tag}handler vs {name}: {text}")
    if mpic is not None:
        out.details.append(f"{tag}handler vs the picture {case.encoder} was given: {compare(mpic, given)[1]}")
    # How the decoders other than the handler see the file, among themselves.
    others = ("ffmpeg", "imagemagick", "imagemagick-oriented", "pillow", "bytes-generic")
    readable = [n for n in others if not isinstance(refs[n], str)]
    for i, a in enumerate(readable):
        for b in readable[i + 1:]:
            same, text = compare(refs[a], refs[b])
            if not same:
                out.details.append(f"{tag}{a} vs {b}: {text}")
    for name, reading in case.peers.items():
        same, text = (False, "cannot decode") if isinstance(refs[name], str) else compare(refs[name], refs[reading])
        if not same:
            out.problems.append(f"{tag}{name} no longer reads the file as {reading} does ({text}): "
                                f"the peer changed, and the case's note with it")
    own = refs[case.encoder]
    if not isinstance(own, str):
        out.details.append(f"{tag}{case.encoder}'s decode vs the picture it was given: {compare(own, given)[1]}")
    if hdr.depth == 1 and hdr.rle:
        out.details.append(tag + pixel_counted_1bit(data, given))
    return mpic


def palette_kind(frame):
    fmt = read_bytes(frame["fmt_path"])
    pal = np.frombuffer(fmt[40:], dtype=np.uint8).reshape(-1, 4)
    ramp = np.arange(len(pal), dtype=np.uint8) * (255 if len(pal) == 2 else 1)
    if all(np.array_equal(pal[:, c], ramp) for c in range(3)):
        return "a grey ramp"
    if not pal[:, :3].any():
        return "all zero"
    return "no grey ramp (entries: " + " ".join(pal[:4, :3].tobytes().hex(" ", 3).split()) + " ...)"


def pixel_counted_1bit(data, given):
    """Reads 1-bit RLE rows whose packets count pixels rather than bytes: each row then
    holds width units, of which the first (width + 7) / 8 are the packed row."""
    h = tgabytes.parse_header(data)
    fake = bytearray(data)
    fake[16] = 8  # one-byte units, width of them per row
    lay = tgabytes.read_layout(bytes(fake), rowbound=True)
    if lay.error:
        return "pixel-counted reading of the 1-bit rows: " + lay.error
    rows = [b"".join(r)[:(h.width + 7) // 8] for r in lay.rows]
    rows = rows if h.top_first else rows[::-1]
    bits = np.unpackbits(np.frombuffer(b"".join(rows), np.uint8).reshape(h.height, -1), axis=1)[:, :h.width]
    pic = Picture(tgabytes.grey_rgb(bits * 255).astype(np.uint8), 8)
    same, text = compare(pic, given)
    return (f"pixel-counted reading of the 1-bit rows (packets counting {h.width} units a row, the "
            f"first {(h.width + 7) // 8} bytes being the row): ends at {lay.consumed} of {len(data)} bytes, "
            f"{lay.crossing} packets past a row end; vs the picture given: {text}")


def run_case(args, case, sources_by_size, workdir, small_frame):
    out = Outcome(case)
    cdir = os.path.join(workdir, case.name)
    os.makedirs(cdir)
    srcs = frame_sources(case, sources_by_size)
    try:
        paths = encode(case, srcs, cdir)
    except (ToolError, OSError, ValueError) as exc:
        out.result = f"encoder failed: {exc}"
        return out
    mod = run_dump(args.dump, args.module, paths[0], os.path.join(cdir, "out"), all_frames=True)
    hdr0 = tgabytes.parse_header(read_bytes(paths[0]))
    for key, want in case.writes.items():
        if getattr(hdr0, key) != want:
            out.problems.append(f"{case.encoder} wrote {key} {getattr(hdr0, key)} where the case says {want}: "
                                f"the encoder changed, and the case's note with it")
    if mod.open_hr == 0 and mod.info:
        info = mod.info
        want = (str(hdr0.width), str(hdr0.height), str(len(paths)))
        got = (info.get("width"), info.get("height"), info.get("length"))
        if got != want:
            out.problems.append(f"Open reported width/height/length {got}, wanted {want}")
        if info.get("rect") != f"0,0,{hdr0.width},{hdr0.height}":
            out.problems.append(f"rcFrame {info.get('rect')}")
        if mod.frames and info.get("buffer") != mod.frames[0].get("bytes"):
            out.problems.append(f"dwSuggestedBufferSize {info.get('buffer')}, frame {mod.frames[0].get('bytes')}")
    pics = []
    for k, path in enumerate(paths):
        tag = f"frame {k}: " if len(paths) > 1 else ""
        frame = mod.frames[k] if k < len(mod.frames) else None
        pics.append(check_frame(case, path, frame, srcs[k], out, tag))
    agree = {name: bool(v) and all(v) for name, v in out.agree.items()}

    kind, _, arg = case.expect.partition(":")
    if any(p is None for p in pics):
        if mod.open_hr != 0 or any(f.get("fmt_hr") != "0x00000000" for f in mod.frames):
            code = refused_code(args, workdir, paths[0], small_frame) if len(paths) == 1 else "-"
            out.result = f"refused ({hr_name(mod.open_hr)} at Open; {code} from the loader)"
            out.passed = kind == "refused" and code == arg
        else:
            out.result = "no frame: " + (mod.text or "no report").splitlines()[-1]
            if out.problems:
                out.result += "; " + "; ".join(out.problems)
        out.details.append("tgaseq_dump: " + mod.text.replace("\n", " | "))
        return out
    if out.problems:
        out.result = "format fault: " + "; ".join(out.problems)
        return out
    if kind == "match":
        if any(v is None for v in out.agree.get(case.encoder, [None])):
            out.result = f"no reference: {case.encoder} cannot read its own file"
        elif agree[case.encoder]:
            out.result, out.passed = "match", True
        else:
            out.result = f"differs from {case.encoder}"
    elif kind == "differs":
        witnesses = arg.split("+")
        if agree.get(case.encoder):
            out.result = f"matches {case.encoder} (expected a difference)"
        elif all(agree.get(w) for w in witnesses):
            out.result, out.passed = f"differs from {case.encoder}, matches {', '.join(witnesses)}", True
        else:
            out.result = (f"differs from {case.encoder}; against the witnesses: " +
                          ", ".join(f"{w} {'agrees' if agree.get(w) else 'disagrees'}" for w in witnesses))
    else:
        out.result = "decoded (expected a refusal)"
    if len(paths) > 1:
        out.result += f" (all {len(paths)} frames)"
    return out


def run_series(args, outcomes, workdir):
    """Every matching case's file as one frame of a single series, read frame by frame:
    sizes and depths change from frame to frame and each frame must still match."""
    good = [o for o in outcomes if o.passed and o.case.expect == "match"]
    if not good:
        return None
    d = os.path.join(workdir, "series")
    os.makedirs(d)
    for i, o in enumerate(good):
        shutil.copyfile(os.path.join(workdir, o.case.name, "SHOT0010.TGA"), os.path.join(d, f"MIX{i:04d}.TGA"))
    res = run_dump(args.dump, args.module, os.path.join(d, "MIX0000.TGA"), os.path.join(d, "out"), True)
    faults = []
    if res.info.get("length") != str(len(good)):
        faults.append(f"series length {res.info.get('length')}, {len(good)} files")
    for i, frame in enumerate(res.frames):
        o = good[i]
        path = os.path.join(d, f"MIX{i:04d}.TGA")
        hdr = tgabytes.parse_header(read_bytes(path))
        if frame["fmt_hr"] != "0x00000000" or frame["read_hr"] != "0x00000000":
            faults.append(f"frame {i} ({o.case.name}): ReadFormat {frame['fmt_hr']}, Read {frame['read_hr']}")
            continue
        pic, problems = module_picture(frame, hdr)
        ref = DECODERS[o.case.encoder](path, hdr)
        same, text = (False, "; ".join(problems)) if pic is None else compare(pic, ref)
        if not same or problems:
            faults.append(f"frame {i} ({o.case.name}): {text} {'; '.join(problems)}")
    return len(good), faults


def check_tools():
    missing = list(MISSING)
    if not os.access(FFMPEG, os.X_OK):
        missing.append((f"ffmpeg at {FFMPEG}", "ffmpeg"))
    magick, version = find_magick()
    if magick is None:
        missing.append(("ImageMagick at /usr/bin/magick or /usr/bin/convert (a stand-in does not count)",
                        "imagemagick"))
    TOOLS["magick"], TOOLS["magick_version"] = magick, version
    return missing


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--module", required=True, help="path of tgaseq.so")
    ap.add_argument("--dump", required=True, help="path of tgaseq_dump")
    ap.add_argument("--only", default="", help="run the cases whose name contains this text")
    ap.add_argument("--keep", default="", help="keep the files in this folder")
    ap.add_argument("--verbose", action="store_true", help="print the analysis of every case")
    args = ap.parse_args()

    missing = check_tools()
    if missing:
        for what, pkg in missing:
            print(f"FAIL: {what} is missing: install the Debian package {pkg} "
                  f"(tests/interop/install-deps.sh installs everything the suite needs)")
        return 1
    for p in (args.module, args.dump):
        if not os.path.isfile(p):
            print(f"FAIL: {p} does not exist; build first")
            return 1
    print(f"tools: {run([FFMPEG, '-version']).decode().splitlines()[0]}; {TOOLS['magick_version']} "
          f"({TOOLS['magick']}); Pillow {PIL_VERSION}")

    if args.keep:
        workdir = os.path.abspath(args.keep)
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)
    else:
        workdir = tempfile.mkdtemp(prefix="tgaseq-interop-")
    try:
        small_frame = os.path.join(workdir, "small.tga")
        Image.new("RGB", (2, 2), (1, 2, 3)).save(small_frame, format="TGA")
        sources = {}
        outcomes = [run_case(args, c, sources, workdir, small_frame) for c in CASES if args.only in c.name]
        series = run_series(args, outcomes, workdir)
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)

    width = max(len(o.case.name) for o in outcomes) if outcomes else 10
    print(f"\n{'case':<{width}}  {'expected':<18} {'verdict':<5} result / note")
    for o in outcomes:
        print(f"{o.case.name:<{width}}  {o.case.expect:<18} {'ok' if o.passed else 'FAIL':<5} {o.result}")
        if o.case.note:
            print(f"{'':<{width}}  {'':<18} {'':<5} note: {o.case.note}")
        if args.verbose or not o.passed:
            for line in o.details:
                print(f"{'':<{width}}      | {line}")
    failed = [o for o in outcomes if not o.passed]
    if series is not None:
        n, faults = series
        print(f"\nseries of {n} matching files read as one stream: {'ok' if not faults else 'FAIL'}")
        for f in faults:
            print("  " + f)
        if faults:
            failed.append(None)
    print(f"\n{len(outcomes) - sum(1 for o in outcomes if not o.passed)} of {len(outcomes)} cases as expected")
    return 1 if failed or not outcomes else 0


if __name__ == "__main__":
    sys.exit(main())
