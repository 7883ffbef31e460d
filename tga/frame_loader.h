// frame_loader.h: loading one frame of the series into the handler's format
// block and frame pixel block, and the decoder of one open TGA file behind it.
#ifndef TGASEQ_TGA_FRAME_LOADER_H
#define TGASEQ_TGA_FRAME_LOADER_H

#include "module/handler_state.h"
#include "platform/platform.h"

// Makes frame index lFrame the loaded frame: afterwards lpFormat holds cbFormat
// bytes (header and palette; 8, 16 or 24 bits) and lpFrameData the frame's rows,
// laid out as held describes, which CopyLoadedFrame hands out as cbFrameData
// bytes of bottom-up DIB rows. A frame already loaded is not read again.
// Fails with AVIERR_FILEOPEN, AVIERR_FILEREAD, AVIERR_BADFORMAT or AVIERR_MEMORY,
// leaving lLoadedFrame -1.
HRESULT LoadFrame(HANDLERSTATE* pState, LONG lFrame);

// Decodes the open TGA file hmmio (at offset 0) into the two blocks. The file
// belongs to the call, which closes it on every path. Leaves lLoadedFrame alone.
HRESULT DecodeTga(HANDLERSTATE* pState, HMMIO hmmio);

#endif  // TGASEQ_TGA_FRAME_LOADER_H
