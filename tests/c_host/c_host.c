/* c_host.c: a host written in plain C. It loads the module with dlopen, resolves
 * every export by name, checks that each method name is the very function in
 * its table slot, and walks the factory and handler-object life cycle. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "tgaseq/tgaseq.h"

/* Runs a fixed row of tests against a shared module whose path comes from the command line, and
   reports through the exit status. main fills g_module and the two entry-point pointers first; the
   tests reach the module through them and through the tables of the objects they are handed. A
   failed check adds to g_failures and the run carries on, so one run can report several failures.
   Each test must release what it made and balance its locks, because later tests and main's last
   check expect the module to answer S_OK when asked whether it can unload. */
static int g_failures = 0;

/* The do/while (0) shell makes the macro one statement that takes a semicolon, even in an unbraced
   if/else. cond is evaluated exactly once, so calls that change counts, such as Release, can stand
   inside it. */
#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) {                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                                 \
        }                                                                 \
    } while (0)

/* expr runs once and its result is kept in hr_, so it may create or release objects. want is
   evaluated again when the message is printed, so pass a constant. An expr that used a caller's
   variable named hr_ would pick up the macro's own instead. */
#define CHECK_HR(expr, want)                                                              \
    do {                                                                                  \
        HRESULT hr_ = (expr);                                                             \
        if (hr_ != (want)) {                                                              \
            fprintf(stderr, "%s:%d: %s returned 0x%08X, wanted 0x%08X\n", __FILE__, __LINE__, #expr, \
                    (unsigned)hr_, (unsigned)(want));                                     \
            ++g_failures;                                                                 \
        }                                                                                 \
    } while (0)

/* Set by main before the first Resolve and closed at the end of main; addresses taken from it are
   dead after that. */
static void* g_module;

/* A missing name is printed, counted and returned as NULL, so a caller that means to call the
   result has to test it first. */
static void* Resolve(const char* name) {
    void* p = dlsym(g_module, name);
    if (p == NULL) {
        fprintf(stderr, "export missing: %s\n", name);
        ++g_failures;
    }
    return p;
}

/* ---- the exported names, by table ------------------------------------- */
static const char* const kFactoryNames[] = {
    "CAVIFILECF::QUERYINTERFACE", "CAVIFILECF::ADDREF", "CAVIFILECF::RELEASE",
    "CAVIFILECF::CREATEINSTANCE", "CAVIFILECF::LOCKSERVER",
};
/* A name's position in these lists is its slot number, so entries cannot be sorted or regrouped.
   Each list opens with the three IUnknown slots; this one has nothing after them. */
static const char* const kUnknownNames[] = {
    "CAVIFILE::CUNKNOWNIMPL::QUERYINTERFACE", "CAVIFILE::CUNKNOWNIMPL::ADDREF",
    "CAVIFILE::CUNKNOWNIMPL::RELEASE",
};
/* WRITEDATA comes before READDATA here, at slots 8 and 9, while the stream list has them the other
   way round at slots 12 and 11. */
static const char* const kFileNames[] = {
    "CAVIFILE::CF::QUERYINTERFACE", "CAVIFILE::CF::ADDREF", "CAVIFILE::CF::RELEASE",
    "CAVIFILE::CF::OPEN", "CAVIFILE::CF::INFO", "CAVIFILE::CF::GETSTREAM", "CAVIFILE::CF::CS",
    "CAVIFILE::CF::SAVE", "CAVIFILE::CF::WRITEDATA", "CAVIFILE::CF::READDATA",
    "CAVIFILE::CF::ENDRECORD", "CAVIFILE::CF::RESERVED1", "CAVIFILE::CF::RESERVED2",
    "CAVIFILE::CF::RESERVED3", "CAVIFILE::CF::RESERVED4", "CAVIFILE::CF::RESERVED5",
};
static const char* const kStreamNames[] = {
    "CAVIFILE::CS::QUERYINTERFACE", "CAVIFILE::CS::ADDREF", "CAVIFILE::CS::RELEASE",
    "CAVIFILE::CS::CREATE", "CAVIFILE::CS::INFO", "CAVIFILE::CS::FINDSAMPLE",
    "CAVIFILE::CS::READFORMAT", "CAVIFILE::CS::SETFORMAT", "CAVIFILE::CS::READ",
    "CAVIFILE::CS::WRITE", "CAVIFILE::CS::DELETE", "CAVIFILE::CS::READDATA",
    "CAVIFILE::CS::WRITEDATA", "CAVIFILE::CS::RESERVED1", "CAVIFILE::CS::RESERVED2",
    "CAVIFILE::CS::RESERVED3", "CAVIFILE::CS::RESERVED4", "CAVIFILE::CS::RESERVED5",
};

