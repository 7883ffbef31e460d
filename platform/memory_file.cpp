// memory_file.cpp: the "MEM " files both platforms' multimedia file I/O share.
#include "platform/memory_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

// Treats a caller's block as a read-only file of fixed size. The position belongs to the caller,
// who passes it to each read and seek.
bool IsMemoryFileRequest(const MMIOINFO* lpmmioinfo, DWORD dwOpenFlags) {
    return lpmmioinfo->pchBuffer != nullptr && lpmmioinfo->cchBuffer >= 0 && lpmmioinfo->adwInfo[0] == 0 &&
           (dwOpenFlags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) == 0;
}

LONG ReadMemoryFile(const BYTE* pchBuffer, LONG cchBuffer, LONG* plPos, void* pch, LONG cch) {
    // At position 90 of 100, a request for 20 bytes copies 10.
    LONG n = std::min(cch, cchBuffer - *plPos);
    if (n <= 0) return 0;
    std::memcpy(pch, pchBuffer + *plPos, std::size_t(n));
    *plPos += n;
    return n;
}

LONG SeekMemoryFile(LONG cchBuffer, LONG* plPos, LONG lOffset, int iOrigin) {
    if (iOrigin != SEEK_SET && iOrigin != SEEK_CUR && iOrigin != SEEK_END) return -1;
    long long base = iOrigin == SEEK_SET ? 0 : iOrigin == SEEK_CUR ? *plPos : cchBuffer;
    // Summed in long long so that a large offset cannot wrap into range; landing exactly on
    // cchBuffer is allowed, and the next read returns 0.
    long long pos = base + lOffset;
    if (pos < 0 || pos > cchBuffer) return -1;
    *plPos = LONG(pos);
    return *plPos;
}

LONG SumSegments(const MMIOSEGMENT* aSegments, LONG cSegments) {
    long long cchTotal = 0;
    for (LONG i = 0; i < cSegments; ++i) {
        if (aSegments[i].cch < 0) return -1;
        cchTotal += aSegments[i].cch;
        // Checked per piece, so the cast below loses nothing; mmioWritev refuses on -1 before
        // writing.
        if (cchTotal > std::numeric_limits<LONG>::max()) return -1;
    }
    return LONG(cchTotal);
}
