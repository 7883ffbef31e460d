#!/usr/bin/env python3
# make_seeds.py: writes the small hand-made seed inputs of fuzz/corpus/<target>/;
# run it again after changing an input layout of a target.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tga(image_type, width, height, depth, pixels, descriptor=0, cmap=None, cmap_first=0, id_field=b""):
    """One TGA file: header, image ID, colour map (entry size, bytes) and pixel data."""
    map_type, map_len, entry_bits, map_bytes = 0, 0, 0, b""
    if cmap is not None:
        entry_bits, map_bytes = cmap
        map_type = 1
        map_len = len(map_bytes) // ((entry_bits + 7) // 8)
    header = struct.pack("<BBBHHBHHHHBB", len(id_field), map_type, image_type, cmap_first, map_len, entry_bits,
                         0, 0, width, height, depth, descriptor)
    return header + id_field + map_bytes + pixels


def frame_seed(flags, files, fault=(0, 0, 0)):
    """Frame target input: flags, three fault bytes, a split word for two files, the bytes."""
    out = bytes([flags]) + bytes(fault)
    if len(files) == 2:
        out += struct.pack("<H", len(files[0]))
        return out + files[0] + files[1]
    return out + files[0]


def frame_seeds():
    raw24 = tga(2, 2, 2, 24, bytes(range(12)))
    grey_map = (24, bytes(b for i in range(4) for b in (i * 60, i * 60, i * 60)))
    rle8 = tga(9, 5, 2, 8, bytes([0x84, 1, 0x01, 2, 3, 0x82, 0]) + bytes([0x00, 3]), cmap=grey_map)
    mono = tga(3, 10, 2, 1, bytes([0xA5, 0xC0, 0x0F, 0x40]))
    map16 = (16, struct.pack("<4H", 0x7C00, 0x03E0, 0x001F, 0x7FFF))
    mapped16 = tga(1, 3, 1, 8, bytes([0, 1, 3]), cmap=map16, cmap_first=0, id_field=b"seed")
    rle16 = tga(10, 4, 2, 16, bytes([0x83, 0x34, 0x12]) + bytes([0x01, 0, 0x7C, 0xFF, 0x03, 0x81, 1, 0]),
                descriptor=0x30)
    raw32 = tga(2, 2, 1, 32, bytes(range(8)), descriptor=0x28)
    grey_rle = tga(11, 6, 1, 8, bytes([0x85, 0x80]))
    rle24_overrun = tga(10, 3, 2, 24, bytes([0x87, 1, 2, 3]))  # one run covering both rows and more
    truncated = tga(2, 4, 4, 24, bytes(10))
    # Grey and alpha at 16 bits: a grey byte, then an alpha byte per pixel.
    grey16 = tga(3, 5, 2, 16, bytes(b for i in range(10) for b in (i * 25, 255 - i)), descriptor=0x38)
    grey16_rle = tga(11, 3, 2, 16, bytes([0x81, 0x40, 0xFF, 0x02, 1, 0, 2, 0, 3, 0, 0x82, 0x90, 0x7F]),
                     descriptor=0x08, cmap=grey_map)  # the first row's raw packet runs past its end
    seeds = {
        "raw24": frame_seed(0x00, [raw24]),
        "rle8_mapped24": frame_seed(0x00, [rle8]),
        "mono": frame_seed(0x00, [mono]),
        "mapped16_with_id": frame_seed(0x04, [mapped16]),
        "rle16_topdown_mirrored": frame_seed(0x00, [rle16]),
        "raw32": frame_seed(0x08, [raw32]),
        "grey_rle": frame_seed(0x00, [grey_rle]),
        "rle24_overrun": frame_seed(0x00, [rle24_overrun]),
        "truncated": frame_seed(0x00, [truncated]),
        "grey16_topdown_mirrored": frame_seed(0x00, [grey16]),
        "grey16_rle_mapped": frame_seed(0x00, [grey16_rle]),
        "two_frames_grey16_then_16": frame_seed(0x01, [grey16_rle, rle16]),
        "two_frames_24_then_8": frame_seed(0x01, [raw24, rle8]),
        "two_frames_mono_then_32": frame_seed(0x05, [mono, raw32]),
        "two_frames_fault": frame_seed(0x03, [rle16, mapped16], fault=(0, 5, 0)),
        "no_digits": frame_seed(0x0C, [raw24]),
    }
    return seeds


def name_seeds():
    names = [b"SHOT0010.TGA", b"renders/v1.2/shot07", b"FRAME7", b"SHOT12.", b"clip.0099.tga",
             b"a:b\\c!d0.TGA", b"x.y.z", b"", b"123456789.tga", b"1234567890.tga", b"..", b"99",
             b"seq" + b"9" * 9, b"n" * 300 + b"1.TGA", b"\xc3\xa9t\xc3\xa9001.tga", b"shot0001.TGA\x00junk"]
    seeds = {}
    for i, name in enumerate(names):
        seeds["read_%02d" % i] = bytes([0]) + name
        seeds["write_%02d" % i] = bytes([1]) + name
    return seeds


def write_op(start, samples_ok=True, key=True, cb=0, set_format=False):
    b1 = (0x01 if samples_ok else 0x00) | (0 if key else 0x10)
    return struct.pack("<bBHB", start, b1, cb, 0 if set_format else 1)


def write_seed(flags, fault, fmt, ops, pixels):
    return bytes([flags]) + bytes(fault) + fmt + bytes([len(ops)]) + b"".join(ops) + pixels


def write_seeds():
    built8 = bytes([4, 2, 0, 0, 0])     # 4 x 2 at 8 bits, full palette
    built24 = bytes([3, 2, 7, 0, 0])    # 3 x 2 at 24 bits
    built16 = bytes([5, 3, 1, 0, 0])    # 5 x 3 at 16 bits
    short_map = bytes([4, 1, 0, 210, 1])  # 8 bits, 20 colours, half the palette present
    hdr = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0)
    raw = struct.pack("<H", len(hdr)) + hdr
    pix = bytes(range(256))
    return {
        "appends8": write_seed(0, [0, 0, 0], built8, [write_op(-1, cb=8)] * 3, pix),
        "append_replace24": write_seed(0, [0, 0, 0], built24,
                                       [write_op(-1, cb=24), write_op(-1, cb=24), write_op(0, cb=24)], pix),
        "topdown16": write_seed(0x04, [0, 0, 0], built16, [write_op(-1, cb=36), write_op(1, cb=36)], pix),
        "checks": write_seed(0, [0, 0, 0], built24,
                             [write_op(3, cb=24), write_op(0, samples_ok=False, cb=24), write_op(0, key=False, cb=24),
                              write_op(0, cb=5)], pix),
        "short_palette": write_seed(0, [0, 0, 0], short_map, [write_op(-1, cb=4)], pix),
        "raw_format": write_seed(0x02, [0, 0, 0], raw, [write_op(-1, cb=16), write_op(-1, cb=16, set_format=True)], pix),
        "fault_write": write_seed(0x01, [2, 2, 0], built8, [write_op(-1, cb=8)] * 3, pix),
        "fault_flush": write_seed(0x09, [4, 1, 0], built24, [write_op(-1, cb=24), write_op(0, cb=24)], pix),
    }


def main():
    for target, seeds in (("frame", frame_seeds()), ("name", name_seeds()), ("write", write_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