/* Works on true arrays only. Inside CheckTable names is a pointer, which is why the count is
   passed in as an argument. */
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* Each slot of an object's table must be the export of that name. */
static void CheckTable(const void* pObject, const char* const* names, size_t count) {
    /* An interface pointer addresses an object whose first member points to its function table.
       One dereference therefore gives the table for any interface type, read here as an array of
       plain addresses to match what dlsym returns. */
    void* const* table = *(void* const* const*)pObject;
    for (size_t i = 0; i < count; ++i) {
        void* exported = Resolve(names[i]);
        void* slot = table[i];
        /* A missing export arrives here as NULL and differs from a filled slot, so it is counted
           twice: once in Resolve and once here. */
        if (exported != slot) {
            fprintf(stderr, "slot %zu is %p, export %s is %p\n", i, slot, names[i], exported);
            ++g_failures;
        }
    }
}

/* ---- an outer unknown that counts what reaches it ---------------------- */
typedef struct OUTER {
    /* Must stay the first member: the callbacks receive the address of unk and cast it straight
       back to OUTER. */
    IUnknown unk;
    /* Separate tallies that only go up. None of them is a live reference count, and nothing is
       freed through them. */
    ULONG cAddRef, cRelease, cQuery;
} OUTER;

/* Accepts any interface id and hands back the outer object itself, so a caller can tell from the
   pointer that the query arrived here. It does not touch cAddRef, which keeps the tallies of the
   three calls independent. */
static HRESULT OuterQueryInterface(IUnknown* This, const GUID* riid, void** ppv) {
    (void)riid;
    ((OUTER*)This)->cQuery++;
    *ppv = This;
    return S_OK;
}
static ULONG OuterAddRef(IUnknown* This) { return ++((OUTER*)This)->cAddRef; }
/* Counts upward like OuterAddRef, so the value returned is the number of Release calls so far, not
   the references left. */
static ULONG OuterRelease(IUnknown* This) { return ++((OUTER*)This)->cRelease; }
static const IUnknownVtbl kOuterVtbl = {OuterQueryInterface, OuterAddRef, OuterRelease};

/* Both pointers are set in main, which stops if either is missing, so the tests call them without
   a check. */
static PFN_DLLGETCLASSOBJECT pfnGetClassObject;
static PFN_DLLCANUNLOADNOW pfnCanUnloadNow;

/* The caller owns the one reference handed back and gives it up with a Release that should return
   0. */
static IClassFactory* GetFactory(const GUID* clsid) {
    IClassFactory* pFactory = NULL;
    CHECK_HR(pfnGetClassObject(clsid, &IID_IClassFactory, (void**)&pFactory), S_OK);
    return pFactory;
}

static void TestEntryPoints(void) {
    PFN_WEP pfnWep = (PFN_WEP)Resolve("WEP");
    /* The null test comes first, so a missing WEP is recorded as a failure instead of being
       called. */
    CHECK(pfnWep != NULL && pfnWep(0) == 1);
    CHECK_HR(pfnCanUnloadNow(), S_OK);

    /* A factory for any class; only CreateInstance notices a foreign one. */
    static const GUID kOther = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    IClassFactory* pForeign = GetFactory(&kOther);
    /* A marker that is neither NULL nor a real object: the check after the refused call fails if
       the callee stored anything, even NULL, in the output. */
    void* pv = (void*)0x1;
    CHECK_HR(pForeign->lpVtbl->CreateInstance(pForeign, NULL, &IID_IUnknown, &pv), E_UNEXPECTED);
    CHECK(pv == (void*)0x1);
    CHECK(pForeign->lpVtbl->Release(pForeign) == 0);

    pv = (void*)0x1;
    CHECK_HR(pfnGetClassObject(&CLSID_TGASequence, &IID_IAVIFile, &pv), E_NOINTERFACE);
    CHECK(pv == (void*)0x1);

    IUnknown* pUnkFactory = NULL;
    CHECK_HR(pfnGetClassObject(&CLSID_TGASequence, &IID_IUnknown, (void**)&pUnkFactory), S_OK);
    CheckTable(pUnkFactory, kFactoryNames, COUNT(kFactoryNames));
    /* The successful query left the count at 1, so this AddRef makes 2 and the two releases below
       give 1 and 0. */
    CHECK(pUnkFactory->lpVtbl->AddRef(pUnkFactory) == 2);
    CHECK_HR(pfnCanUnloadNow(), S_OK); /* a held factory does not keep the module */
    CHECK(pUnkFactory->lpVtbl->Release(pUnkFactory) == 1);
    CHECK(pUnkFactory->lpVtbl->Release(pUnkFactory) == 0);
}

