// entry.cpp: the module's load and exit entries, the class-object entry points
// and the class factory.
#include <new>

#include "module/cavifile.h"
#include "resources/strings.h"

// Hands a host a class factory, which in turn makes handler objects through CreateHandlerObject. A
// factory is made for whatever class identifier is asked for and keeps it; CreateInstance compares
// it, so a foreign class fails there with E_UNEXPECTED. References to a factory stay in its own
// ulRefs, so LockServer is what marks the module in use while a host holds just a factory.
HINSTANCE g_hInstance = nullptr;

namespace {
// Load-time initialisation: records the instance and reports success.
__attribute__((constructor)) void LibMain() { g_hInstance = &g_ModuleInstance; }
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int16_t WEP(int16_t) { return 1; }

__attribute__((visibility("default"))) HRESULT DLLGETCLASSOBJECT(const GUID* rclsid, const GUID* riid, void** ppv) {
    return CreateClassFactory(rclsid, riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DLLCANUNLOADNOW(void) {
    return IsModuleInUse() ? S_FALSE : S_OK;
}

}  // extern "C"

CAVIFILECF::CAVIFILECF(const GUID& rclsid) : ulRefs(0), clsid(rclsid) {}

HRESULT CreateClassFactory(const GUID* rclsid, const GUID* riid, void** ppv) {
    void* pMem = LocalAlloc(sizeof(CAVIFILECF));
    if (pMem == nullptr) return E_OUTOFMEMORY;
    CAVIFILECF* pFactory = new (pMem) CAVIFILECF(*rclsid);
    HRESULT hr = static_cast<IClassFactory*>(pFactory)->QueryInterface(riid, ppv);
    // The constructor leaves the count at 0 and QueryInterface adds the caller's reference only on
    // success. After a failure Release would wrap the count, so the block is given back directly.
    if (hr < 0) {
        pFactory->~CAVIFILECF();
        LocalFree(pMem);
    }
    return hr;
}

HRESULT CAVIFILECF::QueryInterface(const GUID* riid, void** ppv) {
    if (!IsEqualGUID(*riid, IID_IUnknown) && !IsEqualGUID(*riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG CAVIFILECF::AddRef() { return ReportedCount(++ulRefs); }

ULONG CAVIFILECF::Release() {
    REFCOUNT cRefs = --ulRefs;
    if (cRefs != 0) return ReportedCount(cRefs);
    // Placement new built the object in a LocalAlloc block, so the destructor call and LocalFree
    // stand in for delete.
    this->~CAVIFILECF();
    LocalFree(this);
    return 0;
}

HRESULT CAVIFILECF::CreateInstance(IUnknown* pUnkOuter, const GUID* riid, void** ppv) {
    if (!IsEqualGUID(clsid, CLSID_TGASequence)) return E_UNEXPECTED;
    return CreateHandlerObject(pUnkOuter, riid, ppv);
}

HRESULT CAVIFILECF::LockServer(BOOL fLock) {
    if (fLock != 0) {
        ++g_cServerLocks;
        return S_OK;
    }
    UnlockServer();
    return S_OK;
}
