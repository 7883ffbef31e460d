// tga_layout.h: the TGA file header as stored on disk, and the named values of
// its fields that the reader accepts and the writer produces.
#ifndef TGASEQ_TGA_TGA_LAYOUT_H
#define TGASEQ_TGA_TGA_LAYOUT_H

#include <cstddef>

#include "platform/platform.h"

#pragma pack(push, 1)
struct TGAHEADER {
    BYTE bIdLength;           // bytes of image ID after the header; skipped
    BYTE bColorMapType;       // 0 none; 1 or 128..255 a colour map follows the ID
    BYTE bImageType;          // 1/2/3 raw mapped/true/grey; 9/10/11 run-length
    WORD wColorMapFirst;      // first palette slot the colour map fills
    WORD wColorMapLength;     // entries in the colour map
    BYTE bColorMapEntrySize;  // bits per map entry: 15, 16 or 24
    WORD wXOrigin;            // screen position; ignored
    WORD wYOrigin;            // screen position; ignored
    WORD wWidth;              // pixels per row
    WORD wHeight;             // rows
    BYTE bPixelDepth;         // bits per pixel: 1, 8, 15, 16, 24, 32
    BYTE bDescriptor;         // TGA_RIGHTTOLEFT, TGA_TOPTOBOTTOM; other bits ignored
};
#pragma pack(pop)
static_assert(sizeof(TGAHEADER) == 18);
static_assert(offsetof(TGAHEADER, wColorMapFirst) == 3 && offsetof(TGAHEADER, bColorMapEntrySize) == 7);
static_assert(offsetof(TGAHEADER, wWidth) == 12 && offsetof(TGAHEADER, bDescriptor) == 17);

constexpr LONG cbTgaHeader = sizeof(TGAHEADER);
constexpr LONG cbTgaHeaderProbe = 4;  // bytes judged before the rest is read

// bImageType
constexpr BYTE TGA_TYPE_MAPPED = 1;
constexpr BYTE TGA_TYPE_TRUECOLOR = 2;
constexpr BYTE TGA_TYPE_GREY = 3;
constexpr BYTE TGA_TYPE_RLE = 8;  // added to the three raw types: 9, 10, 11
constexpr BYTE TGA_TYPE_RLE_MAPPED = TGA_TYPE_MAPPED + TGA_TYPE_RLE;
constexpr BYTE TGA_TYPE_RLE_TRUECOLOR = TGA_TYPE_TRUECOLOR + TGA_TYPE_RLE;
constexpr BYTE TGA_TYPE_RLE_GREY = TGA_TYPE_GREY + TGA_TYPE_RLE;

// bColorMapType
constexpr BYTE TGA_MAP_NONE = 0;
constexpr BYTE TGA_MAP_PRESENT = 1;

// bDescriptor
constexpr BYTE TGA_RIGHTTOLEFT = 0x10;  // pixels of a row run right to left
constexpr BYTE TGA_TOPTOBOTTOM = 0x20;  // the first row stored is the top row

// Run-length packet header
constexpr BYTE TGA_PACKET_RUN = 0x80;    // one value repeated count times
constexpr BYTE TGA_PACKET_COUNT = 0x7F;  // count - 1 (1..128 units)
constexpr LONG cTgaPacketMax = 128;

#endif  // TGASEQ_TGA_TGA_LAYOUT_H
