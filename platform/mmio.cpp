// mmio.cpp: multimedia file I/O over POSIX descriptors (unbuffered) and over a
// caller's memory block ("MEM " files). Sharing requests become advisory locks.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/memory_file.h"
#include "platform/mmio_posix.h"
#include "platform/platform.h"

struct MMIOFILE {
    int fd;             // disk file, or -1 for a memory file
    BYTE* pchBuffer;    // memory file: the caller's block
    LONG cchBuffer;     // memory file: its size
    LONG lPos;          // memory file: the current position
};

namespace {

// MMIO_DENYWRITE asks others not to write while we read, MMIO_EXCLUSIVE asks for
// the file alone. Both map to non-blocking advisory flock locks: a file locked the
// other way by a cooperating process fails to open, like a sharing violation.
int LockOperationFor(DWORD dwOpenFlags) {
    if (dwOpenFlags & MMIO_EXCLUSIVE) return LOCK_EX | LOCK_NB;
    if (dwOpenFlags & MMIO_DENYWRITE) return LOCK_SH | LOCK_NB;
    return 0;
}

// Opening never blocks: O_NONBLOCK keeps a FIFO or device from stalling the
// open, and anything but a regular file is refused before it is read or written.
int OpenDiskFile(LPCSTR szFilename, DWORD dwOpenFlags) {
    int oflags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (dwOpenFlags & MMIO_CREATE) oflags |= O_CREAT | O_WRONLY;
    else if (dwOpenFlags & MMIO_READWRITE) oflags |= O_RDWR;
    else if (dwOpenFlags & MMIO_WRITE) oflags |= O_WRONLY;
    else oflags |= O_RDONLY;
    int fd;
    do fd = ::open(szFilename, oflags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    int lockop = LockOperationFor(dwOpenFlags);
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (lockop == 0 || ::flock(fd, lockop) == 0);
    // Truncate only once the lock is ours, so a locked file is never emptied.
    if (ok && (dwOpenFlags & MMIO_CREATE)) ok = ::ftruncate(fd, 0) == 0;
    if (ok) ok = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

HMMIO NewFile(int fd, BYTE* pch, LONG cch) {
    MMIOFILE* pFile = new (std::nothrow) MMIOFILE{fd, pch, cch, 0};
    if (pFile == nullptr && fd >= 0) ::close(fd);
    return pFile;
}

// Moves cch bytes with repeated read or write calls until done, end of file or
// error. Returns the bytes moved, -1 when nothing moved because of an error.
template <typename Op>
LONG TransferAll(Op op, LONG cch) {
    LONG done = 0;
    while (done < cch) {
        ssize_t n = op(done, std::size_t(cch - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += LONG(n);
    }
    return done;
}

// Reads cch bytes from fd's position: in one request when the system has them
// all in its cache, else in requests of cbColdRequest. From a cold cache,
// requests of that size keep the copying in step with the system's read-ahead
// and read a frame in half the time of one request for the whole of it; from a
// warm cache, one request is cheapest.
constexpr std::size_t cbColdRequest = 128 * 1024;

// The kernel's page-cache query (Linux 6.5 on); declared here, as the C library
// and kernel headers of older systems lack it.
#if defined(__linux__)
#if !defined(__NR_cachestat)
#define __NR_cachestat 451
#endif
struct CACHESTATRANGE {
    std::uint64_t off;
    std::uint64_t len;
};
struct CACHESTAT {
    std::uint64_t nr_cache;
    std::uint64_t nr_dirty;
    std::uint64_t nr_writeback;
    std::uint64_t nr_evicted;
    std::uint64_t nr_recently_evicted;
};
#endif

// Whether the next cch bytes of fd are all in the system's cache, asked without
// touching them; taken as cached where the system cannot tell.
bool IsCached(int fd, std::size_t cch) {
#if defined(__linux__)
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return true;
    static const std::uint64_t cbPage = std::uint64_t(::sysconf(_SC_PAGESIZE));
    CACHESTATRANGE range = {std::uint64_t(pos), cch};
    CACHESTAT stat{};
    if (::syscall(__NR_cachestat, fd, &range, &stat, 0) != 0) return true;
    std::uint64_t cPages = (std::uint64_t(pos) + cch - 1) / cbPage - std::uint64_t(pos) / cbPage + 1;
    return stat.nr_cache >= cPages;
#else
    (void)fd;
    (void)cch;
    return true;
#endif
}

LONG ReadFromDisk(int fd, BYTE* dst, LONG cch) {
    std::size_t cbRequest = std::size_t(cch) > cbColdRequest && !IsCached(fd, std::size_t(cch)) ? cbColdRequest : SIZE_MAX;
    return TransferAll([&](LONG off, std::size_t n) { return ::read(fd, dst + off, std::min(n, cbRequest)); }, cch);
}

constexpr int cIoVectorsMax = 1024;  // pieces handed to one writev call (the usual IOV_MAX)

// Writes the first cch bytes of the pieces with writev calls of up to
// cIoVectorsMax pieces each, each call going on where the last one stopped,
// until done or error. Returns the bytes written, -1 when none for an error.
LONG WriteSegmentsToDisk(int fd, const MMIOSEGMENT* aSegments, LONG cSegments, LONG cch) {
    struct iovec aiov[cIoVectorsMax];
    LONG cchDone = 0;
    LONG iSegment = 0, cchInSegment = 0;  // where the next byte to write lies
    while (cchDone < cch) {
        int cVectors = 0;
        LONG cchAsked = 0;
        for (LONG i = iSegment, off = cchInSegment; i < cSegments && cVectors < cIoVectorsMax && cchDone + cchAsked < cch;
             ++i, off = 0) {
            LONG cchPiece = std::min(aSegments[i].cch - off, cch - cchDone - cchAsked);
            if (cchPiece == 0) continue;
            aiov[cVectors++] = iovec{const_cast<BYTE*>(static_cast<const BYTE*>(aSegments[i].pch)) + off, std::size_t(cchPiece)};
            cchAsked += cchPiece;
        }
        ssize_t n = ::writev(fd, aiov, cVectors);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cchDone > 0 ? cchDone : -1;
        if (n == 0) break;
        cchDone += LONG(n);
        for (LONG cchLeft = LONG(n); cchLeft > 0;) {
            LONG cchTaken = std::min(cchLeft, aSegments[iSegment].cch - cchInSegment);
            cchInSegment += cchTaken;
            cchLeft -= cchTaken;
            if (cchInSegment == aSegments[iSegment].cch) {
                ++iSegment;
                cchInSegment = 0;
            }
        }
    }
    return cchDone;
}

}  // namespace

HMMIO mmioOpen(LPCSTR szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags) {
    if (lpmmioinfo != nullptr && lpmmioinfo->fccIOProc == FOURCC_MEM) {
        if (!IsMemoryFileRequest(lpmmioinfo, dwOpenFlags)) return nullptr;
        return NewFile(-1, lpmmioinfo->pchBuffer, lpmmioinfo->cchBuffer);
    }
    if (szFilename == nullptr || lpmmioinfo != nullptr) return nullptr;
    int fd = OpenDiskFile(szFilename, dwOpenFlags);
    return fd < 0 ? nullptr : NewFile(fd, nullptr, 0);
}

LONG mmioRead(HMMIO hmmio, void* pch, LONG cch) {
    if (hmmio == nullptr || cch < 0) return -1;
    if (TakeFault(FAULT_READ, &cch)) return -1;
    if (hmmio->fd < 0) return ReadMemoryFile(hmmio->pchBuffer, hmmio->cchBuffer, &hmmio->lPos, pch, cch);
    return ReadFromDisk(hmmio->fd, static_cast<BYTE*>(pch), cch);
}

LONG mmioWrite(HMMIO hmmio, const void* pch, LONG cch) {
    if (hmmio == nullptr || cch < 0 || hmmio->fd < 0) return -1;
    if (TakeFault(FAULT_WRITE, &cch)) return -1;
    const BYTE* src = static_cast<const BYTE*>(pch);
    int fd = hmmio->fd;
    return TransferAll([&](LONG off, std::size_t n) { return ::write(fd, src + off, n); }, cch);
}

LONG mmioWritev(HMMIO hmmio, const MMIOSEGMENT* aSegments, LONG cSegments) {
    if (hmmio == nullptr || hmmio->fd < 0 || cSegments < 0 || (aSegments == nullptr && cSegments != 0)) return -1;
    LONG cch = SumSegments(aSegments, cSegments);
    if (cch < 0 || TakeFault(FAULT_WRITE, &cch)) return -1;
    return WriteSegmentsToDisk(hmmio->fd, aSegments, cSegments, cch);
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
    if (hmmio == nullptr || TakeFault(FAULT_SEEK)) return -1;
    if (hmmio->fd >= 0) {
        off_t pos = ::lseek(hmmio->fd, lOffset, iOrigin);
        return pos < 0 || pos > std::numeric_limits<LONG>::max() ? -1 : LONG(pos);
    }
    return SeekMemoryFile(hmmio->cchBuffer, &hmmio->lPos, lOffset, iOrigin);
}

// Writes go straight to the descriptor, so there is no buffer to empty; the
// seam lets tests make a flush fail all the same.
UINT mmioFlush(HMMIO hmmio, UINT) {
    if (hmmio == nullptr || TakeFault(FAULT_FLUSH)) return 1;
    return 0;
}

BOOL mmioGetSize(HMMIO hmmio, std::int64_t* pcbSize) {
    if (hmmio == nullptr || pcbSize == nullptr || TakeFault(FAULT_SEEK)) return 0;
    if (hmmio->fd < 0) {
        *pcbSize = hmmio->cchBuffer;
        return 1;
    }
    struct stat st;
    if (::fstat(hmmio->fd, &st) != 0) return 0;
    *pcbSize = std::int64_t(st.st_size);
    return 1;
}

HMMIO mmioOpenDescriptor(int fd) { return fd < 0 ? nullptr : NewFile(fd, nullptr, 0); }

int mmioDescriptorOf(HMMIO hmmio) { return hmmio == nullptr ? -1 : hmmio->fd; }

UINT mmioClose(HMMIO hmmio, UINT) {
    if (hmmio == nullptr) return 1;
    int rc = hmmio->fd >= 0 ? ::close(hmmio->fd) : 0;  // closing drops the lock
    delete hmmio;
    return rc == 0 ? 0 : 1;
}
