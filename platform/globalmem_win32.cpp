// globalmem_win32.cpp: global memory blocks, heap objects and copies on Windows:
// the system's own global and local memory, which move, lock and grow blocks
// just as the handler asks.
#include <cstring>

#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/win32_sys.h"

// The handle types of platform.h stand for the system's handles.
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
    if (TakeFault(FAULT_MEMORY)) return nullptr;
    return static_cast<HGLOBAL>(winsys::GlobalAlloc(uFlags, dwBytes));
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
    if (hMem == nullptr || TakeFault(FAULT_MEMORY)) return nullptr;
    return static_cast<HGLOBAL>(winsys::GlobalReAlloc(hMem, dwBytes, uFlags));
}

void* GlobalLock(HGLOBAL hMem) { return hMem == nullptr ? nullptr : winsys::GlobalLock(hMem); }
BOOL GlobalUnlock(HGLOBAL hMem) { return hMem != nullptr && winsys::GlobalUnlock(hMem); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return hMem == nullptr ? nullptr : static_cast<HGLOBAL>(winsys::GlobalFree(hMem)); }
HGLOBAL GlobalHandle(const void* pMem) {
    return pMem == nullptr ? nullptr : static_cast<HGLOBAL>(winsys::GlobalHandle(pMem));
}

void GlobalFreePtr(const void* lpBlock) {
    if (lpBlock == nullptr) return;
    HGLOBAL hMem = GlobalHandle(lpBlock);
    GlobalUnlock(hMem);
    GlobalFree(hMem);
}

DWORD GlobalSize(HGLOBAL hMem) { return hMem == nullptr ? 0 : DWORD(winsys::GlobalSize(hMem)); }

void* LocalAlloc(std::size_t cb) {
    if (TakeFault(FAULT_MEMORY)) return nullptr;
    return winsys::LocalAlloc(cb);
}

void LocalFree(void* p) {
    if (p != nullptr) winsys::LocalFree(p);
}

void hmemcpy(void* dst, const void* src, std::size_t cb) {
    if (cb != 0) std::memmove(dst, src, cb);
}
