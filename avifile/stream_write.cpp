// stream_write.cpp: the writing operations of both forms' IAVIStream faces: the
// format of the frames to come, and the writing of one frame as one TGA file.
#include <cstdint>

#include "avifile/records.h"
#include "avifile/series.h"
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

// The stream grows to cover frame index lIndex; the buffer size follows the
// largest frame buffer written.
void CountWrittenFrame(HANDLERSTATE& state, LONG lIndex, LONG cbBuffer) {
    DWORD dwLength = state.sinfo.dwLength;
    if (DWORD(lIndex) + 1 > dwLength) dwLength = DWORD(lIndex) + 1;
    state.sinfo.dwLength = state.finfo.dwLength = dwLength;
    DWORD dwBuffer = state.finfo.dwSuggestedBufferSize;
    if (DWORD(cbBuffer) > dwBuffer) dwBuffer = DWORD(cbBuffer);
    state.finfo.dwSuggestedBufferSize = state.sinfo.dwSuggestedBufferSize = dwBuffer;
}

// The series index a write goes to. lStart is a stream position, so the index
// is lStart - dwStart; a negative lStart appends at dwStart + dwLength, which is
// index dwLength. The index must lie within the stream or right after it, and
// its frame number must fit the digit field. Worked out in 64 bits, so no
// position wraps onto a number outside the series.
HRESULT ResolveWriteIndex(const HANDLERSTATE& state, LONG lStart, LONG* plIndex) {
    std::int64_t llLength = state.sinfo.dwLength;
    std::int64_t llIndex = lStart < 0 ? llLength : std::int64_t(lStart) - std::int64_t(state.sinfo.dwStart);
    if (llIndex < 0 || llIndex > llLength) return AVIERR_BADPARAM;
    if (std::int64_t(state.lFirstFrame) + llIndex > std::int64_t(state.lMaxFrame)) return AVIERR_FILEWRITE;
    *plIndex = LONG(llIndex);
    return S_OK;
}

}  // namespace

// The format applies to the whole stream, so lPos is not looked at. Only a
// handler opened for writing takes a format. A block too short for a header, or
// one that cannot be copied, is refused and the format held stays held.
HRESULT SetSeriesFormat(HANDLERSTATE* pState, const void* lpFormat, LONG cbFormat) {
    HANDLERSTATE& state = *pState;
    if ((state.uOpenMode & fWriteModes) == 0) return AVIERR_READONLY;
    if (lpFormat == nullptr || cbFormat < cbFormatMin) return AVIERR_BADFORMAT;
    BITMAPINFOHEADER* lpNewFormat = CopyFormatBlock(lpFormat, cbFormat);
    if (lpNewFormat == nullptr) return AVIERR_MEMORY;
    ReleaseFormatBlock(&state);
    state.lpFormat = lpNewFormat;
    state.cbFormat = state.cbFormatAlloc = cbFormat;
    ShowFrameSize(state);
    return S_OK;
}

HRESULT WriteSeriesFrame(HANDLERSTATE* pState, LONG lStart, LONG lSamples, const void* lpBuffer, LONG cbBuffer,
                         DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten) {
    HANDLERSTATE& state = *pState;
    if ((state.uOpenMode & fWriteModes) == 0) return AVIERR_READONLY;
    if (state.lpFormat == nullptr) return AVIERR_UNSUPPORTED;
    LONG lIndex = 0;
    HRESULT hr = ResolveWriteIndex(state, lStart, &lIndex);
    if (hr != S_OK) return hr;
    if (lSamples != 1) return AVIERR_BADPARAM;
    if ((dwFlags & AVIIF_KEYFRAME) == 0) return AVIERR_UNSUPPORTED;

    hr = WriteFrame(&state, lIndex, lpBuffer, cbBuffer);
    if (hr != S_OK) return hr;
    CountWrittenFrame(state, lIndex, cbBuffer);
    StoreIfWanted(plSampWritten, 1);
    StoreIfWanted(plBytesWritten, cbBuffer);
    return S_OK;
}
