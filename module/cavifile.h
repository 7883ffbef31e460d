// cavifile.h: the class factory and the handler object with its three faces.
// Every operation carries the symbol name it is exported under (see tgaseq.def:
// "CAVIFILE::CF::OPEN" is the alias of CAVIFILE__CF__OPEN).
#ifndef TGASEQ_MODULE_CAVIFILE_H
#define TGASEQ_MODULE_CAVIFILE_H

#include <atomic>
#include <cstring>

#include "module/counts.h"
#include "module/handler_state.h"

// The assembler label replaces the mangled C++ name with the given text as it stands, and default
// visibility keeps the symbol exported even when the build hides others. Each name must be unique
// in the module, or the definitions clash.
#define TGASEQ_SYMBOL(name) __asm__(#name) __attribute__((visibility("default")))

// The module's instance, recorded at load; its string table holds ids 100, 101.
extern HINSTANCE g_hInstance;

// The operations are private because hosts reach them through an IClassFactory pointer, where the
// access of the base applies. Outside the class, only the befriended CreateClassFactory may call
// them on the class itself.
class CAVIFILECF final : public IClassFactory {
public:
    explicit CAVIFILECF(const GUID& rclsid);

private:
    HRESULT QueryInterface(const GUID* riid, void** ppv) override TGASEQ_SYMBOL(CAVIFILECF__QUERYINTERFACE);
    ULONG AddRef() override TGASEQ_SYMBOL(CAVIFILECF__ADDREF);
    ULONG Release() override TGASEQ_SYMBOL(CAVIFILECF__RELEASE);
    HRESULT CreateInstance(IUnknown* pUnkOuter, const GUID* riid, void** ppv) override
        TGASEQ_SYMBOL(CAVIFILECF__CREATEINSTANCE);
    HRESULT LockServer(BOOL fLock) override TGASEQ_SYMBOL(CAVIFILECF__LOCKSERVER);

    std::atomic<REFCOUNT> ulRefs;  // a host may share one factory between threads
    GUID clsid;

    friend HRESULT CreateClassFactory(const GUID* rclsid, const GUID* riid, void** ppv);
};

// Declared again at file scope, since a friend declaration alone does not make the name visible to
// callers.
HRESULT CreateClassFactory(const GUID* rclsid, const GUID* riid, void** ppv);

// One handler object offers its interfaces as member objects, each pointing back to it and so to
// the one m_State. Inheriting from both IAVIFile and IAVIStream would not do: ReadData, WriteData
// and the reserved operations have the same signatures in both, so one override would fill both
// tables.
class CAVIFILE final {
public:
    class CUNKNOWNIMPL final : public IUnknown {
    public:
        // The count starts at zero, so a new object belongs to nobody until the first AddRef.
        explicit CUNKNOWNIMPL(CAVIFILE* pObject) : pOwner(pObject), ulRefs(0) {}
        HRESULT QueryInterface(const GUID* riid, void** ppv) override
            TGASEQ_SYMBOL(CAVIFILE__CUNKNOWNIMPL__QUERYINTERFACE);
        ULONG AddRef() override TGASEQ_SYMBOL(CAVIFILE__CUNKNOWNIMPL__ADDREF);
        ULONG Release() override TGASEQ_SYMBOL(CAVIFILE__CUNKNOWNIMPL__RELEASE);

        // A plain back pointer that owns nothing. It stays valid because the face is a member of
        // the object it points at, and the atomic count below makes that object uncopyable, so no
        // copy can carry a pointer to another owner.
        CAVIFILE* pOwner;
        std::atomic<REFCOUNT> ulRefs;
    };

    class CF final : public IAVIFile {
    public:
        explicit CF(CAVIFILE* pObject) : pOwner(pObject) {}

    private:
        HRESULT QueryInterface(const GUID* riid, void** ppv) override TGASEQ_SYMBOL(CAVIFILE__CF__QUERYINTERFACE);
        ULONG AddRef() override TGASEQ_SYMBOL(CAVIFILE__CF__ADDREF);
        ULONG Release() override TGASEQ_SYMBOL(CAVIFILE__CF__RELEASE);
        HRESULT Open(const char* szFile, UINT mode) override TGASEQ_SYMBOL(CAVIFILE__CF__OPEN);
        HRESULT Info(AVIFILEINFO* pfi, LONG lSize) override TGASEQ_SYMBOL(CAVIFILE__CF__INFO);
        HRESULT GetStream(IAVIStream** ppStream, DWORD fccType, LONG lParam) override
            TGASEQ_SYMBOL(CAVIFILE__CF__GETSTREAM);
        // The exported name is shortened to CAVIFILE__CF__CS, while the other operations of this
        // class spell out the method.
        HRESULT CreateStream(IAVIStream** ppStream, AVISTREAMINFO* psi) override TGASEQ_SYMBOL(CAVIFILE__CF__CS);
        HRESULT Save(const char* szFile, void* lpOptions, AVISAVECALLBACK lpfnCallback) override
            TGASEQ_SYMBOL(CAVIFILE__CF__SAVE);
        HRESULT WriteData(DWORD ckid, void* lpData, LONG cbData) override TGASEQ_SYMBOL(CAVIFILE__CF__WRITEDATA);
        HRESULT ReadData(DWORD ckid, void* lpData, LONG* lpcbData) override TGASEQ_SYMBOL(CAVIFILE__CF__READDATA);
        HRESULT EndRecord() override TGASEQ_SYMBOL(CAVIFILE__CF__ENDRECORD);
        HRESULT Reserved1() override TGASEQ_SYMBOL(CAVIFILE__CF__RESERVED1);
        HRESULT Reserved2() override TGASEQ_SYMBOL(CAVIFILE__CF__RESERVED2);
        HRESULT Reserved3() override TGASEQ_SYMBOL(CAVIFILE__CF__RESERVED3);
        HRESULT Reserved4() override TGASEQ_SYMBOL(CAVIFILE__CF__RESERVED4);
        HRESULT Reserved5() override TGASEQ_SYMBOL(CAVIFILE__CF__RESERVED5);

