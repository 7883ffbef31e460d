/* tgaseq.h: what a host needs to drive the TGA-sequence handler module:
 * integer types, GUIDs, result codes, records, constants and the four
 * interface tables (IUnknown, IClassFactory, IAVIFile, IAVIStream). Usable from C and C++. */
#ifndef TGASEQ_TGASEQ_H
#define TGASEQ_TGASEQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- widths ---------------------------------------------------------- */
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint32_t FOURCC;
typedef uint16_t WORD;
typedef uint16_t UINT;
typedef int16_t BOOL;
typedef uint8_t BYTE;

/* The members add up to 4 + 2 + 2 + 8 = 16 bytes with natural alignment, so there is no padding
   even outside the packed section. */
typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

/* ---- result codes (16-bit generation values) ------------------------- */
#define TGASEQ_HR(x) ((HRESULT)(uint32_t)(x))
#define S_OK TGASEQ_HR(0x00000000u)
/* S_FALSE is nonzero yet still a success. Failures have the top bit set and come out negative once
   cast to the signed HRESULT, so hr >= 0 tests for success, while hr == S_OK asks for more. */
#define S_FALSE TGASEQ_HR(0x00000001u)
/* These values differ from the Win32 ones (E_OUTOFMEMORY is 0x8007000E there), so results must be
   compared through these macros, not with codes from another header. */
#define E_OUTOFMEMORY TGASEQ_HR(0x80000002u)
#define E_NOINTERFACE TGASEQ_HR(0x80000004u)
#define E_UNEXPECTED TGASEQ_HR(0x8000FFFFu)
#define AVIERR_NOSTREAM TGASEQ_HR(0x800FFFFFu) /* GetStream refused; no published name */
#define AVIERR_UNSUPPORTED TGASEQ_HR(0x80044065u)
#define AVIERR_BADFORMAT TGASEQ_HR(0x80044066u)
#define AVIERR_MEMORY TGASEQ_HR(0x80044067u)
#define AVIERR_BADPARAM TGASEQ_HR(0x8004406Au)
#define AVIERR_FILEREAD TGASEQ_HR(0x8004406Du)
#define AVIERR_FILEWRITE TGASEQ_HR(0x8004406Eu)
#define AVIERR_FILEOPEN TGASEQ_HR(0x8004406Fu)
#define AVIERR_READONLY TGASEQ_HR(0x80044072u)
#define AVIERR_BUFFERTOOSMALL TGASEQ_HR(0x80044074u)

/* ---- constants -------------------------------------------------------- */
#define OF_READ 0x0000
/* The access modes are the numbers 0, 1 and 2, not independent bits. OF_READ is zero and cannot be
   found with &, so mask with 3 and compare: 0x1001 & 3 gives OF_WRITE. */
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_NONE 0x0040
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000

#define streamtypeVIDEO 0x73646976u /* 'vids' */
#define AVIIF_KEYFRAME 0x00000010u
#define AVISTREAMINFO_FORMATCHANGES 0x00010000u
#define AVIFILECAPS_CANREAD 0x01u
#define AVIFILECAPS_CANWRITE 0x02u
#define AVIFILECAPS_ALLKEYFRAMES 0x10u
#define BI_RGB 0u

/* ---- identifiers ------------------------------------------------------ */
#define TGASEQ_DEFINE_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    static const GUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}
/* Each source file that includes this header gets its own static copy, so identifiers must be
   compared by content and not by address. These five differ in Data1 alone. */
