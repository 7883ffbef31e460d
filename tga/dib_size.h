// dib_size.h: checked size arithmetic of DIB rows: the padded stride of one row
// and the bytes of a whole image, refused when they would not fit a LONG.
#ifndef TGASEQ_TGA_DIB_SIZE_H
#define TGASEQ_TGA_DIB_SIZE_H

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/platform.h"

// LONG is 32 bits wide on every host; the C type long may be wider.
constexpr LONG cbDibMax = std::numeric_limits<LONG>::max();

// Bytes of one DIB row of lWidth pixels at wBitCount bits, padded to four bytes.
// Returns false, leaving *pcbStride alone, for a negative width or a stride
// beyond the largest LONG.
inline bool ComputeDibStride(LONG lWidth, WORD wBitCount, DWORD* pcbStride) {
    if (lWidth < 0) return false;
    std::uint64_t cBits = std::uint64_t(lWidth) * wBitCount;
    std::uint64_t cbStride = (cBits + 31) / 32 * 4;
    if (cbStride > std::uint64_t(cbDibMax)) return false;
    *pcbStride = DWORD(cbStride);
    return true;
}

// Bytes of lHeight such rows. Returns false, leaving *pcbImage alone, for a
// negative size or an image beyond the largest LONG.
inline bool ComputeDibImageSize(LONG lWidth, LONG lHeight, WORD wBitCount, DWORD* pcbImage) {
    DWORD cbStride = 0;
    if (lHeight < 0 || !ComputeDibStride(lWidth, wBitCount, &cbStride)) return false;
    std::uint64_t cbImage = std::uint64_t(cbStride) * std::uint64_t(lHeight);
    if (cbImage > std::uint64_t(cbDibMax)) return false;
    *pcbImage = DWORD(cbImage);
    return true;
}

// Zeroes the bytes of each row past its cbRow pixel bytes, so that a frame's
// padding never carries bytes of an earlier frame out to the host.
inline void ClearDibRowPadding(BYTE* lpBits, LONG cRows, DWORD cbStride, DWORD cbRow) {
    if (cbRow >= cbStride) return;
    for (LONG r = 0; r < cRows; ++r) std::memset(lpBits + std::size_t(r) * cbStride + cbRow, 0, cbStride - cbRow);
}

#endif  // TGASEQ_TGA_DIB_SIZE_H
