// file_face32.cpp: the IAVIFile and IPersistFile faces of the Windows form:
// names arrive as UTF-16 and are turned into the handler's bytes once, here;
// records are converted; the series operations do the work.
#include <cwchar>

#include "avifile/records32.h"
#include "module/cavifile_win32.h"

namespace {

// Bytes of a name handed to the operations. A longer name is cut, still far
// past the 259 bytes a frame name may take, so it is refused as any long name is.
constexpr int cbNarrowNameMax = 1024;

}  // namespace

HRESULT CAVIFILE32::CF::Info(AVIFILEINFOW* pfi, LONG lSize) {
    SERIESFILEINFO info;
    DescribeSeriesFile(StateOf32(this), &info);
    return CopyWideRecordOut(pfi, WideFileInfo(info), lSize);
}

HRESULT CAVIFILE32::CF::GetStream(PAVISTREAM* ppStream, DWORD fccType, LONG lParam) {
    HRESULT hr = CheckStreamRequest(StateOf32(this), fccType, lParam);
    if (hr != S_OK) return hr;
    if (ppStream == nullptr) return AVIERR_BADPARAM;
    AddRef();
    *ppStream = &pOwner->m_AVIStream;
    return S_OK;
}

HRESULT CAVIFILE32::CF::CreateStream(PAVISTREAM* ppStream, AVISTREAMINFOW* psi) {
    SERIESSTREAMINFO info{};
    if (psi != nullptr) info = NarrowStreamInfo(*psi);
    HRESULT hr = CreateSeriesStream(StateOf32(this), ppStream != nullptr, psi != nullptr ? &info : nullptr);
    if (hr != S_OK) return hr;
    *ppStream = &pOwner->m_AVIStream;
    AddRef();
    return S_OK;
}

HRESULT CAVIFILE32::CF::WriteData(DWORD, LPVOID, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE32::CF::ReadData(DWORD, LPVOID, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFILE32::CF::EndRecord() { return S_OK; }
HRESULT CAVIFILE32::CF::DeleteStream(DWORD, LONG) { return AVIERR_UNSUPPORTED; }

HRESULT CAVIFILE32::CPF::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_TGASequence32;
    return S_OK;
}

// Every frame is in its file once Write returns, so nothing is ever unsaved.
HRESULT CAVIFILE32::CPF::IsDirty() { return S_FALSE; }

// Load is the file face's Open: the mode is the OF_ flags (all of them fit the
// 16 bits the operations take), the results are Open's.
HRESULT CAVIFILE32::CPF::Load(LPCOLESTR pszFileName, DWORD dwMode) {
    if (pszFileName == nullptr) return AVIERR_BADPARAM;
    char achName[cbNarrowNameMax];
    NarrowWideName(reinterpret_cast<const char16_t*>(pszFileName), achName, cbNarrowNameMax);
    pOwner->achCurFile[0] = 0;
    HRESULT hr = OpenSeries(StateOf32(this), achName, std::uint16_t(dwMode));
    if (hr == S_OK) std::wcsncpy(pOwner->achCurFile, pszFileName, cchCurFileMax - 1);
    return hr;
}

// The series is written frame by frame as the host writes, so saving it where
// it is has nothing left to do; saving it elsewhere is not offered.
HRESULT CAVIFILE32::CPF::Save(LPCOLESTR pszFileName, BOOL) {
    if (pszFileName == nullptr || std::wcscmp(pszFileName, pOwner->achCurFile) == 0) return S_OK;
    return E_NOTIMPL;
}

HRESULT CAVIFILE32::CPF::SaveCompleted(LPCOLESTR) { return S_OK; }

// The name last loaded, in memory the caller frees with CoTaskMemFree; before a
// Load, the default prompt for the handler's files and S_FALSE, as COM asks.
HRESULT CAVIFILE32::CPF::GetCurFile(LPOLESTR* ppszFileName) {
    if (ppszFileName == nullptr) return E_POINTER;
    static const WCHAR achDefault[] = L"*.tga";
    const WCHAR* pszName = pOwner->achCurFile[0] != 0 ? pOwner->achCurFile : achDefault;
    std::size_t cb = (std::wcslen(pszName) + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(::CoTaskMemAlloc(cb));
    if (*ppszFileName == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*ppszFileName, pszName, cb);
    return pszName == achDefault ? S_FALSE : S_OK;
}
