// tga_rows.h: decoding TGA pixel rows (raw or run-length) into DIB rows, from an
// open file or from bytes in memory, and reversing a decoded row left to right.
#ifndef TGASEQ_TGA_TGA_ROWS_H
#define TGASEQ_TGA_TGA_ROWS_H

#include <cstddef>

#include "platform/platform.h"
#include "tga/tga_layout.h"

// The DIB rows of a picture in the order its file stores them: the file's first
// row lands at the edge the descriptor names, and the DIB stays bottom-up.
struct ROWORDER {
    BYTE* lpBits;
    DWORD cbStride;
    LONG cRows;
    bool fTopDown;

    // The DIB row that file row i fills.
    BYTE* RowAt(LONG i) const {
        LONG r = fTopDown ? cRows - 1 - i : i;
        return lpBits + std::size_t(r) * cbStride;
    }
};

inline ROWORDER TgaRowOrder(const TGAHEADER& hdr, BYTE* lpBits, DWORD cbStride) {
    return ROWORDER{lpBits, cbStride, LONG(hdr.wHeight), (hdr.bDescriptor & TGA_TOPTOBOTTOM) != 0};
}

// Reads exactly cb bytes of hmmio into pch; false when fewer come.
bool ReadFull(HMMIO hmmio, void* pch, LONG cb);

// Reads one row of hdr's pixel data from hmmio into lpRow (room for one DIB
// stride). S_OK leaves the file right after the row; AVIERR_FILEREAD on a short
// read; AVIERR_BADFORMAT, reading nothing, for an unknown image type or depth.
// A run-length packet reaching past the row's end is consumed whole; its surplus
// is dropped and never stored beyond the row's last unit.
HRESULT ReadTgaRow(const TGAHEADER& hdr, BYTE* lpRow, HMMIO hmmio);

// ReadTgaRow over the bytes from *ppSrc up to pEnd, which stand for the file:
// *ppSrc advances past what the row consumed. Data ending early give
// AVIERR_FILEREAD with *ppSrc at pEnd, as a short read of a memory file would;
// the row's bytes past those stored may then hold more of its packets' data
// (never a byte past the row's last unit).
HRESULT DecodeTgaRow(const TGAHEADER& hdr, BYTE* lpRow, const BYTE** ppSrc, const BYTE* pEnd);

// Reverses the decoded row lpRow left to right, in its DIB layout. Always S_OK.
HRESULT MirrorRow(const TGAHEADER& hdr, BYTE* lpRow);

// Reverses lpRow left to right in the file's pixel layout (a raw row as stored).
void MirrorFileRow(const TGAHEADER& hdr, BYTE* lpRow);

#endif  // TGASEQ_TGA_TGA_ROWS_H
