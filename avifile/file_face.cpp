// file_face.cpp: the file operations of both forms' IAVIFile faces: opening a
// series for reading (frame count, first frame's size) or for creation, the
// information records, and the checks of handing out or creating the one stream.
#include <cstring>

#include "avifile/frame_count.h"
#include "avifile/records.h"
#include "avifile/series.h"
#include "resources/strings.h"
#include "tga/frame_loader.h"

namespace {

constexpr DWORD dwFrameRate = 15;
constexpr DWORD dwFrameScale = 1;
constexpr DWORD dwFileCaps = AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES;
constexpr int cchStreamNameFormat = 80;

// The stream's display name: string 100 with the opened file's last component.
void FormatStreamName(HANDLERSTATE& state, LPCSTR szFile) {
    char achFormat[cchStreamNameFormat];
    LoadString(g_hInstance, IDS_STREAMNAME, achFormat, sizeof achFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    wsprintf(state.sinfo.szName, sizeof state.sinfo.szName, achFormat, GetFileNamePart(szFile));
#pragma GCC diagnostic pop
}

void SetUpStreamInfo(HANDLERSTATE& state, LPCSTR szFile) {
    AVISTREAMINFO& si = state.sinfo;
    si.fccType = streamtypeVIDEO;
    si.fccHandler = 0;
    si.dwFlags = 0;
    si.wPriority = 0;
    si.wLanguage = 0;
    si.dwScale = dwFrameScale;
    si.dwRate = dwFrameRate;
    si.dwStart = 0;
    si.dwLength = 0;
    si.dwInitialFrames = 0;
    si.dwSuggestedBufferSize = 0;
    si.dwSampleSize = 0;
    FormatStreamName(state, szFile);
}

void SetUpFileInfo(HANDLERSTATE& state) {
    AVIFILEINFO& fi = state.finfo;
    std::memset(&fi, 0, sizeof fi);
    fi.dwRate = dwFrameRate;
    fi.dwScale = dwFrameScale;
    fi.dwStreams = 1;
    fi.dwCaps = dwFileCaps;
    LoadString(g_hInstance, IDS_FILETYPE, fi.szFileType, sizeof fi.szFileType);
}

HRESULT OpenForReading(HANDLERSTATE& state) {
    state.fHasStream = 1;
    DWORD count = CountFrames(state);
    if (count == 0) return AVIERR_FILEREAD;
    state.sinfo.dwLength = state.finfo.dwLength = count;
    if (LoadFrame(&state, 0) != S_OK) return AVIERR_FILEREAD;
    state.finfo.dwSuggestedBufferSize = state.sinfo.dwSuggestedBufferSize = DWORD(state.cbFrameData);
    ShowFrameSize(state);
    state.sinfo.dwFlags = AVISTREAMINFO_FORMATCHANGES;
    return S_OK;
}

}  // namespace

HRESULT OpenSeries(HANDLERSTATE* pState, LPCSTR szFile, UINT mode) {
    HANDLERSTATE& state = *pState;
    if (szFile == nullptr) return AVIERR_BADPARAM;
    // Every Open starts from the record of a new object: the blocks and the
    // series of an earlier Open go, so a refused name leaves nothing of them.
    ReleaseHandlerBlocks(&state);
    ClearHandlerState(&state, state.pUnkOuter);
    // Names too long for a frame name, or digit fields too wide for 32 bits,
    // cannot number a series.
    if (!ParseSequenceName(szFile, &state.achTemplate, &state.lFirstFrame, &state.lMaxFrame))
        return AVIERR_BADFORMAT;
    state.uOpenMode = mode;
    SetUpStreamInfo(state, szFile);
    SetUpFileInfo(state);
    // A handler that may write takes back what writers killed in this folder left.
    if (mode & (OF_WRITE | OF_READWRITE | OF_CREATE)) mmioReclaimTempFiles(szFile);
    if (mode & OF_CREATE) {
        state.fHasStream = 0;
        return S_OK;
    }
    return OpenForReading(state);
}

HRESULT CopyRecordBytes(void* pOut, const void* pRecord, std::size_t cbRecord, LONG lSize) {
    if (lSize <= 0) return S_OK;
    if (pOut == nullptr) return AVIERR_BADPARAM;
    hmemcpy(pOut, pRecord, std::size_t(lSize) < cbRecord ? std::size_t(lSize) : cbRecord);
    return S_OK;
}

void DescribeSeriesFile(const HANDLERSTATE* pState, SERIESFILEINFO* pInfo) {
    const AVIFILEINFO& fi = pState->finfo;
    *pInfo = SERIESFILEINFO{fi.dwMaxBytesPerSec, fi.dwFlags, fi.dwCaps, fi.dwStreams, fi.dwSuggestedBufferSize,
                            fi.dwWidth, fi.dwHeight, fi.dwScale, fi.dwRate, fi.dwLength, fi.dwEditCount, {}};
    std::memcpy(pInfo->szFileType, fi.szFileType, sizeof pInfo->szFileType);
}

void DescribeSeriesStream(const HANDLERSTATE* pState, SERIESSTREAMINFO* pInfo) {
    const AVISTREAMINFO& si = pState->sinfo;
    const FRAMERECT& rc = pState->rcFrame;
    *pInfo = SERIESSTREAMINFO{si.fccType, si.fccHandler, si.dwFlags, si.dwCaps, si.wPriority, si.wLanguage,
                              si.dwScale, si.dwRate, si.dwStart, si.dwLength, si.dwInitialFrames,
                              si.dwSuggestedBufferSize, si.dwQuality, si.dwSampleSize,
                              {rc.left, rc.top, rc.right, rc.bottom}, si.dwEditCount, si.dwFormatChangeCount, {}};
    std::memcpy(pInfo->szName, si.szName, sizeof pInfo->szName);
}

HRESULT CheckStreamRequest(const HANDLERSTATE* pState, DWORD fccType, LONG lParam) {
    if (pState->fHasStream == 0 || lParam != 0 || (fccType != 0 && fccType != streamtypeVIDEO))
        return AVIERR_NOSTREAM;
    return S_OK;
}

// The host's record becomes the stream's, with no frame in it yet.
HRESULT CreateSeriesStream(HANDLERSTATE* pState, bool fStreamOut, const SERIESSTREAMINFO* pInfo) {
    HANDLERSTATE& state = *pState;
    if (state.fHasStream != 0) return AVIERR_UNSUPPORTED;
    if (!fStreamOut || pInfo == nullptr) return AVIERR_BADPARAM;
    const SERIESSTREAMINFO& in = *pInfo;
    AVISTREAMINFO& si = state.sinfo;
    si = AVISTREAMINFO{in.fccType, in.fccHandler, in.dwFlags, in.dwCaps, in.wPriority, in.wLanguage, in.dwScale,
                       in.dwRate, in.dwStart, 0, in.dwInitialFrames, in.dwSuggestedBufferSize, in.dwQuality,
                       in.dwSampleSize, {}, in.dwEditCount, in.dwFormatChangeCount, {}};
    std::memcpy(si.szName, in.szName, sizeof si.szName);
    SetFrameRect(state, FRAMERECT{in.rcFrame[0], in.rcFrame[1], in.rcFrame[2], in.rcFrame[3]});
    state.fHasStream = 1;
    return S_OK;
}
