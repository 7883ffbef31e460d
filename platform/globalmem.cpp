// globalmem.cpp: global memory blocks (fixed and moveable, locked, grown with
// their contents kept), heap objects, and copies of any size (frame-sized ones
// streamed past the cache).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/faults.h"
#include "platform/platform.h"

// A handle is a small record that stays put while its data may move when the
// block grows. The data is preceded by a back pointer to its handle, which is
// how GlobalHandle finds the handle from an address.
struct GLOBALBLOCK {
    DWORD dwMagic;
    UINT uFlags;
    DWORD dwBytes;
    DWORD cLocks;
    BYTE* pData;  // first data byte; the back pointer sits just before it
};

namespace {

constexpr DWORD kBlockMagic = 0x4B4C4247;  // "GBLK"
constexpr std::size_t kPrefix = 16;        // keeps the data 16-byte aligned

struct BLOCKPREFIX {
    GLOBALBLOCK* pBlock;
    DWORD dwMagic;
};
static_assert(sizeof(BLOCKPREFIX) <= kPrefix);

BLOCKPREFIX* PrefixOf(const void* pData) {
    return reinterpret_cast<BLOCKPREFIX*>(const_cast<BYTE*>(static_cast<const BYTE*>(pData)) - kPrefix);
}

bool IsBlock(HGLOBAL hMem) { return hMem != nullptr && hMem->dwMagic == kBlockMagic; }

// Allocates or grows the data area; returns the new first data byte or null.
BYTE* ResizeData(BYTE* pData, DWORD dwBytes) {
    void* pOld = pData == nullptr ? nullptr : static_cast<void*>(pData - kPrefix);
    void* pNew = std::realloc(pOld, kPrefix + std::size_t(dwBytes));
    return pNew == nullptr ? nullptr : static_cast<BYTE*>(pNew) + kPrefix;
}

void StampPrefix(GLOBALBLOCK* pBlock) {
    BLOCKPREFIX* pPrefix = PrefixOf(pBlock->pData);
    pPrefix->pBlock = pBlock;
    pPrefix->dwMagic = kBlockMagic;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
    if (TakeFault(FAULT_MEMORY)) return nullptr;
    GLOBALBLOCK* pBlock = new (std::nothrow) GLOBALBLOCK{kBlockMagic, uFlags, dwBytes, 0, nullptr};
    if (pBlock == nullptr) return nullptr;
    pBlock->pData = ResizeData(nullptr, dwBytes);
    if (pBlock->pData == nullptr) {
        delete pBlock;
        return nullptr;
    }
    if (uFlags & GMEM_ZEROINIT) std::memset(pBlock->pData, 0, dwBytes);
    StampPrefix(pBlock);
    return pBlock;
}

// Grows or shrinks a block keeping its first bytes; with GMEM_ZEROINIT the bytes
// gained are zero. The handle stays the same; the data may move.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
    if (!IsBlock(hMem) || TakeFault(FAULT_MEMORY)) return nullptr;
    BYTE* pData = ResizeData(hMem->pData, dwBytes);
    if (pData == nullptr) return nullptr;  // the old block stays as it was
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > hMem->dwBytes)
        std::memset(pData + hMem->dwBytes, 0, dwBytes - hMem->dwBytes);
    hMem->pData = pData;
    hMem->dwBytes = dwBytes;
    StampPrefix(hMem);
    return hMem;
}

void* GlobalLock(HGLOBAL hMem) {
    if (!IsBlock(hMem)) return nullptr;
    ++hMem->cLocks;
    return hMem->pData;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    if (!IsBlock(hMem) || hMem->cLocks == 0) return 0;
    --hMem->cLocks;
    return hMem->cLocks != 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (!IsBlock(hMem)) return hMem;
    std::free(hMem->pData - kPrefix);
    hMem->dwMagic = 0;
    delete hMem;
    return nullptr;
}

HGLOBAL GlobalHandle(const void* pMem) {
    // Every block's data lies as aligned as the heap aligns; an address that
    // is not cannot be one, and its prefix is never looked at.
    if (pMem == nullptr || reinterpret_cast<std::uintptr_t>(pMem) % alignof(BLOCKPREFIX) != 0) return nullptr;
    BLOCKPREFIX* pPrefix = PrefixOf(pMem);
    if (pPrefix->dwMagic != kBlockMagic || !IsBlock(pPrefix->pBlock) || pPrefix->pBlock->pData != pMem)
        return nullptr;
    return pPrefix->pBlock;
}

DWORD GlobalSize(HGLOBAL hMem) { return IsBlock(hMem) ? hMem->dwBytes : 0; }

void* LocalAlloc(std::size_t cb) {
    if (TakeFault(FAULT_MEMORY)) return nullptr;
    return std::malloc(cb);
}

void LocalFree(void* p) { std::free(p); }

namespace {

#if defined(__SSE2__)
constexpr std::size_t cbStreamMin = std::size_t(1) << 20;  // copies from here on bypass the cache
constexpr std::size_t cbStreamBlock = 64;                  // one cache line per step

// Copies cb bytes to a destination that does not overlap the source with
// stores that go straight to memory: a frame-sized copy then neither reads the
// destination's old contents in nor pushes the caller's working data out.
void StreamCopy(BYTE* pDst, const BYTE* pSrc, std::size_t cb) {
    std::size_t cbHead = (cbStreamBlock - reinterpret_cast<std::uintptr_t>(pDst) % cbStreamBlock) % cbStreamBlock;
    std::memcpy(pDst, pSrc, cbHead);
    pDst += cbHead;
    pSrc += cbHead;
    cb -= cbHead;
    for (; cb >= cbStreamBlock; cb -= cbStreamBlock, pDst += cbStreamBlock, pSrc += cbStreamBlock) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(pDst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + 48), d);
    }
    _mm_sfence();
    std::memcpy(pDst, pSrc, cb);
}

bool Overlap(const BYTE* pDst, const BYTE* pSrc, std::size_t cb) { return pDst < pSrc + cb && pSrc < pDst + cb; }
#endif

}  // namespace

void hmemcpy(void* dst, const void* src, std::size_t cb) {
    if (cb == 0) return;
#if defined(__SSE2__)
    BYTE* pDst = static_cast<BYTE*>(dst);
    const BYTE* pSrc = static_cast<const BYTE*>(src);
    if (cb >= cbStreamMin && !Overlap(pDst, pSrc, cb)) {
        StreamCopy(pDst, pSrc, cb);
        return;
    }
#endif
    std::memmove(dst, src, cb);
}