static void TestServerLocks(void) {
    IClassFactory* pFactory = GetFactory(&CLSID_TGASequence);
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 1), S_OK);
    /* Any non-zero argument takes one lock, not that many. The count goes 1, 2, then 1 after the
       first unlock and 0 after the second; if 2 took two locks, one would remain and the second
       S_OK check below would fail. */
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 2), S_OK);
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 0), S_OK);
    CHECK_HR(pfnCanUnloadNow(), S_FALSE);
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 0), S_OK);
    CHECK_HR(pfnCanUnloadNow(), S_OK);
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 0), S_OK); /* no lock held: stays 0 */
    CHECK_HR(pfnCanUnloadNow(), S_OK);
    /* Shows that the surplus unlock left no debt: from -1 this lock would only bring the count
       back to 0, and the module would answer S_OK. */
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 1), S_OK);
    CHECK_HR(pfnCanUnloadNow(), S_FALSE);
    CHECK_HR(pFactory->lpVtbl->LockServer(pFactory, 0), S_OK);
    CHECK(pFactory->lpVtbl->Release(pFactory) == 0);
}

static void TestObjectRouting(void) {
    IClassFactory* pFactory = GetFactory(&CLSID_TGASequence);
    void* pv = (void*)0x1;
    CHECK_HR(pFactory->lpVtbl->CreateInstance(pFactory, NULL, &IID_IClassFactory, &pv), E_NOINTERFACE);
    CHECK(pv == (void*)0x1);
    /* The refused creation must leave no live object behind, or the module would still count as in
       use. */
    CHECK_HR(pfnCanUnloadNow(), S_OK);

    IUnknown* pUnk = NULL;
    CHECK_HR(pFactory->lpVtbl->CreateInstance(pFactory, NULL, &IID_IUnknown, (void**)&pUnk), S_OK);
    CHECK_HR(pfnCanUnloadNow(), S_FALSE);
    CheckTable(pUnk, kUnknownNames, COUNT(kUnknownNames));

    IAVIFile* pFile = NULL;
    IAVIStream* pStream = NULL;
    CHECK_HR(pUnk->lpVtbl->QueryInterface(pUnk, &IID_IAVIFile, (void**)&pFile), S_OK);
    CHECK_HR(pUnk->lpVtbl->QueryInterface(pUnk, &IID_IAVIStream, (void**)&pStream), S_OK);
    CheckTable(pFile, kFileNames, COUNT(kFileNames));
    CheckTable(pStream, kStreamNames, COUNT(kStreamNames));

    /* Every face answers IID_IUnknown with the object's own address. */
    IUnknown* pFromFile = NULL;
    IUnknown* pFromStream = NULL;
    CHECK_HR(pFile->lpVtbl->QueryInterface(pFile, &IID_IUnknown, (void**)&pFromFile), S_OK);
    CHECK_HR(pStream->lpVtbl->QueryInterface(pStream, &IID_IUnknown, (void**)&pFromStream), S_OK);
    /* COM identity rule: two interface pointers belong to one object exactly when their
       IID_IUnknown answers are equal. */
    CHECK(pFromFile == pUnk && pFromStream == pUnk);
    IAVIFile* pFileAgain = NULL;
    CHECK_HR(pStream->lpVtbl->QueryInterface(pStream, &IID_IAVIFile, (void**)&pFileAgain), S_OK);
    CHECK(pFileAgain == pFile);
    /* refs: 1 + file + stream + two unknowns + file again = 6 */
    CHECK(pUnk->lpVtbl->AddRef(pUnk) == 7);

    pv = (void*)0x1;
    CHECK_HR(pFile->lpVtbl->QueryInterface(pFile, &IID_IClassFactory, &pv), E_NOINTERFACE);
    CHECK(pv == (void*)0x1);
    /* 7 less this release is 6, which also proves that the refused query above took no reference. */
    CHECK(pUnk->lpVtbl->Release(pUnk) == 6);

    /* A second object: the module stays in use until both are gone. */
    IUnknown* pSecond = NULL;
    CHECK_HR(pFactory->lpVtbl->CreateInstance(pFactory, NULL, &IID_IUnknown, (void**)&pSecond), S_OK);
    CHECK(pFactory->lpVtbl->Release(pFactory) == 0);
    CHECK(pSecond->lpVtbl->Release(pSecond) == 0);
    CHECK_HR(pfnCanUnloadNow(), S_FALSE);

    /* All faces share one count, so releases through different pointers step it down together from
       6 to 0. Their order is free, but each pointer gives back just the reference it was handed. */
    CHECK(pFileAgain->lpVtbl->Release(pFileAgain) == 5);
    CHECK(pFromStream->lpVtbl->Release(pFromStream) == 4);
    CHECK(pFromFile->lpVtbl->Release(pFromFile) == 3);
    CHECK(pStream->lpVtbl->Release(pStream) == 2);
    CHECK(pFile->lpVtbl->Release(pFile) == 1);
    CHECK_HR(pfnCanUnloadNow(), S_FALSE);
    CHECK(pUnk->lpVtbl->Release(pUnk) == 0);
    CHECK_HR(pfnCanUnloadNow(), S_OK);
}

