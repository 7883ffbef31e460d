// tga_format.h: what each accepted TGA pixel layout becomes in a DIB (unit sizes,
// bit count, palette entries) and the tests of the header's type bytes.
#ifndef TGASEQ_TGA_TGA_FORMAT_H
#define TGASEQ_TGA_TGA_FORMAT_H

#include "tga/tga_layout.h"

struct TGADEPTHINFO {
    BYTE bPixelDepth;       // bits per pixel in the file
    WORD wBitCount;         // biBitCount of the decoded DIB
    BYTE cbFileUnit;        // bytes of one unit (pixel, or 8 packed pixels) in the file
    BYTE cbDibUnit;         // bytes of one unit in the DIB row
    WORD cPaletteEntries;   // RGBQUAD entries after the BITMAPINFOHEADER
};

constexpr BYTE TGA_DEPTH_MONO = 1;       // 8 pixels packed in each byte
constexpr BYTE TGA_DEPTH_ALPHA = 32;     // blue, green, red, alpha
constexpr BYTE TGA_DEPTH_GREYALPHA = 16; // in grey-level files: grey, then alpha
constexpr LONG cbTgaUnitMax = 4;         // the widest unit in a file (32 bits)

// The entry for hdr's pixels, or null for a depth the reader refuses. It goes
// by bPixelDepth, except that a grey-level file of 16 bits holds a grey byte and
// an alpha byte per pixel and decodes as 8-bit grey, the alpha byte dropped.
const TGADEPTHINFO* FindTgaDepth(const TGAHEADER& hdr);

// bColorMapType as a signed byte must be below 2: 0, 1 and 128..255 pass.
inline bool IsTgaColorMapType(BYTE bColorMapType) { return static_cast<signed char>(bColorMapType) < 2; }

// Image types 1, 2, 3 and their run-length forms 9, 10, 11.
inline bool IsTgaImageType(BYTE bImageType) {
    switch (bImageType) {
    case TGA_TYPE_MAPPED: case TGA_TYPE_TRUECOLOR: case TGA_TYPE_GREY:
    case TGA_TYPE_RLE_MAPPED: case TGA_TYPE_RLE_TRUECOLOR: case TGA_TYPE_RLE_GREY:
        return true;
    default:
        return false;
    }
}
inline bool IsTgaRunLength(BYTE bImageType) { return (bImageType & TGA_TYPE_RLE) != 0; }

// Grey-level files (types 3 and 11) whose pixels are a grey byte and an alpha byte.
inline bool IsTgaGreyAlpha(const TGAHEADER& hdr) {
    return (hdr.bImageType & ~TGA_TYPE_RLE) == TGA_TYPE_GREY && hdr.bPixelDepth == TGA_DEPTH_GREYALPHA;
}

// Units of one row: bytes of 8 packed pixels at depth 1, pixels otherwise.
inline LONG CountTgaRowUnits(const TGAHEADER& hdr) {
    return hdr.bPixelDepth == TGA_DEPTH_MONO ? (LONG(hdr.wWidth) + 7) / 8 : LONG(hdr.wWidth);
}

#endif  // TGASEQ_TGA_TGA_FORMAT_H
