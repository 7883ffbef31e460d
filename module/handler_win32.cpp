// handler_win32.cpp: the Windows form's handler object: creation, its
// non-delegating IUnknown, and the delegating IUnknown of its three faces.
#include <new>

#include "module/cavifile_win32.h"

// Builds one COM object from four parts that share an owner: an IUnknown holding the reference
// count, and the file, stream and persist-file faces. The faces send their IUnknown calls to
// pUnkOuter, which is the outer object under aggregation and m_Unknown otherwise, so an object
// standing alone has one count whichever face is used. The HANDLERSTATE is a separate allocation
// that the object owns until its last Release.
CAVIFILE32::CAVIFILE32(IUnknown* pOuter, HANDLERSTATE* pStateRecord)
    : m_Unknown(this), m_AVIFile(this), m_AVIStream(this), m_PersistFile(this),
      pUnkOuter(pOuter != nullptr ? pOuter : &m_Unknown), pState(pStateRecord), achCurFile{} {}

// An outer object may only ask for the inner IUnknown, as COM requires of every
// object that can be aggregated.
HRESULT CreateHandlerObject32(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    // The record comes first because the constructor takes its pointer; each later failure must
    // then give it back too.
    HANDLERSTATE* pState = NewHandlerState();
    if (pState == nullptr) return E_OUTOFMEMORY;
    void* pMem = ::HeapAlloc(::GetProcessHeap(), 0, sizeof(CAVIFILE32));
    if (pMem == nullptr) {
        DeleteHandlerState(pState);
        return E_OUTOFMEMORY;
    }
    CAVIFILE32* pObject = new (pMem) CAVIFILE32(pUnkOuter, pState);
    HRESULT hr = pObject->m_Unknown.QueryInterface(riid, ppv);
    // A refused riid leaves the count at 0, so no Release will come to free the object and its
    // record.
    if (FAILED(hr)) {
        pObject->~CAVIFILE32();
        ::HeapFree(::GetProcessHeap(), 0, pMem);
        DeleteHandlerState(pState);
    }
    return hr;
}

HRESULT CAVIFILE32::CUNKNOWNIMPL::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) *ppv = static_cast<IUnknown*>(this);
    else if (IsEqualIID(riid, IID_IAVIFile)) *ppv = static_cast<IAVIFile*>(&pOwner->m_AVIFile);
    else if (IsEqualIID(riid, IID_IAVIStream)) *ppv = static_cast<IAVIStream*>(&pOwner->m_AVIStream);
    else if (IsEqualIID(riid, IID_IPersistFile)) *ppv = static_cast<IPersistFile*>(&pOwner->m_PersistFile);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CAVIFILE32::CUNKNOWNIMPL::AddRef() {
    // A reference is counted twice, here for the unload check and in ulRefs for this object's
    // life; Release undoes both.
    ++g_cRefs;
    return ReportedCount(++ulRefs);
}

ULONG CAVIFILE32::CUNKNOWNIMPL::Release() {
    --g_cRefs;
    REFCOUNT cRefs = --ulRefs;
    if (cRefs != 0) return ReportedCount(cRefs);
    // This IUnknown is a member of the object being freed, so the owner is copied to a local
    // first, and the record is deleted while pState can still be read.
    CAVIFILE32* pObject = pOwner;
    DeleteHandlerState(pObject->pState);
    pObject->~CAVIFILE32();
    ::HeapFree(::GetProcessHeap(), 0, pObject);
    return 0;
}

// The three interface faces pass their IUnknown calls to the controlling unknown.
#define TGASEQ_DELEGATE_UNKNOWN(Face)                                                               \
    HRESULT CAVIFILE32::Face::QueryInterface(REFIID riid, void** ppv) {                            \
        return pOwner->pUnkOuter->QueryInterface(riid, ppv);                                       \
    }                                                                                               \
    ULONG CAVIFILE32::Face::AddRef() { return pOwner->pUnkOuter->AddRef(); }                       \
    ULONG CAVIFILE32::Face::Release() { return pOwner->pUnkOuter->Release(); }

TGASEQ_DELEGATE_UNKNOWN(CF)
TGASEQ_DELEGATE_UNKNOWN(CS)
TGASEQ_DELEGATE_UNKNOWN(CPF)
