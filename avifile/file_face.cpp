// file_face.cpp: the IAVIFile face of the handler object: opening a series for
// reading (frame count, first frame's size) or for creation, the file
// information, and handing out the one stream.
#include <cstring>

#include "avifile/frame_count.h"
#include "avifile/records.h"
#include "module/cavifile.h"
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

HRESULT CAVIFILE::CF::Open(const char* szFile, UINT mode) {
    HANDLERSTATE& state = StateOf(this);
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
    if (mode & OF_CREATE) {
        state.fHasStream = 0;
        return S_OK;
    }
    return OpenForReading(state);
}

HRESULT CAVIFILE::CF::Info(AVIFILEINFO* pfi, LONG lSize) {
    return CopyRecordOut(pfi, StateOf(this).finfo, lSize);
}

HRESULT CAVIFILE::CF::GetStream(IAVIStream** ppStream, DWORD fccType, LONG lParam) {
    const HANDLERSTATE& state = StateOf(this);
    if (state.fHasStream == 0 || lParam != 0 || (fccType != 0 && fccType != streamtypeVIDEO))
        return AVIERR_NOSTREAM;
    if (ppStream == nullptr) return AVIERR_BADPARAM;
    AddRef();
    *ppStream = &pOwner->m_AVIStream;
    return S_OK;
}

HRESULT CAVIFILE::CF::CreateStream(IAVIStream** ppStream, AVISTREAMINFO* psi) {
    HANDLERSTATE& state = StateOf(this);
    if (state.fHasStream != 0) return AVIERR_UNSUPPORTED;
    if (ppStream == nullptr || psi == nullptr) return AVIERR_BADPARAM;
    hmemcpy(&state.sinfo, psi, sizeof state.sinfo);
    state.sinfo.dwLength = 0;
    *ppStream = &pOwner->m_AVIStream;
    state.fHasStream = 1;
    AddRef();
    return S_OK;
}

HRESULT CAVIFILE::CF::Save(const char*, void*, AVISAVECALLBACK) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::WriteData(DWORD, void*, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::ReadData(DWORD, void*, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::EndRecord() { return S_OK; }
HRESULT CAVIFILE::CF::Reserved1() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::Reserved2() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::Reserved3() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::Reserved4() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CF::Reserved5() { return AVIERR_UNSUPPORTED; }
