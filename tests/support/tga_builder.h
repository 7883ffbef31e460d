// tga_builder.h: builds TGA file bytes for tests from a header, an image ID, a
// colour map and pixel data (raw rows, or run-length packets chosen by the test).
#ifndef TGASEQ_TESTS_SUPPORT_TGA_BUILDER_H
#define TGASEQ_TESTS_SUPPORT_TGA_BUILDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/temp_folder.h"
#include "tga/tga_layout.h"

namespace tgatest {

using Bytes = std::vector<BYTE>;
using testsupport::WriteFileBytes;

// Bytes one pixel value (a unit) takes in the file; 1 for the packed bytes of depth 1.
inline int FileUnitBytes(int depth) { return depth <= 8 ? 1 : (depth + 7) / 8; }
// Units in a row: packed bytes at depth 1, pixels otherwise.
inline int RowUnits(int depth, int width) { return depth == 1 ? (width + 7) / 8 : width; }
// Pixel x of a packed 1-bit row, the leftmost in the high bit.
inline int PackedBit(const Bytes& packed, int x) { return (packed[std::size_t(x / 8)] >> (7 - x % 8)) & 1; }

// Appends the little-endian bytes of a 16-bit word.
inline void PutWord(Bytes& out, WORD w) {
    out.push_back(BYTE(w & 0xFF));
    out.push_back(BYTE(w >> 8));
}

// A run packet: value (one unit) standing for count units (1..128).
inline void PutRunPacket(Bytes& out, int count, const Bytes& value) {
    out.push_back(BYTE(TGA_PACKET_RUN | (count - 1)));
    out.insert(out.end(), value.begin(), value.end());
}

// A raw packet of the given unit values; count is values.size() / cbUnit, or
// an explicit count (1..128) when the test wants header and data to disagree.
inline void PutRawPacket(Bytes& out, const Bytes& values, int cbUnit, int count = 0) {
    if (count == 0) count = int(values.size()) / cbUnit;
    out.push_back(BYTE(count - 1));
    out.insert(out.end(), values.begin(), values.end());
}

// Run-length codes one row given as unit values in file layout: runs of two or
// more equal units become run packets, the rest raw packets, none over maxPacket.
inline Bytes EncodeRunLengthRow(const Bytes& row, int cbUnit, int maxPacket = 128) {
    Bytes out;
    int cUnits = int(row.size()) / cbUnit;
    auto unitAt = [&](int i) { return Bytes(row.begin() + i * cbUnit, row.begin() + (i + 1) * cbUnit); };
    auto sameAsNext = [&](int i) {
        return i + 1 < cUnits && std::equal(row.begin() + i * cbUnit, row.begin() + (i + 1) * cbUnit,
                                            row.begin() + (i + 1) * cbUnit);
    };
    int i = 0;
    while (i < cUnits) {
        int n = 1;
        if (sameAsNext(i)) {
            while (n < maxPacket && sameAsNext(i + n - 1)) ++n;
            PutRunPacket(out, n, unitAt(i));
        } else {
            while (n < maxPacket && i + n < cUnits && !sameAsNext(i + n)) ++n;
            PutRawPacket(out, Bytes(row.begin() + i * cbUnit, row.begin() + (i + n) * cbUnit), cbUnit);
        }
        i += n;
    }
    if (cUnits == 0) PutRunPacket(out, 1, Bytes(std::size_t(cbUnit), 0));  // a row of no units still takes a packet
    return out;
}

// One TGA file under construction. Fields are public so a test can set any
// header value, valid or not; the helpers fill the usual combinations.
struct TgaBuilder {
    TGAHEADER hdr{};
    Bytes id;        // image ID field; bIdLength follows its size unless fixed by the test
    Bytes colorMap;  // colour-map field bytes, as stored
    Bytes pixels;    // pixel data, already coded
    Bytes trailer;   // anything after the pixel data
    bool fKeepIdLength = false;

    TgaBuilder(BYTE bImageType, int width, int height, BYTE bPixelDepth, BYTE bDescriptor = 0) {
        hdr.bImageType = bImageType;
        hdr.wWidth = WORD(width);
        hdr.wHeight = WORD(height);
        hdr.bPixelDepth = bPixelDepth;
        hdr.bDescriptor = bDescriptor;
    }

    bool RunLength() const { return (hdr.bImageType & TGA_TYPE_RLE) != 0; }
    int UnitBytes() const { return FileUnitBytes(hdr.bPixelDepth); }

    // Declares a colour map of entries (each entrySize bits, stored as given).
    TgaBuilder& ColorMap(int first, int entrySize, const Bytes& entries, BYTE bMapType = TGA_MAP_PRESENT) {
        int cbEntry = (entrySize + 7) / 8;
        hdr.bColorMapType = bMapType;
        hdr.wColorMapFirst = WORD(first);
        hdr.wColorMapLength = WORD(entries.size() / std::size_t(cbEntry));
        hdr.bColorMapEntrySize = BYTE(entrySize);
        colorMap = entries;
        return *this;
    }

    TgaBuilder& Id(const Bytes& bytes) {
        id = bytes;
        return *this;
    }

    // Appends one row given as unit values in file layout, raw or run-length
    // coded by the image type.
    TgaBuilder& Row(const Bytes& row, int maxPacket = 128) {
        Bytes coded = RunLength() ? EncodeRunLengthRow(row, UnitBytes(), maxPacket) : row;
        pixels.insert(pixels.end(), coded.begin(), coded.end());
        return *this;
    }

    // Appends coded bytes as they are (hand-made packets, or a cut-off row).
    TgaBuilder& Data(const Bytes& bytes) {
        pixels.insert(pixels.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Bytes Build() const {
        TGAHEADER h = hdr;
        if (!fKeepIdLength) h.bIdLength = BYTE(id.size());
        Bytes out(sizeof h);
        std::memcpy(out.data(), &h, sizeof h);
        for (const Bytes* part : {&id, &colorMap, &pixels, &trailer}) out.insert(out.end(), part->begin(), part->end());
        return out;
    }
};

// Colour-map entries: 24-bit (blue, green, red) and 15/16-bit words.
inline void PutBgr(Bytes& out, BYTE b, BYTE g, BYTE r) {
    out.push_back(b);
    out.push_back(g);
    out.push_back(r);
}
inline WORD Rgb555(int r, int g, int b) { return WORD((r & 31) << 10 | (g & 31) << 5 | (b & 31)); }

}  // namespace tgatest

#endif  // TGASEQ_TESTS_SUPPORT_TGA_BUILDER_H
