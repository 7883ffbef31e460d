// stream_read.cpp: the reading side of the IAVIStream face: stream information,
// sample search, a frame's format and pixels, and the operations not offered.
#include "avifile/records.h"
#include "module/cavifile.h"
#include "tga/frame_loader.h"

HRESULT CAVIFILE::CS::Create(LONG, LONG) { return AVIERR_UNSUPPORTED; }

HRESULT CAVIFILE::CS::Info(AVISTREAMINFO* psi, LONG lSize) {
    return CopyRecordOut(psi, StateOf(this).sinfo, lSize);
}

// Every frame is a key frame, so every search finds the position itself.
LONG CAVIFILE::CS::FindSample(LONG lPos, LONG) {
    const HANDLERSTATE& state = StateOf(this);
    return lPos >= 0 && lPos < LONG(state.sinfo.dwLength) ? lPos : -1;
}

HRESULT CAVIFILE::CS::ReadFormat(LONG lPos, void* lpFormat, LONG* lpcbFormat) {
    HANDLERSTATE& state = StateOf(this);
    if (lpcbFormat == nullptr) return AVIERR_BADPARAM;
    HRESULT hr = LoadFrame(&state, lPos);
    if (hr != S_OK) return hr;
    if (lpFormat != nullptr && *lpcbFormat > 0)
        hmemcpy(lpFormat, state.lpFormat, std::size_t(*lpcbFormat < state.cbFormat ? *lpcbFormat : state.cbFormat));
    *lpcbFormat = state.cbFormat;
    return S_OK;
}

HRESULT CAVIFILE::CS::Read(LONG lStart, LONG, void* lpBuffer, LONG cbBuffer, LONG* plBytes, LONG* plSamples) {
    HANDLERSTATE& state = StateOf(this);
    if (lStart < 0 || lStart >= LONG(state.sinfo.dwLength)) {
        StoreIfWanted(plBytes, 0);
        StoreIfWanted(plSamples, 0);
        return S_OK;
    }
    HRESULT hr = LoadFrame(&state, lStart);
    if (hr != S_OK) return hr;
    if (lpBuffer != nullptr && cbBuffer != 0) {
        if (state.cbFrameData > cbBuffer) {
            StoreIfWanted(plBytes, state.cbFrameData);
            return AVIERR_BUFFERTOOSMALL;
        }
        hmemcpy(lpBuffer, state.lpFrameData, std::size_t(state.cbFrameData));
    }
    StoreIfWanted(plBytes, state.cbFrameData);
    StoreIfWanted(plSamples, 1);
    return S_OK;
}

HRESULT CAVIFILE::CS::Delete(LONG, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::ReadData(DWORD, void*, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::WriteData(DWORD, void*, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved1() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved2() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved3() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved4() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved5() { return AVIERR_UNSUPPORTED; }
