// frame_copy.h: handing the loaded frame out: the rows held in the frame pixel
// block turned into bottom-up DIB rows in the host's buffer.
#ifndef TGASEQ_TGA_FRAME_COPY_H
#define TGASEQ_TGA_FRAME_COPY_H

#include "module/handler_state.h"

// Stores the loaded frame's cbFrameData bytes of DIB rows at lpDest: one copy
// when the block holds the DIB rows, else each held row narrowed to the DIB's
// pixel bytes, put in bottom-up order and padded with zero bytes to the stride.
// Reads nothing but the frame pixel block and its layout record.
void CopyLoadedFrame(const HANDLERSTATE* pState, void* lpDest);

#endif  // TGASEQ_TGA_FRAME_COPY_H
