// handler.cpp: the handler object: creation, its non-delegating IUnknown, and the
// delegating IUnknown of its two interface faces.
#include <new>

#include "module/cavifile.h"

// The record is cleared here, not left to Open: an object released unopened, or
// asked for its stream before Open, then meets defined fields.
CAVIFILE::CAVIFILE(IUnknown* pUnkOuter) : m_Unknown(this), m_AVIFile(this), m_AVIStream(this) {
    ClearHandlerState(&m_State, pUnkOuter != nullptr ? pUnkOuter : &m_Unknown);
}

HRESULT CreateHandlerObject(IUnknown* pUnkOuter, const GUID* riid, void** ppv) {
    void* pMem = LocalAlloc(sizeof(CAVIFILE));
    if (pMem == nullptr) return E_OUTOFMEMORY;
    CAVIFILE* pObject = new (pMem) CAVIFILE(pUnkOuter);
    HRESULT hr = pObject->m_Unknown.QueryInterface(riid, ppv);
    if (hr < 0) {
        pObject->~CAVIFILE();
        LocalFree(pMem);
    }
    return hr;
}

HRESULT CAVIFILE::CUNKNOWNIMPL::QueryInterface(const GUID* riid, void** ppv) {
    if (IsEqualGUID(*riid, IID_IUnknown)) *ppv = static_cast<IUnknown*>(this);
    else if (IsEqualGUID(*riid, IID_IAVIFile)) *ppv = static_cast<IAVIFile*>(&pOwner->m_AVIFile);
    else if (IsEqualGUID(*riid, IID_IAVIStream)) *ppv = static_cast<IAVIStream*>(&pOwner->m_AVIStream);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CAVIFILE::CUNKNOWNIMPL::AddRef() {
    ++g_cRefs;
    return ReportedCount(++ulRefs);
}

ULONG CAVIFILE::CUNKNOWNIMPL::Release() {
    --g_cRefs;
    REFCOUNT cRefs = --ulRefs;
    if (cRefs != 0) return ReportedCount(cRefs);
    CAVIFILE* pObject = pOwner;
    ReleaseHandlerBlocks(&pObject->m_State);
    pObject->~CAVIFILE();
    LocalFree(pObject);
    return 0;
}

// The two interface faces pass their IUnknown calls to the controlling unknown.
HRESULT CAVIFILE::CF::QueryInterface(const GUID* riid, void** ppv) {
    return StateOf(this).pUnkOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFILE::CF::AddRef() { return StateOf(this).pUnkOuter->AddRef(); }
ULONG CAVIFILE::CF::Release() { return StateOf(this).pUnkOuter->Release(); }

HRESULT CAVIFILE::CS::QueryInterface(const GUID* riid, void** ppv) {
    return StateOf(this).pUnkOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFILE::CS::AddRef() { return StateOf(this).pUnkOuter->AddRef(); }
ULONG CAVIFILE::CS::Release() { return StateOf(this).pUnkOuter->Release(); }
