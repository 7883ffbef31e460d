// cavifile_win32.h: the handler object of the Windows form: IUnknown, IAVIFile,
// IAVIStream and IPersistFile in the system's own declarations and table order,
// over one handler state record that the series operations work on.
#ifndef TGASEQ_MODULE_CAVIFILE_WIN32_H
#define TGASEQ_MODULE_CAVIFILE_WIN32_H

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include <atomic>
#include <cstdint>

#include "avifile/series.h"
#include "module/counts.h"

// The handler's class, {0002000A-0000-0000-C000-000000000046}.
extern const CLSID CLSID_TGASequence32;

constexpr int cchCurFileMax = 1024;  // units kept of the loaded name for GetCurFile

class CAVIFILE32 final {
public:
    class CUNKNOWNIMPL final : public IUnknown {
    public:
        explicit CUNKNOWNIMPL(CAVIFILE32* pObject) : pOwner(pObject), ulRefs(0) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

        CAVIFILE32* pOwner;
        std::atomic<REFCOUNT> ulRefs;
    };

    class CF final : public IAVIFile {
    public:
        explicit CF(CAVIFILE32* pObject) : pOwner(pObject) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE Info(AVIFILEINFOW* pfi, LONG lSize) override;
        HRESULT STDMETHODCALLTYPE GetStream(PAVISTREAM* ppStream, DWORD fccType, LONG lParam) override;
        HRESULT STDMETHODCALLTYPE CreateStream(PAVISTREAM* ppStream, AVISTREAMINFOW* psi) override;
        HRESULT STDMETHODCALLTYPE WriteData(DWORD ckid, LPVOID lpData, LONG cbData) override;
        HRESULT STDMETHODCALLTYPE ReadData(DWORD ckid, LPVOID lpData, LONG* lpcbData) override;
        HRESULT STDMETHODCALLTYPE EndRecord() override;
        HRESULT STDMETHODCALLTYPE DeleteStream(DWORD fccType, LONG lParam) override;

        CAVIFILE32* pOwner;
    };

    class CS final : public IAVIStream {
    public:
        explicit CS(CAVIFILE32* pObject) : pOwner(pObject) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE Create(LPARAM lParam1, LPARAM lParam2) override;
        HRESULT STDMETHODCALLTYPE Info(AVISTREAMINFOW* psi, LONG lSize) override;
        LONG STDMETHODCALLTYPE FindSample(LONG lPos, LONG lFlags) override;
        HRESULT STDMETHODCALLTYPE ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) override;
        HRESULT STDMETHODCALLTYPE SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) override;
        HRESULT STDMETHODCALLTYPE Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes,
                                       LONG* plSamples) override;
        HRESULT STDMETHODCALLTYPE Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                                        LONG* plSampWritten, LONG* plBytesWritten) override;
        HRESULT STDMETHODCALLTYPE Delete(LONG lStart, LONG lSamples) override;
        HRESULT STDMETHODCALLTYPE ReadData(DWORD fcc, LPVOID lp, LONG* lpcb) override;
        HRESULT STDMETHODCALLTYPE WriteData(DWORD fcc, LPVOID lp, LONG cb) override;
        HRESULT STDMETHODCALLTYPE SetInfo(AVISTREAMINFOW* lpInfo, LONG cbInfo) override;

        CAVIFILE32* pOwner;
    };

    class CPF final : public IPersistFile {
    public:
        explicit CPF(CAVIFILE32* pObject) : pOwner(pObject) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
        HRESULT STDMETHODCALLTYPE IsDirty() override;
        HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) override;
        HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) override;
        HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) override;
        HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override;

        CAVIFILE32* pOwner;
    };

    CAVIFILE32(IUnknown* pUnkOuter, HANDLERSTATE* pState);

    CUNKNOWNIMPL m_Unknown;
    CF m_AVIFile;
    CS m_AVIStream;
    CPF m_PersistFile;
    IUnknown* pUnkOuter;       // controlling unknown: the outer one or our own
    HANDLERSTATE* pState;      // the handler state record the operations work on
    WCHAR achCurFile[cchCurFileMax];  // the name last loaded; empty before
};

// Makes a handler object and hands out the interface riid of it.
HRESULT CreateHandlerObject32(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// The handler state record of the object a face belongs to.
template <typename Face>
inline HANDLERSTATE* StateOf32(Face* pFace) {
    return pFace->pOwner->pState;
}

#endif  // TGASEQ_MODULE_CAVIFILE_WIN32_H
