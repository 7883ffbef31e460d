// mmio_win32.cpp: multimedia file I/O on Windows: disk files opened by their
// wide names (unbuffered handles, sharing requests as the system's share modes)
// and the caller's memory block ("MEM " files).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/faults.h"
#include "platform/memory_file.h"
#include "platform/mmio_win32.h"
#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/win32_sys.h"

struct MMIOFILE {
    void* hFile;        // disk file, or null for a memory file
    BYTE* pchBuffer;    // memory file: the caller's block
    LONG cchBuffer;     // memory file: its size
    LONG lPos;          // memory file: the current position
};

namespace {

// MMIO_DENYWRITE lets others read (and move the name away) but not write;
// MMIO_EXCLUSIVE keeps the file to us alone. A file held the other way fails to
// open with a sharing violation.
winsys::Share ShareFor(DWORD dwOpenFlags) {
    if (dwOpenFlags & MMIO_EXCLUSIVE) return winsys::Share::None;
    if (dwOpenFlags & MMIO_DENYWRITE) return winsys::Share::Read;
    return winsys::Share::All;
}

// Creating truncates only once the open has passed the sharing check, so a file
// another process holds is never emptied.
void* OpenDiskFile(LPCSTR szFilename, DWORD dwOpenFlags) {
    char16_t achWide[cchWideNameMax];
    if (WidenNarrowName(szFilename, achWide, cchWideNameMax) < 0) return nullptr;
    winsys::Access access = (dwOpenFlags & MMIO_CREATE) ? winsys::Access::Write
                            : (dwOpenFlags & MMIO_READWRITE) ? winsys::Access::ReadWrite
                            : (dwOpenFlags & MMIO_WRITE) ? winsys::Access::Write : winsys::Access::Read;
    winsys::Disposition disposition = (dwOpenFlags & MMIO_CREATE) ? winsys::Disposition::CreateAlways
                                                                  : winsys::Disposition::OpenExisting;
    return winsys::OpenFile(achWide, access, ShareFor(dwOpenFlags), disposition, nullptr);
}

HMMIO NewFile(void* hFile, BYTE* pch, LONG cch) {
    MMIOFILE* pFile = new (std::nothrow) MMIOFILE{hFile, pch, cch, 0};
    if (pFile == nullptr && hFile != nullptr) winsys::CloseFile(hFile);
    return pFile;
}

// Moves cch bytes with repeated calls until done, end of file or error. Returns
// the bytes moved, -1 when nothing moved because of an error.
template <typename Op>
LONG TransferAll(Op op, LONG cch) {
    LONG done = 0;
    while (done < cch) {
        long n = op(done, std::uint32_t(cch - done));
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += LONG(n);
    }
    return done;
}

LONG ReadDisk(void* hFile, BYTE* pch, LONG cch) {
    return TransferAll([&](LONG off, std::uint32_t n) { return winsys::ReadFile(hFile, pch + off, n); }, cch);
}

LONG WriteDisk(void* hFile, const BYTE* pch, LONG cch) {
    return TransferAll([&](LONG off, std::uint32_t n) { return winsys::WriteFile(hFile, pch + off, n); }, cch);
}

}  // namespace

HMMIO mmioOpen(LPCSTR szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags) {
    if (lpmmioinfo != nullptr && lpmmioinfo->fccIOProc == FOURCC_MEM) {
        if (!IsMemoryFileRequest(lpmmioinfo, dwOpenFlags)) return nullptr;
        return NewFile(nullptr, lpmmioinfo->pchBuffer, lpmmioinfo->cchBuffer);
    }
    if (szFilename == nullptr || lpmmioinfo != nullptr) return nullptr;
    void* hFile = OpenDiskFile(szFilename, dwOpenFlags);
    return hFile == nullptr ? nullptr : NewFile(hFile, nullptr, 0);
}

HMMIO mmioOpenHandle(void* hFile) { return hFile == nullptr ? nullptr : NewFile(hFile, nullptr, 0); }

BOOL mmioGetSize(HMMIO hmmio, std::int64_t* pcbSize) {
    if (hmmio == nullptr || pcbSize == nullptr) return 0;
    if (hmmio->hFile == nullptr) {
        *pcbSize = hmmio->cchBuffer;
        return 1;
    }
    std::int64_t cb = winsys::FileSize(hmmio->hFile);
    if (cb < 0) return 0;
    *pcbSize = cb;
    return 1;
}

// The system's cache reads ahead on its own once a file is read from its start
// to its end, which is how every frame is read; there is nothing to ask for.
void mmioReadAhead(LPCSTR) {}

LONG mmioRead(HMMIO hmmio, void* pch, LONG cch) {
    if (hmmio == nullptr || cch < 0) return -1;
    if (TakeFault(FAULT_READ, &cch)) return -1;
    if (hmmio->hFile == nullptr) return ReadMemoryFile(hmmio->pchBuffer, hmmio->cchBuffer, &hmmio->lPos, pch, cch);
    return ReadDisk(hmmio->hFile, static_cast<BYTE*>(pch), cch);
}

LONG mmioWrite(HMMIO hmmio, const void* pch, LONG cch) {
    if (hmmio == nullptr || cch < 0 || hmmio->hFile == nullptr) return -1;
    if (TakeFault(FAULT_WRITE, &cch)) return -1;
    return WriteDisk(hmmio->hFile, static_cast<const BYTE*>(pch), cch);
}

// The pieces are written one after another; a short piece ends the request.
LONG mmioWritev(HMMIO hmmio, const MMIOSEGMENT* aSegments, LONG cSegments) {
    if (hmmio == nullptr || hmmio->hFile == nullptr || cSegments < 0 || (aSegments == nullptr && cSegments != 0))
        return -1;
    LONG cch = SumSegments(aSegments, cSegments);
    if (cch < 0 || TakeFault(FAULT_WRITE, &cch)) return -1;
    LONG cchMoved = 0;
    for (LONG i = 0; i < cSegments && cchMoved < cch; ++i) {
        LONG cchPiece = std::min(aSegments[i].cch, cch - cchMoved);
        LONG n = WriteDisk(hmmio->hFile, static_cast<const BYTE*>(aSegments[i].pch), cchPiece);
        if (n < 0) return cchMoved > 0 ? cchMoved : -1;
        cchMoved += n;
        if (n < cchPiece) break;
    }
    return cchMoved;
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
    if (hmmio == nullptr || TakeFault(FAULT_SEEK)) return -1;
    if (hmmio->hFile != nullptr) {
        std::int64_t llPos = winsys::SeekFile(hmmio->hFile, lOffset, iOrigin);
        return llPos < 0 || llPos > std::numeric_limits<LONG>::max() ? -1 : LONG(llPos);
    }
    return SeekMemoryFile(hmmio->cchBuffer, &hmmio->lPos, lOffset, iOrigin);
}

// Writes go straight to the handle, so there is no buffer to empty; the seam
// lets tests make a flush fail all the same.
UINT mmioFlush(HMMIO hmmio, UINT) {
    if (hmmio == nullptr || TakeFault(FAULT_FLUSH)) return 1;
    return 0;
}

UINT mmioClose(HMMIO hmmio, UINT) {
    if (hmmio == nullptr) return 1;
    bool ok = hmmio->hFile == nullptr || winsys::CloseFile(hmmio->hFile);
    delete hmmio;
    return ok ? 0 : 1;
}
