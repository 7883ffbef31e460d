// stream_face16.cpp: the IAVIStream face of the 16-bit form: each operation
// hands its arguments to the series operations; the ones not offered refuse.
#include "avifile/records.h"
#include "avifile/series.h"
#include "module/cavifile.h"

// Serves the host's stream calls from the same kind of state record the file face opens or creates
// a series in. Reading, searching and writing pass straight through to the series operations,
// whose results and out-parameters return unchanged, while Info copies from the state directly.
HRESULT CAVIFILE::CS::Create(LONG, LONG) { return AVIERR_UNSUPPORTED; }

HRESULT CAVIFILE::CS::Info(AVISTREAMINFO* psi, LONG lSize) {
    // The state keeps its stream record in this form's own layout, so nothing is converted; a
    // short lSize simply cuts the copy.
    return CopyRecordOut(psi, StateOf(this).sinfo, lSize);
}

LONG CAVIFILE::CS::FindSample(LONG lPos, LONG) { return FindSeriesSample(&StateOf(this), lPos); }

HRESULT CAVIFILE::CS::ReadFormat(LONG lPos, void* lpFormat, LONG* lpcbFormat) {
    return ReadSeriesFormat(&StateOf(this), lPos, lpFormat, lpcbFormat);
}

// The position is dropped: the format set here is not tied to the frame number the host names.
HRESULT CAVIFILE::CS::SetFormat(LONG, void* lpFormat, LONG cbFormat) {
    return SetSeriesFormat(&StateOf(this), lpFormat, cbFormat);
}

// The requested sample count is ignored. A host asking for 10 samples gets one frame and a count
// of 1, and has to call again for the next.
HRESULT CAVIFILE::CS::Read(LONG lStart, LONG, void* lpBuffer, LONG cbBuffer, LONG* plBytes, LONG* plSamples) {
    return ReadSeriesFrame(&StateOf(this), lStart, lpBuffer, cbBuffer, plBytes, plSamples);
}

HRESULT CAVIFILE::CS::Write(LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer, DWORD dwFlags,
                            LONG* plSampWritten, LONG* plBytesWritten) {
    return WriteSeriesFrame(&StateOf(this), lStart, lSamples, lpBuffer, cbBuffer, dwFlags, plSampWritten,
                            plBytesWritten);
}

HRESULT CAVIFILE::CS::Delete(LONG, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::ReadData(DWORD, void*, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::WriteData(DWORD, void*, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved1() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved2() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved3() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved4() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE::CS::Reserved5() { return AVIERR_UNSUPPORTED; }
