// frame_writer.h: writing one frame of DIB rows, in the handler's current
// format, as an uncompressed TGA file under the name of its frame.
#ifndef TGASEQ_TGA_FRAME_WRITER_H
#define TGASEQ_TGA_FRAME_WRITER_H

#include "module/handler_state.h"
#include "platform/platform.h"

// What a format block becomes in a TGA file: the row lengths and the header
// values that follow from it.
struct TGAFRAMELAYOUT {
    DWORD cbStride;        // S: bytes from one DIB row to the next in the caller's buffer
    DWORD cbRow;           // R: bytes of one row as written, without padding
    DWORD cRows;           // rows of the picture, |biHeight|
    DWORD cbRowsNeeded;    // bytes of the caller's buffer the rows take: (cRows - 1) * S + R
    WORD cColorMapEntries; // colour-map entries written (8 bits only)
    BOOL fTopDown;         // biHeight < 0: the buffer's first row is the top row
};

// Judges the current format block and works out its layout. AVIERR_BADFORMAT for
// a format with no TGA form here (compressed; not 8, 16 or 24 bits; wider or
// taller than 65535; a palette shorter than its colour map), AVIERR_MEMORY for
// rows too large to address.
HRESULT ComputeTgaLayout(const HANDLERSTATE* pState, TGAFRAMELAYOUT* pLayout);

// Writes frame index n from the caller's rows lpBuffer (cbBuffer bytes). Every
// check runs before any file is touched; the frame's file is then replaced whole
// or not at all. Returns S_OK, AVIERR_BADFORMAT, AVIERR_BADPARAM (no rows or too
// few), AVIERR_MEMORY, AVIERR_FILEOPEN or AVIERR_FILEWRITE. Clears lLoadedFrame
// when it names frame n, whatever the outcome.
HRESULT WriteFrame(HANDLERSTATE* pState, LONG n, const void* lpBuffer, LONG cbBuffer);

// Encodes the current format and the rows at lpBuffer as a TGA image into the
// open file hmmio, which stays open. The buffer must hold the layout's
// cbRowsNeeded bytes.
HRESULT WriteTga(const HANDLERSTATE* pState, HMMIO hmmio, const void* lpBuffer);

#endif  // TGASEQ_TGA_FRAME_WRITER_H
