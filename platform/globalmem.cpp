// globalmem.cpp: global memory blocks (fixed and moveable, locked, grown with
// their contents kept), heap objects, and copies of any size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/block_data.h"
#include "platform/faults.h"
#include "platform/platform.h"

// A handle is a small record that stays put while its data may move when the
// block grows. Live blocks are kept in one list, which is how GlobalHandle finds
// a handle from an address without ever reading memory that is not a block's.
struct GLOBALBLOCK {
    DWORD dwMagic;
    UINT uFlags;
    DWORD dwBytes;
    DWORD cLocks;
    BLOCKDATA data;
    GLOBALBLOCK* pPrev;  // the list of live blocks
    GLOBALBLOCK* pNext;
};

namespace {

constexpr DWORD kBlockMagic = 0x4B4C4247;  // "GBLK"

// The live blocks of every handler. A handler holds two blocks and a decode
// one or two more, so the list stays short; it is searched only when a block
// is given up.
std::mutex g_blocksLock;
GLOBALBLOCK* g_pFirstBlock = nullptr;

void LinkBlock(GLOBALBLOCK* pBlock) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    pBlock->pNext = g_pFirstBlock;
    if (g_pFirstBlock != nullptr) g_pFirstBlock->pPrev = pBlock;
    g_pFirstBlock = pBlock;
}

void UnlinkBlock(GLOBALBLOCK* pBlock) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    if (pBlock->pPrev != nullptr) pBlock->pPrev->pNext = pBlock->pNext;
    else g_pFirstBlock = pBlock->pNext;
    if (pBlock->pNext != nullptr) pBlock->pNext->pPrev = pBlock->pPrev;
}

bool IsBlock(HGLOBAL hMem) { return hMem != nullptr && hMem->dwMagic == kBlockMagic; }

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
    if (TakeFault(FAULT_MEMORY)) return nullptr;
    GLOBALBLOCK* pBlock = new (std::nothrow) GLOBALBLOCK{kBlockMagic, uFlags, dwBytes, 0, {nullptr, 0}, nullptr, nullptr};
    if (pBlock == nullptr) return nullptr;
    if (!AllocBlockData(dwBytes, &pBlock->data)) {
        delete pBlock;
        return nullptr;
    }
    if (uFlags & GMEM_ZEROINIT) std::memset(pBlock->data.pBytes, 0, dwBytes);
    LinkBlock(pBlock);
    return pBlock;
}

// Grows or shrinks a block keeping its first bytes; with GMEM_ZEROINIT the bytes
// gained are zero. The handle stays the same; the data may move.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
    if (!IsBlock(hMem) || TakeFault(FAULT_MEMORY)) return nullptr;
    BLOCKDATA data = hMem->data;
    if (!ResizeBlockData(&data, hMem->dwBytes, dwBytes)) return nullptr;  // the old block stays as it was
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > hMem->dwBytes)
        std::memset(data.pBytes + hMem->dwBytes, 0, dwBytes - hMem->dwBytes);
    std::lock_guard<std::mutex> guard(g_blocksLock);  // GlobalHandle may be looking
    hMem->data = data;
    hMem->dwBytes = dwBytes;
    return hMem;
}

void* GlobalLock(HGLOBAL hMem) {
    if (!IsBlock(hMem)) return nullptr;
    ++hMem->cLocks;
    return hMem->data.pBytes;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    if (!IsBlock(hMem) || hMem->cLocks == 0) return 0;
    --hMem->cLocks;
    return hMem->cLocks != 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (!IsBlock(hMem)) return hMem;
    UnlinkBlock(hMem);
    FreeBlockData(&hMem->data);
    hMem->dwMagic = 0;
    delete hMem;
    return nullptr;
}

HGLOBAL GlobalHandle(const void* pMem) {
    if (pMem == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(g_blocksLock);
    for (GLOBALBLOCK* pBlock = g_pFirstBlock; pBlock != nullptr; pBlock = pBlock->pNext)
        if (pBlock->data.pBytes == pMem) return pBlock;
    return nullptr;
}

void GlobalFreePtr(const void* lpBlock) {
    if (lpBlock == nullptr) return;
    HGLOBAL hMem = GlobalHandle(lpBlock);
    GlobalUnlock(hMem);
    GlobalFree(hMem);
}

DWORD GlobalSize(HGLOBAL hMem) { return IsBlock(hMem) ? hMem->dwBytes : 0; }

void* LocalAlloc(std::size_t cb) {
    if (TakeFault(FAULT_MEMORY)) return nullptr;
    return std::malloc(cb);
}

void LocalFree(void* p) { std::free(p); }

// The C library's copy is tuned to the processor it runs on: frame-sized copies
// go past the cache in wide stores where that pays. Measured against copies of
// our own (16-byte stores past the cache, from the end down) it reads frames
// 5 to 10 percent faster.
void hmemcpy(void* dst, const void* src, std::size_t cb) {
    if (cb != 0) std::memmove(dst, src, cb);
}
