// entry_win32.cpp: the DLL's load entry, its class-object entry points and the
// class factory of the Windows form.
#include <new>

// The interface identifiers the system headers declare are defined here, once.
#include <initguid.h>

#include "module/cavifile_win32.h"

// Serves COM's requests for the handler class: DllGetClassObject checks the class identifier,
// builds a factory on the process heap and gives out the interface asked for, and the factory's
// CreateInstance passes on to CreateHandlerObject32. DllCanUnloadNow reads the module-wide counts;
// a factory's own references stay in ulRefs and do not enter them, whereas LockServer does change
// them.
const CLSID CLSID_TGASequence32 = {0x0002000A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

class CAVIFILECF32 final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ReportedCount(++ulRefs); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result of the decrement itself is kept, so that of several threads releasing
        // together just one sees 0 and frees the object.
        REFCOUNT cRefs = --ulRefs;
        if (cRefs != 0) return ReportedCount(cRefs);
        this->~CAVIFILECF32();
        ::HeapFree(::GetProcessHeap(), 0, this);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        return CreateHandlerObject32(pUnkOuter, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        if (fLock) ++g_cServerLocks;
        else UnlockServer();
        return S_OK;
    }

private:
    std::atomic<REFCOUNT> ulRefs{0};
};

}  // namespace

extern "C" {

// Process attach is the one reason acted on; thread notices are switched off, as nothing here uses
// them.
BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        RecordModuleInstance(hinstDLL);
        ::DisableThreadLibraryCalls(hinstDLL);
    }
    return TRUE;
}

// Only the handler's class is served; COM is told so for any other.
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_TGASequence32)) return CLASS_E_CLASSNOTAVAILABLE;
    void* pMem = ::HeapAlloc(::GetProcessHeap(), 0, sizeof(CAVIFILECF32));
    if (pMem == nullptr) return E_OUTOFMEMORY;
    CAVIFILECF32* pFactory = new (pMem) CAVIFILECF32();
    HRESULT hr = pFactory->QueryInterface(riid, ppv);
    // ulRefs is still 0 when QueryInterface refuses riid, so Release would wrap it; the new object
    // is destroyed by hand instead.
    if (FAILED(hr)) {
        pFactory->~CAVIFILECF32();
        ::HeapFree(::GetProcessHeap(), 0, pMem);
    }
    return hr;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow(void) {
    return IsModuleInUse() ? S_FALSE : S_OK;
}

}  // extern "C"
