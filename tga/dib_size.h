// dib_size.h: checked size arithmetic of DIB rows: the padded stride of one row
// and the bytes of a whole image, refused when they would not fit a LONG.
#ifndef TGASEQ_TGA_DIB_SIZE_H
#define TGASEQ_TGA_DIB_SIZE_H

#include <climits>
#include <cstdint>

#include "platform/platform.h"

// Bytes of one DIB row of lWidth pixels at wBitCount bits, padded to four bytes.
// Returns false, leaving *pcbStride alone, for a negative width or a stride
// beyond LONG_MAX.
inline bool ComputeDibStride(LONG lWidth, WORD wBitCount, DWORD* pcbStride) {
    if (lWidth < 0) return false;
    std::uint64_t cBits = std::uint64_t(lWidth) * wBitCount;
    std::uint64_t cbStride = (cBits + 31) / 32 * 4;
    if (cbStride > std::uint64_t(LONG_MAX)) return false;
    *pcbStride = DWORD(cbStride);
    return true;
}

// Bytes of lHeight such rows. Returns false, leaving *pcbImage alone, for a
// negative size or an image beyond LONG_MAX bytes.
inline bool ComputeDibImageSize(LONG lWidth, LONG lHeight, WORD wBitCount, DWORD* pcbImage) {
    DWORD cbStride = 0;
    if (lHeight < 0 || !ComputeDibStride(lWidth, wBitCount, &cbStride)) return false;
    std::uint64_t cbImage = std::uint64_t(cbStride) * std::uint64_t(lHeight);
    if (cbImage > std::uint64_t(LONG_MAX)) return false;
    *pcbImage = DWORD(cbImage);
    return true;
}

#endif  // TGASEQ_TGA_DIB_SIZE_H
