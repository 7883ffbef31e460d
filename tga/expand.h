// expand.h: widening a loaded 1-, 2- or 4-bit frame to one byte per pixel, in
// place in the handler's frame pixel block.
#ifndef TGASEQ_TGA_EXPAND_H
#define TGASEQ_TGA_EXPAND_H

#include "module/handler_state.h"

// Rewrites the loaded frame as an 8-bit DIB: biBitCount 8, biClrUsed 2^b when it
// was 0, biClrImportant 0, biSizeImage and cbFrameData the 8-bit size. The pixel
// block grows (new bytes zero) when too small and is never shrunk. The palette
// and cbFormat stay. AVIERR_MEMORY, with nothing changed, when the block cannot
// grow or the 8-bit frame would not fit a LONG; AVIERR_BADFORMAT for another
// bit count.
HRESULT ExpandTo8Bit(HANDLERSTATE* pState);

#endif  // TGASEQ_TGA_EXPAND_H
