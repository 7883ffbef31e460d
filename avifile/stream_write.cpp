// stream_write.cpp: the writing side of the IAVIStream face: the format of the
// frames to come, and the writing of one frame as one numbered TGA file.
#include "avifile/records.h"
#include "module/cavifile.h"
#include "tga/frame_writer.h"

namespace {

constexpr UINT fWriteModes = OF_WRITE | OF_READWRITE;
constexpr UINT uFormatBlockFlags = GMEM_MOVEABLE | GMEM_DDESHARE;
constexpr LONG cbFormatMin = sizeof(BITMAPINFOHEADER);

// A locked block holding a copy of the caller's format, or null.
BITMAPINFOHEADER* CopyFormatBlock(const void* lpFormat, LONG cbFormat) {
    HGLOBAL hMem = GlobalAlloc(uFormatBlockFlags, DWORD(cbFormat));
    if (hMem == nullptr) return nullptr;
    void* pBlock = GlobalLock(hMem);
    if (pBlock == nullptr) {
        GlobalFree(hMem);
        return nullptr;
    }
    hmemcpy(pBlock, lpFormat, std::size_t(cbFormat));
    return static_cast<BITMAPINFOHEADER*>(pBlock);
}

// The stream grows to cover frame lStart; the buffer size follows the largest
// frame buffer written.
void CountWrittenFrame(HANDLERSTATE& state, LONG lStart, LONG cbBuffer) {
    LONG lLength = LONG(state.sinfo.dwLength);
    if (LONG(DWORD(lStart) + 1) > lLength) lLength = LONG(DWORD(lStart) + 1);
    DWORD dwLength = DWORD(lLength);
    state.sinfo.dwLength = state.finfo.dwLength = dwLength;
    DWORD dwBuffer = state.finfo.dwSuggestedBufferSize;
    if (DWORD(cbBuffer) > dwBuffer) dwBuffer = DWORD(cbBuffer);
    state.finfo.dwSuggestedBufferSize = state.sinfo.dwSuggestedBufferSize = dwBuffer;
}

// Where a write goes: lStart, or the end of the stream when negative. It must lie
// within the stream or right after it, and its frame number must fit the digits.
// The arithmetic is the interface's own 32-bit arithmetic, wrap-around included,
// so that every host sees the same codes for the same records.
HRESULT ResolveWritePosition(const HANDLERSTATE& state, LONG lStart, LONG* plPos) {
    LONG lEnd = LONG(state.sinfo.dwStart + state.sinfo.dwLength);
    LONG lPos = lStart < 0 ? lEnd : lStart;
    if (lPos > lEnd) return AVIERR_BADPARAM;
    if (state.lFirstFrame + DWORD(lPos) > state.lMaxFrame) return AVIERR_FILEWRITE;
    *plPos = lPos;
    return S_OK;
}

}  // namespace

// The format applies to the whole stream, so lPos is not looked at. A block too
// short for a header is refused and the format held stays held.
HRESULT CAVIFILE::CS::SetFormat(LONG, void* lpFormat, LONG cbFormat) {
    HANDLERSTATE& state = StateOf(this);
    if (lpFormat == nullptr || cbFormat < cbFormatMin) return AVIERR_BADFORMAT;
    ReleaseFormatBlock(&state);
    state.lpFormat = CopyFormatBlock(lpFormat, cbFormat);
    if (state.lpFormat == nullptr) return AVIERR_MEMORY;
    state.cbFormat = state.cbFormatAlloc = cbFormat;
    ShowFrameSize(state);
    return S_OK;
}

HRESULT CAVIFILE::CS::Write(LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer, DWORD dwFlags,
                            LONG* plSampWritten, LONG* plBytesWritten) {
    HANDLERSTATE& state = StateOf(this);
    if ((state.uOpenMode & fWriteModes) == 0) return AVIERR_READONLY;
    if (state.lpFormat == nullptr) return AVIERR_UNSUPPORTED;
    LONG lPos = 0;
    HRESULT hr = ResolveWritePosition(state, lStart, &lPos);
    if (hr != S_OK) return hr;
    if (lSamples != 1) return AVIERR_BADPARAM;
    if ((dwFlags & AVIIF_KEYFRAME) == 0) return AVIERR_UNSUPPORTED;

    hr = WriteFrame(&state, lPos, lpBuffer, cbBuffer);
    if (hr != S_OK) return hr;
    CountWrittenFrame(state, lPos, cbBuffer);
    StoreIfWanted(plSampWritten, 1);
    StoreIfWanted(plBytesWritten, cbBuffer);
    return S_OK;
}