static void TestOuterUnknown(void) {
    /* Lives on the stack with zeroed tallies, so it must outlast the inner object, which is gone
       before this function returns. */
    OUTER outer = {{&kOuterVtbl}, 0, 0, 0};
    IClassFactory* pFactory = GetFactory(&CLSID_TGASequence);
    IUnknown* pInner = NULL;
    /* With an outer unknown the creation asks for IID_IUnknown, as COM aggregation requires.
       pInner is the object's own unknown, with a count apart from the outer's. */
    CHECK_HR(pFactory->lpVtbl->CreateInstance(pFactory, &outer.unk, &IID_IUnknown, (void**)&pInner), S_OK);
    CHECK(pFactory->lpVtbl->Release(pFactory) == 0);

    IAVIFile* pFile = NULL;
    CHECK_HR(pInner->lpVtbl->QueryInterface(pInner, &IID_IAVIFile, (void**)&pFile), S_OK);
    CHECK(pInner->lpVtbl->AddRef(pInner) == 3); /* inner count: create + query + this */

    /* Face calls reach the outer unknown; the inner count does not move. */
    pFile->lpVtbl->AddRef(pFile);
    pFile->lpVtbl->Release(pFile);
    void* pv = NULL;
    CHECK_HR(pFile->lpVtbl->QueryInterface(pFile, &IID_IAVIStream, &pv), S_OK);
    /* The outer unknown answered the query, so pv is its own address and no stream pointer. */
    CHECK(pv == &outer.unk);
    /* The tallies run from the start of the test, so these ones also show that creation and the
       query through pInner never called the outer unknown. */
    CHECK(outer.cAddRef == 1 && outer.cRelease == 1 && outer.cQuery == 1);
    /* The reference behind pFile was counted on the inner object, so it is given back through
       pInner; pFile's Release would only reach the outer. Hence three releases here: 2, 1, 0. */
    CHECK(pInner->lpVtbl->Release(pInner) == 2);
    CHECK(pInner->lpVtbl->Release(pInner) == 1);
    CHECK_HR(pfnCanUnloadNow(), S_FALSE);
    CHECK(pInner->lpVtbl->Release(pInner) == 0);
    CHECK_HR(pfnCanUnloadNow(), S_OK);
}

static void TestUnopenedObject(void) {
    IClassFactory* pFactory = GetFactory(&CLSID_TGASequence);
    IAVIStream* pStream = NULL;
    /* Created directly as a stream, so the stream pointer holds the only reference and its Release
       ends the object. */
    CHECK_HR(pFactory->lpVtbl->CreateInstance(pFactory, NULL, &IID_IAVIStream, (void**)&pStream), S_OK);
    CHECK(pFactory->lpVtbl->Release(pFactory) == 0);
    AVISTREAMINFO si;
    /* The fill makes the zeros checked below come from Info, not from memory that happened to be
       clear. */
    memset(&si, 0xAB, sizeof si);
    CHECK_HR(pStream->lpVtbl->Info(pStream, &si, (LONG)sizeof si), S_OK);
    CHECK(si.dwLength == 0 && si.fccType == 0); /* the record starts cleared */
    CHECK(pStream->lpVtbl->FindSample(pStream, 0, 0) == -1);
    CHECK(pStream->lpVtbl->Release(pStream) == 0);
    CHECK_HR(pfnCanUnloadNow(), S_OK);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s path/to/tgaseq.so\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
       RTLD_LOCAL keeps the module's names out of the global scope, so they are found through this
       handle. */
    g_module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (g_module == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    pfnGetClassObject = (PFN_DLLGETCLASSOBJECT)Resolve("DLLGETCLASSOBJECT");
    pfnCanUnloadNow = (PFN_DLLCANUNLOADNOW)Resolve("DLLCANUNLOADNOW");
    if (pfnGetClassObject == NULL || pfnCanUnloadNow == NULL) return 1;

    TestEntryPoints();
    TestServerLocks();
    TestObjectRouting();
    TestOuterUnknown();
    TestUnopenedObject();

    /* Asked once more before dlclose, when all tests have given back their objects and locks. */
    CHECK_HR(pfnCanUnloadNow(), S_OK);
    CHECK(dlclose(g_module) == 0);
    if (g_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    printf("c_host: all checks passed\n");
    return 0;
}
