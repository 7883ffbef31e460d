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
