// stream_read.cpp: the reading operations of both forms' IAVIStream faces:
// sample search and a frame's format and pixels.
#include "avifile/records.h"
#include "avifile/series.h"
#include "tga/frame_copy.h"
#include "tga/frame_loader.h"

// Every frame is a key frame, so every search finds the position itself.
LONG FindSeriesSample(const HANDLERSTATE* pState, LONG lPos) {
    const HANDLERSTATE& state = *pState;
    // With a length of 10, position 9 returns 9 and position 10 returns -1; an empty series has no
    // valid position.
    return lPos >= 0 && lPos < LONG(state.sinfo.dwLength) ? lPos : -1;
}

HRESULT ReadSeriesFormat(HANDLERSTATE* pState, LONG lPos, void* lpFormat, LONG* lpcbFormat) {
    HANDLERSTATE& state = *pState;
    if (lpcbFormat == nullptr) return AVIERR_BADPARAM;
    // Loading comes first because it sets the format and size used below.
    HRESULT hr = LoadFrame(&state, lPos);
    if (hr != S_OK) return hr;
    // The caller's size is read here before it is overwritten with the full one. A short buffer
    // gets a cut format and still S_OK.
    if (lpFormat != nullptr && *lpcbFormat > 0)
        hmemcpy(lpFormat, state.lpFormat, std::size_t(*lpcbFormat < state.cbFormat ? *lpcbFormat : state.cbFormat));
    *lpcbFormat = state.cbFormat;
    return S_OK;
}

HRESULT ReadSeriesFrame(HANDLERSTATE* pState, LONG lStart, void* lpBuffer, LONG cbBuffer, LONG* plBytes,
                        LONG* plSamples) {
    HANDLERSTATE& state = *pState;
    // A position outside the series is no error: the host sees success with zero bytes and
    // samples.
    if (lStart < 0 || lStart >= LONG(state.sinfo.dwLength)) {
        StoreIfWanted(plBytes, 0);
        StoreIfWanted(plSamples, 0);
        return S_OK;
    }
    HRESULT hr = LoadFrame(&state, lStart);
    if (hr != S_OK) return hr;
    // Without a buffer the call only reports the frame's size.
    if (lpBuffer != nullptr && cbBuffer != 0) {
        if (state.cbFrameData > cbBuffer) {
            // Tells the host how much room to bring; the sample count is left untouched.
            StoreIfWanted(plBytes, state.cbFrameData);
            return AVIERR_BUFFERTOOSMALL;
        }
        CopyLoadedFrame(&state, lpBuffer);
    }
    StoreIfWanted(plBytes, state.cbFrameData);
    StoreIfWanted(plSamples, 1);
    return S_OK;
}