    public:
        CAVIFILE* pOwner;
    };

    // This face has an address of its own, different from the file face. By the COM rule, two
    // pointers are matched as one object by comparing what each returns for IID_IUnknown.
    class CS final : public IAVIStream {
    public:
        explicit CS(CAVIFILE* pObject) : pOwner(pObject) {}

    private:
        HRESULT QueryInterface(const GUID* riid, void** ppv) override TGASEQ_SYMBOL(CAVIFILE__CS__QUERYINTERFACE);
        ULONG AddRef() override TGASEQ_SYMBOL(CAVIFILE__CS__ADDREF);
        ULONG Release() override TGASEQ_SYMBOL(CAVIFILE__CS__RELEASE);
        HRESULT Create(LONG lParam1, LONG lParam2) override TGASEQ_SYMBOL(CAVIFILE__CS__CREATE);
        HRESULT Info(AVISTREAMINFO* psi, LONG lSize) override TGASEQ_SYMBOL(CAVIFILE__CS__INFO);
        LONG FindSample(LONG lPos, LONG lFlags) override TGASEQ_SYMBOL(CAVIFILE__CS__FINDSAMPLE);
        HRESULT ReadFormat(LONG lPos, void* lpFormat, LONG* lpcbFormat) override
            TGASEQ_SYMBOL(CAVIFILE__CS__READFORMAT);
        HRESULT SetFormat(LONG lPos, void* lpFormat, LONG cbFormat) override TGASEQ_SYMBOL(CAVIFILE__CS__SETFORMAT);
        HRESULT Read(LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer, LONG* plBytes, LONG* plSamples) override
            TGASEQ_SYMBOL(CAVIFILE__CS__READ);
        HRESULT Write(LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer, DWORD dwFlags, LONG* plSampWritten,
                      LONG* plBytesWritten) override TGASEQ_SYMBOL(CAVIFILE__CS__WRITE);
        HRESULT Delete(LONG lStart, LONG lSamples) override TGASEQ_SYMBOL(CAVIFILE__CS__DELETE);
        HRESULT ReadData(DWORD fcc, void* lp, LONG* lpcb) override TGASEQ_SYMBOL(CAVIFILE__CS__READDATA);
        HRESULT WriteData(DWORD fcc, void* lp, LONG cb) override TGASEQ_SYMBOL(CAVIFILE__CS__WRITEDATA);
        HRESULT Reserved1() override TGASEQ_SYMBOL(CAVIFILE__CS__RESERVED1);
        HRESULT Reserved2() override TGASEQ_SYMBOL(CAVIFILE__CS__RESERVED2);
        HRESULT Reserved3() override TGASEQ_SYMBOL(CAVIFILE__CS__RESERVED3);
        HRESULT Reserved4() override TGASEQ_SYMBOL(CAVIFILE__CS__RESERVED4);
        HRESULT Reserved5() override TGASEQ_SYMBOL(CAVIFILE__CS__RESERVED5);

    public:
        CAVIFILE* pOwner;
    };

    explicit CAVIFILE(IUnknown* pUnkOuter);

    // Members are constructed in this order, so the faces exist before m_State does; their
    // constructors store the owner pointer and must not touch the state.
    CUNKNOWNIMPL m_Unknown;
    CF m_AVIFile;
    CS m_AVIStream;
    HANDLERSTATE m_State;  // the handler state record, after the three faces
};

// Makes a handler object and hands out the interface riid of it.
HRESULT CreateHandlerObject(IUnknown* pUnkOuter, const GUID* riid, void** ppv);

// The handler object a face belongs to.
template <typename Face>
inline HANDLERSTATE& StateOf(Face* pFace) {
    // Any type with a suitable pOwner will do, CUNKNOWNIMPL included. There is no null test, so
    // pFace has to be a live face.
    return pFace->pOwner->m_State;
}

// Comparing raw bytes is valid because GUID has no padding. Both arguments are references, so a
// pointer that may be null must be checked before it is dereferenced for this call.
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

#endif  // TGASEQ_MODULE_CAVIFILE_H
