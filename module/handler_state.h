// handler_state.h: the state record of a handler object, shared by every layer
// that works on the object (the frame codec, the file and stream faces).
#ifndef TGASEQ_MODULE_HANDLER_STATE_H
#define TGASEQ_MODULE_HANDLER_STATE_H

#include "naming/naming.h"
#include "platform/platform.h"

// The stream's frame rectangle at full width (the 16-bit record holds the low
// 16 bits of each member).
struct FRAMERECT {
    LONG left, top, right, bottom;
};

// How the rows in the frame pixel block give the loaded frame's DIB rows. A raw
// picture is held as its file stores it (alpha bytes, row order, no padding), so
// loading it costs one read and handing it out one pass; a held layout equal to
// the DIB layout, and every decoded frame, is held as the DIB rows themselves.
struct HELDROWS {
    BOOL fAsStored;     // FALSE: the block holds the DIB rows (cbFrameData bytes)
    BOOL fTopDown;      // the first held row is the top of the picture
    LONG cbHeldUnit;    // bytes of one pixel in a held row: 1, 2, 3 or 4
    LONG cbDibUnit;     // bytes of one pixel in a DIB row: 1, 2 or 3
    LONG cUnits;        // pixels of one row
    LONG cRows;         // rows of the picture; held rows lie back to back
    DWORD cbStride;     // bytes of one DIB row, padding included
};

struct HANDLERSTATE {
    IUnknown* pUnkOuter;       // controlling unknown: the outer one or our own
    DWORD lFirstFrame;         // number in the name of frame index 0
    DWORD lMaxFrame;           // largest number the digit field holds
    FRAMETEMPLATE achTemplate; // the frame-name template
    LONG lLoadedFrame;         // index held in the two blocks; -1 for none
    AVIFILEINFO finfo;         // what IAVIFile::Info hands out
    AVISTREAMINFO sinfo;       // what IAVIStream::Info hands out
    FRAMERECT rcFrame;         // sinfo's frame rectangle at full width
    BOOL fHasStream;           // GetStream may hand the stream out
    BITMAPINFOHEADER* lpFormat;  // format block (locked moveable block) or null
    LONG cbFormat;             // bytes of the format block in use
    LONG cbFormatAlloc;        // capacity of the format block
    BYTE* lpFrameData;         // frame pixel block (locked moveable block) or null
    LONG cbFrameData;          // bytes of pixels of the loaded frame
    LONG cbFrameDataAlloc;     // capacity of the frame pixel block
    HELDROWS held;             // the layout of the rows in the frame pixel block
    UINT uOpenMode;            // OF_ flags given to Open
};

// Puts a fresh record in its defined empty state: no blocks, no frame loaded.
void ClearHandlerState(HANDLERSTATE* pState, IUnknown* pUnkOuter);

// Gives up the format block: none held, size and capacity 0.
inline void ReleaseFormatBlock(HANDLERSTATE* pState) {
    GlobalFreePtr(pState->lpFormat);
    pState->lpFormat = nullptr;
    pState->cbFormat = pState->cbFormatAlloc = 0;
}

// Gives up the frame pixel block: none held, size and capacity 0.
inline void ReleaseFrameDataBlock(HANDLERSTATE* pState) {
    GlobalFreePtr(pState->lpFrameData);
    pState->lpFrameData = nullptr;
    pState->cbFrameData = pState->cbFrameDataAlloc = 0;
}

// Gives up both blocks; no frame is loaded any more.
inline void ReleaseHandlerBlocks(HANDLERSTATE* pState) {
    ReleaseFormatBlock(pState);
    ReleaseFrameDataBlock(pState);
    pState->lLoadedFrame = -1;
}

#endif  // TGASEQ_MODULE_HANDLER_STATE_H
