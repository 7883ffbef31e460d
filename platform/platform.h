// platform.h: the small set of system services the handler is written against:
// multimedia file I/O (disk and memory files), the existence probe, the error
// mode, the folder listing, global memory blocks, copies, string tables, a bounded
// formatter and the character-set-aware backward step. The only part of the
// module that calls the OS.
#ifndef TGASEQ_PLATFORM_PLATFORM_H
#define TGASEQ_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "tgaseq/tgaseq.h"

typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

// ---- multimedia file I/O --------------------------------------------------
constexpr DWORD MMIO_READ = 0x0000;
constexpr DWORD MMIO_WRITE = 0x0001;
constexpr DWORD MMIO_READWRITE = 0x0002;
constexpr DWORD MMIO_EXCLUSIVE = 0x0010;  // advisory exclusive lock (flock LOCK_EX)
constexpr DWORD MMIO_DENYWRITE = 0x0020;  // advisory shared lock (flock LOCK_SH)
constexpr DWORD MMIO_CREATE = 0x1000;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// The fields of the I/O record that callers fill; everything else is zero.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;  // FOURCC_MEM: a memory file over pchBuffer
    LONG cchBuffer;    // bytes in pchBuffer
    BYTE* pchBuffer;   // the caller's block; it stays the caller's
    DWORD adwInfo[3];  // adwInfo[0]: growth increment; 0 means the file cannot grow
};

struct MMIOFILE;
typedef MMIOFILE* HMMIO;

HMMIO mmioOpen(LPCSTR szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags);
LONG mmioRead(HMMIO hmmio, void* pch, LONG cch);
LONG mmioWrite(HMMIO hmmio, const void* pch, LONG cch);
LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);

// One piece of a gathered write: the cch bytes at pch go next.
struct MMIOSEGMENT {
    const void* pch;
    LONG cch;
};

// Writes the cSegments pieces in turn at the file's position, as one request
// (one system call for many pieces where the OS allows it). Returns the bytes
// written in all, -1 when nothing was written because of an error or the
// pieces are not valid (a negative count, or more than a LONG in all); only a
// result equal to the sum of the counts is success.
LONG mmioWritev(HMMIO hmmio, const MMIOSEGMENT* aSegments, LONG cSegments);
UINT mmioFlush(HMMIO hmmio, UINT uFlags);
UINT mmioClose(HMMIO hmmio, UINT uFlags);
// The file's whole size in bytes, however large; false when it cannot be had.
BOOL mmioGetSize(HMMIO hmmio, std::int64_t* pcbSize);

// ---- file services ----------------------------------------------------------
typedef int HFILE;
constexpr HFILE HFILE_ERROR = -1;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;  // errno of the failed probe, 0 on success
    char szPathName[260];
};

// OF_EXIST: reports whether szFileName names a regular file this process can
// open for reading; no file stays open. Other requests are refused.
HFILE OpenFile(LPCSTR szFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle);

// ---- folder listing ----------------------------------------------------------
// Receives the bytes of one listed name between the prefix and the suffix
// (cchMiddle of them, not terminated). Returns false to end the listing.
typedef bool (*LISTMATCHPROC)(LPVOID lpContext, LPCSTR pchMiddle, int cchMiddle);

// Lists the folder of szPathPrefix (the path up to its last '/') in one pass and
// reports every regular file there, a link leading to one included, whose name
// begins with the rest of szPathPrefix and ends with szSuffix, compared byte for
// byte. Readability is not checked. Returns 0 when the folder was listed to its
// end or the callback ended it, an error number otherwise; names reported before
// an error stand, and names the listing lacks are for the caller to ask about.
UINT ListMatchingFiles(LPCSTR szPathPrefix, LPCSTR szSuffix, LISTMATCHPROC pfnMatch, LPVOID lpContext);

// The error mode of the calling thread: set it, get the previous mode back.
UINT SetErrorMode(UINT uMode);
UINT GetErrorMode();

// ---- global memory ------------------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;

struct GLOBALBLOCK;
typedef GLOBALBLOCK* HGLOBAL;

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags);  // keeps contents
void* GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);  // null on success
HGLOBAL GlobalHandle(const void* pMem);
// Unlocks and frees the block whose locked address is lpBlock; null is no block.
void GlobalFreePtr(const void* lpBlock);
DWORD GlobalSize(HGLOBAL hMem);

// Fixed blocks from the ordinary heap, for the factory and the handler objects.
void* LocalAlloc(std::size_t cb);
void LocalFree(void* p);

void hmemcpy(void* dst, const void* src, std::size_t cb);

// ---- strings ------------------------------------------------------------------
struct STRINGTABLEENTRY {
    UINT uID;
    LPCSTR szText;
};

// A module's instance: what its resources are found through.
struct MODULEINSTANCE {
    const STRINGTABLEENTRY* pStrings;
    std::size_t cStrings;
};
typedef const MODULEINSTANCE* HINSTANCE;

// Copies string uID into lpBuffer (at most cchBufferMax - 1 bytes and the
// terminator); returns the bytes copied, 0 when there is no such string.
int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// printf-style formatting into at most cchOut bytes, terminator included; a
// result that does not fit is cut at a character boundary. Returns its length.
int wsprintf(LPSTR lpOut, int cchOut, LPCSTR lpFmt, ...) __attribute__((format(printf, 3, 4)));

// One character back from lpszCurrent (UTF-8), never before lpszStart and never
// into the middle of a character.
LPCSTR AnsiPrev(LPCSTR lpszStart, LPCSTR lpszCurrent);

// ---- replacing files ------------------------------------------------------------
// A file is replaced whole: the new contents go into a new file in the folder of
// the file (the folder of its final target when the name is a symbolic link),
// which then takes the name in one step, so a reader, or a writer killed at any
// moment, leaves the old file or the new one whole. The new file keeps the old
// one's permission bits and, where the process may set them, its owner and
// group; a file that did not exist gets 0666 less the file-creation mask.
struct MMIOREPLACE;
typedef MMIOREPLACE* HREPLACE;

constexpr UINT MMIOERR_CANNOTOPEN = 1;   // the new file could not take the name
constexpr UINT MMIOERR_CANNOTWRITE = 2;  // its contents could not be completed

// Begins replacing (or creating) szFilename; *phmmio receives the file to write
// the new contents into, which stays the replacement's. Returns null, with
// nothing changed, when an existing file may not be written by this process,
// is not a regular file, is locked by anyone (any advisory flock lock; the
// replacement holds an exclusive one until it ends), or when no new file can be
// made. When the folder refuses new files, or refuses the new file the name (a
// sticky folder and a file of another user), but the file itself may be
// written, the file is written in place instead.
HREPLACE mmioBeginReplace(LPCSTR szFilename, HMMIO* phmmio);

// Ends a replacement and closes its file. With fCommit the new contents take the
// name (returns 0, or an MMIOERR_ code with the old file left as it was);
// without it they are discarded (returns 0). Either way no new file is left
// behind under another name. Nothing is forced to disk.
UINT mmioEndReplace(HREPLACE hReplace, BOOL fCommit);

// Removes, from the folder of szFilename, the temporary files of replacements
// whose writers died before they ended (files under this layer's temporary
// names that no writer holds). Costs one listing of the folder.
void mmioReclaimTempFiles(LPCSTR szFilename);

#endif  // TGASEQ_PLATFORM_PLATFORM_H
