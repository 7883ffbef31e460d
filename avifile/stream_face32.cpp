// stream_face32.cpp: the IAVIStream face of the Windows form: records
// converted, LONG out-parameters handed through, the series operations doing
// the work; the operations the handler does not offer refuse.
#include "avifile/records32.h"
#include "module/cavifile_win32.h"

// Translates between the system's stream interface and the series operations, which know only
// fixed-width types. Info builds a neutral description and widens it, while the reading and
// writing calls wrap the host's LONG pointers in LongParam objects that store the results back as
// each method returns.
HRESULT CAVIFILE32::CS::Create(LPARAM, LPARAM) { return AVIERR_UNSUPPORTED; }

HRESULT CAVIFILE32::CS::Info(AVISTREAMINFOW* psi, LONG lSize) {
    SERIESSTREAMINFO info;
    // The rectangle comes from the state's full-width copy: a right edge of 40000 stays 40000,
    // where the 16-bit record would hold -25536.
    DescribeSeriesStream(StateOf32(this), &info);
    return CopyWideRecordOut(psi, WideStreamInfo(info), lSize);
}

LONG CAVIFILE32::CS::FindSample(LONG lPos, LONG) { return FindSeriesSample(StateOf32(this), lPos); }

HRESULT CAVIFILE32::CS::ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) {
    // A null pointer stays null through get(), so the operation still sees and refuses it.
    LongParam cbFormat(lpcbFormat);
    return ReadSeriesFormat(StateOf32(this), lPos, lpFormat, cbFormat.get());
}

HRESULT CAVIFILE32::CS::SetFormat(LONG, LPVOID lpFormat, LONG cbFormat) {
    return SetSeriesFormat(StateOf32(this), lpFormat, cbFormat);
}

HRESULT CAVIFILE32::CS::Read(LONG lStart, LONG, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes, LONG* plSamples) {
    // Both wrappers start from the host's values, so a count the operation leaves alone, as when
    // loading the frame fails, comes back unchanged.
    LongParam lBytes(plBytes), lSamples(plSamples);
    return ReadSeriesFrame(StateOf32(this), lStart, lpBuffer, cbBuffer, lBytes.get(), lSamples.get());
}

HRESULT CAVIFILE32::CS::Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                              LONG* plSampWritten, LONG* plBytesWritten) {
    // These must be locals that outlive the call, since their destructors do the storing.
    LongParam lSampWritten(plSampWritten), lBytesWritten(plBytesWritten);
    return WriteSeriesFrame(StateOf32(this), lStart, lSamples, lpBuffer, cbBuffer, dwFlags, lSampWritten.get(),
                            lBytesWritten.get());
}

HRESULT CAVIFILE32::CS::Delete(LONG, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE32::CS::ReadData(DWORD, LPVOID, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE32::CS::WriteData(DWORD, LPVOID, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE32::CS::SetInfo(AVISTREAMINFOW*, LONG) { return AVIERR_UNSUPPORTED; }
