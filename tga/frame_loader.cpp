// frame_loader.cpp: the one-frame cache, opening a frame's file, and decoding a
// TGA file into the format block and the frame pixel block.
#include "tga/frame_loader.h"

HRESULT DecodeTga(HANDLERSTATE*, HMMIO hmmio) {
    mmioClose(hmmio, 0);
    return AVIERR_FILEREAD;
}

HRESULT LoadFrame(HANDLERSTATE* pState, LONG) {
    pState->lLoadedFrame = -1;
    return AVIERR_FILEREAD;
}