TGASEQ_DEFINE_GUID(CLSID_TGASequence, 0x0002000A, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
TGASEQ_DEFINE_GUID(IID_IUnknown, 0x00000000, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
TGASEQ_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
TGASEQ_DEFINE_GUID(IID_IAVIFile, 0x00020020, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
TGASEQ_DEFINE_GUID(IID_IAVIStream, 0x00020021, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

/* ---- records (little-endian, no padding) ------------------------------ */
#pragma pack(push, 1)
typedef struct RECT16 {
    int16_t left, top, right, bottom;
} RECT16;

typedef struct AVIFILEINFO {
    DWORD dwMaxBytesPerSec;
    DWORD dwFlags;
    DWORD dwCaps;
    DWORD dwStreams;
    DWORD dwSuggestedBufferSize;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwLength;
    DWORD dwEditCount;
    char szFileType[64];
} AVIFILEINFO;

/* The first four fields fill 16 bytes and the two WORDs share the next four, so dwScale lands at
   20. rcFrame takes 8 bytes at 52; a Win32 RECT would take 16 and push dwEditCount from 60 to 68. */
typedef struct AVISTREAMINFO {
    FOURCC fccType;
    FOURCC fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT16 rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
} AVISTREAMINFO;

typedef struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    /* A negative height marks rows stored top-down, so the row count is its absolute value. Frames
       read back are bottom-up: a format set with -4 is reported as 4, with the rows turned over. */
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    /* At 8 bits, zero stands for the full palette: 256 entries of four bytes after the 40-byte
       header, which makes a format block of 1064 bytes. */
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;
#pragma pack(pop)

/* ---- interfaces ------------------------------------------------------- */
/* Each object starts with a pointer to its table; every operation takes the
 * interface pointer first. In C++ the same tables come from classes whose only
 * virtual functions are the operations, declared in table order. */
typedef int16_t (*AVISAVECALLBACK)(int16_t);

#ifdef __cplusplus
} /* extern "C" */

/* No virtual destructor is declared, since it would add entries to the table and shift the
   operations of the derived interfaces. An object therefore ends through Release, not through
   delete on an interface pointer. */
struct IUnknown {
    virtual HRESULT QueryInterface(const GUID* riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, const GUID* riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct IAVIStream;

/* Operations are found by position: those of IUnknown take slots 0 to 2, Open is 3, EndRecord 10
   and the reserved ones 11 to 15. Inserting or moving one breaks hosts already built, and the C
   table below must keep the same order. */
struct IAVIFile : IUnknown {
    virtual HRESULT Open(const char* szFile, UINT mode) = 0;
    virtual HRESULT Info(AVIFILEINFO* pfi, LONG lSize) = 0;
    virtual HRESULT GetStream(IAVIStream** ppStream, DWORD fccType, LONG lParam) = 0;
    virtual HRESULT CreateStream(IAVIStream** ppStream, AVISTREAMINFO* psi) = 0;
    virtual HRESULT Save(const char* szFile, void* lpOptions, AVISAVECALLBACK lpfnCallback) = 0;
    virtual HRESULT WriteData(DWORD ckid, void* lpData, LONG cbData) = 0;
    virtual HRESULT ReadData(DWORD ckid, void* lpData, LONG* lpcbData) = 0;
    virtual HRESULT EndRecord() = 0;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
};

struct IAVIStream : IUnknown {
    virtual HRESULT Create(LONG lParam1, LONG lParam2) = 0;
    virtual HRESULT Info(AVISTREAMINFO* psi, LONG lSize) = 0;
    /* The result is a sample position, not a result code. Both types are int32_t, so the compiler
       will not object to a test against S_OK, which would match position 0 alone. */
    virtual LONG FindSample(LONG lPos, LONG lFlags) = 0;
    /* With a null lpFormat the call stores the needed size in *lpcbFormat, so a reader calls once
       for the size and again with a buffer that large. */
    virtual HRESULT ReadFormat(LONG lPos, void* lpFormat, LONG* lpcbFormat) = 0;
    virtual HRESULT SetFormat(LONG lPos, void* lpFormat, LONG cbFormat) = 0;
    /* The byte count comes before the sample count here, while Write returns samples first. Both
       are LONG pointers, so swapped arguments compile without complaint. */
    virtual HRESULT Read(LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer, LONG* plBytes,
                         LONG* plSamples) = 0;
    /* A negative lStart appends; otherwise a successful write replaces the frame at lStart or,
       when lStart equals the length, adds one. A call takes one sample, needs a format set
       beforehand, and on failure leaves both counts untouched. */
    virtual HRESULT Write(LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer, DWORD dwFlags,
                          LONG* plSampWritten, LONG* plBytesWritten) = 0;
    virtual HRESULT Delete(LONG lStart, LONG lSamples) = 0;
    virtual HRESULT ReadData(DWORD fcc, void* lp, LONG* lpcb) = 0;
    virtual HRESULT WriteData(DWORD fcc, void* lp, LONG cb) = 0;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
};

extern "C" {
#else /* C */

typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;
typedef struct IAVIFile IAVIFile;
typedef struct IAVIStream IAVIStream;

/* The last slot has no semicolon, so the line using the macro supplies it. C has no inheritance;
   repeating these slots at the head of each table is what lets an interface pointer be used as an
   IUnknown pointer. */
#define TGASEQ_IUNKNOWN_SLOTS(T)                                                \
    HRESULT (*QueryInterface)(T * This, const GUID * riid, void** ppv);         \
    ULONG (*AddRef)(T * This);                                                  \
    ULONG (*Release)(T * This)

typedef struct IUnknownVtbl {
    TGASEQ_IUNKNOWN_SLOTS(IUnknown);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactoryVtbl {
    TGASEQ_IUNKNOWN_SLOTS(IClassFactory);
    HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* pUnkOuter, const GUID* riid, void** ppv);
    HRESULT (*LockServer)(IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

typedef struct IAVIFileVtbl {
    TGASEQ_IUNKNOWN_SLOTS(IAVIFile);
    HRESULT (*Open)(IAVIFile* This, const char* szFile, UINT mode);
    HRESULT (*Info)(IAVIFile* This, AVIFILEINFO* pfi, LONG lSize);
    HRESULT (*GetStream)(IAVIFile* This, IAVIStream** ppStream, DWORD fccType, LONG lParam);
    HRESULT (*CreateStream)(IAVIFile* This, IAVIStream** ppStream, AVISTREAMINFO* psi);
    HRESULT (*Save)(IAVIFile* This, const char* szFile, void* lpOptions, AVISAVECALLBACK lpfnCallback);
    HRESULT (*WriteData)(IAVIFile* This, DWORD ckid, void* lpData, LONG cbData);
    HRESULT (*ReadData)(IAVIFile* This, DWORD ckid, void* lpData, LONG* lpcbData);
    HRESULT (*EndRecord)(IAVIFile* This);
    HRESULT (*Reserved1)(IAVIFile* This);
    HRESULT (*Reserved2)(IAVIFile* This);
    HRESULT (*Reserved3)(IAVIFile* This);
    HRESULT (*Reserved4)(IAVIFile* This);
    HRESULT (*Reserved5)(IAVIFile* This);
} IAVIFileVtbl;
struct IAVIFile {
    const IAVIFileVtbl* lpVtbl;
};

/* Slots 0 to 17, in the order of the C++ class above. No compiler sees both forms at once, so a
   change to one has to be made by hand in the other. */
typedef struct IAVIStreamVtbl {
    TGASEQ_IUNKNOWN_SLOTS(IAVIStream);
    HRESULT (*Create)(IAVIStream* This, LONG lParam1, LONG lParam2);
    HRESULT (*Info)(IAVIStream* This, AVISTREAMINFO* psi, LONG lSize);
    LONG (*FindSample)(IAVIStream* This, LONG lPos, LONG lFlags);
    HRESULT (*ReadFormat)(IAVIStream* This, LONG lPos, void* lpFormat, LONG* lpcbFormat);
    HRESULT (*SetFormat)(IAVIStream* This, LONG lPos, void* lpFormat, LONG cbFormat);
    HRESULT (*Read)(IAVIStream* This, LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer,
                    LONG* plBytes, LONG* plSamples);
    HRESULT (*Write)(IAVIStream* This, LONG lStart, LONG lSamples, void* lpBuffer, LONG cbBuffer,
                     DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten);
    HRESULT (*Delete)(IAVIStream* This, LONG lStart, LONG lSamples);
    HRESULT (*ReadData)(IAVIStream* This, DWORD fcc, void* lp, LONG* lpcb);
    HRESULT (*WriteData)(IAVIStream* This, DWORD fcc, void* lp, LONG cb);
    HRESULT (*Reserved1)(IAVIStream* This);
    HRESULT (*Reserved2)(IAVIStream* This);
    HRESULT (*Reserved3)(IAVIStream* This);
    HRESULT (*Reserved4)(IAVIStream* This);
    HRESULT (*Reserved5)(IAVIStream* This);
} IAVIStreamVtbl;
struct IAVIStream {
    const IAVIStreamVtbl* lpVtbl;
};
#endif /* __cplusplus */

/* ---- module entry points ---------------------------------------------- */
typedef HRESULT (*PFN_DLLGETCLASSOBJECT)(const GUID* rclsid, const GUID* riid, void** ppv);
/* S_OK means the module may be unloaded and S_FALSE that it is still in use. Both are successes,
   so the result has to be compared with S_OK itself. */
typedef HRESULT (*PFN_DLLCANUNLOADNOW)(void);
typedef int16_t (*PFN_WEP)(int16_t);

/* With no slash in the name, dlopen searches the loader's path instead of the current folder. */
#define TGASEQ_MODULE_FILE "tgaseq.so"

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TGASEQ_TGASEQ_H */
