// file_face16.cpp: the IAVIFile face of the 16-bit form: each operation checks
// its arguments and converts its records around the series operations.
#include <cstring>

#include "avifile/records.h"
#include "avifile/series.h"
#include "module/cavifile.h"

// Lets a host open a series, read its file record and get its one stream, all on the state record
// StateOf finds for the object. Open has to come first, because it fills the records and settles
// whether a stream exists. After an open for reading GetStream can hand the stream out; after one
// with OF_CREATE it answers AVIERR_NOSTREAM until CreateStream has succeeded.
HRESULT CAVIFILE::CF::Open(const char* szFile, UINT mode) { return OpenSeries(&StateOf(this), szFile, mode); }

HRESULT CAVIFILE::CF::Info(AVIFILEINFO* pfi, LONG lSize) {
    return CopyRecordOut(pfi, StateOf(this).finfo, lSize);
}

HRESULT CAVIFILE::CF::GetStream(IAVIStream** ppStream, DWORD fccType, LONG lParam) {
    // The request is judged before the pointer, so an unsuitable type or number gives
    // AVIERR_NOSTREAM even when ppStream is null.
    HRESULT hr = CheckStreamRequest(&StateOf(this), fccType, lParam);
    if (hr != S_OK) return hr;
    if (ppStream == nullptr) return AVIERR_BADPARAM;
    // The stream is a member of the owner, not a new object, so the caller's reference is counted
    // through this face.
    AddRef();
    *ppStream = &pOwner->m_AVIStream;
    return S_OK;
}

HRESULT CAVIFILE::CF::CreateStream(IAVIStream** ppStream, AVISTREAMINFO* psi) {
    // Stays unfilled when psi is null; the operation then gets a null pointer and refuses.
    SERIESSTREAMINFO info;
    if (psi != nullptr) {
        const AVISTREAMINFO& si = *psi;
        const RECT16& rc = si.rcFrame;
        info = SERIESSTREAMINFO{si.fccType, si.fccHandler, si.dwFlags, si.dwCaps, si.wPriority, si.wLanguage,
                                si.dwScale, si.dwRate, si.dwStart, si.dwLength, si.dwInitialFrames,
                                si.dwSuggestedBufferSize, si.dwQuality, si.dwSampleSize,
                                {rc.left, rc.top, rc.right, rc.bottom}, si.dwEditCount, si.dwFormatChangeCount, {}};
        std::memcpy(info.szName, si.szName, sizeof info.szName);
    }
    // A null ppStream is refused inside this call, so the store below needs no check of its own.
    HRESULT hr = CreateSeriesStream(&StateOf(this), ppStream != nullptr, psi != nullptr ? &info : nullptr);
    if (hr != S_OK) return hr;
    *ppStream = &pOwner->m_AVIStream;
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
