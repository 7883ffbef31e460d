// block_data.cpp: block bytes on the heap, or, from 2 MiB on, in a mapping of
// their own that starts on a huge-page boundary and asks for huge pages. A pass
// over a frame then takes a few TLB misses instead of one every 4 KiB, which in
// a virtual machine is much of what such a pass waits for. The mapping given up
// last is kept as a spare while other mapped blocks live, so that the memory-file
// block of each decode takes over the pages of the one before rather than
// faulting in fresh zeroed ones.
#include "platform/block_data.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t cbHugePage = std::size_t(2) << 20;
constexpr std::size_t cbMappedMin = cbHugePage;  // smaller blocks stay on the heap

std::mutex g_mappingsLock;
BLOCKDATA g_spare = {nullptr, 0};  // the last mapping given up, kept for reuse
std::size_t g_cMappedLive = 0;     // mapped blocks in use

std::size_t RoundUp(std::size_t cb, std::size_t cbUnit) { return (cb + cbUnit - 1) / cbUnit * cbUnit; }

std::size_t PageBytes() {
    static const std::size_t cbPage = std::size_t(::sysconf(_SC_PAGESIZE));
    return cbPage;
}

void Unmap(const BLOCKDATA& data) {
    if (data.pBytes != nullptr) ::munmap(data.pBytes, data.cbMapped);
}

// A fresh zeroed mapping of cb bytes (a multiple of the page size) that starts
// on a huge-page boundary: a larger one is asked for and trimmed at both ends.
BYTE* MapAligned(std::size_t cb) {
    std::size_t cbSpan = cb + cbHugePage;
    void* p = ::mmap(nullptr, cbSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto uBase = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t uStart = RoundUp(uBase, cbHugePage);
    if (uStart > uBase) ::munmap(p, uStart - uBase);
    std::size_t cbAfter = uBase + cbSpan - (uStart + cb);
    if (cbAfter > 0) ::munmap(reinterpret_cast<void*>(uStart + cb), cbAfter);
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void*>(uStart), cb, MADV_HUGEPAGE);  // a hint: the block works without it
#endif
    return reinterpret_cast<BYTE*>(uStart);
}

// The spare when it fits cb bytes without holding more than twice that;
// otherwise the spare is dropped and a fresh mapping made.
bool MapBlock(std::size_t cb, BLOCKDATA* pData) {
    BLOCKDATA dropped = {nullptr, 0};
    {
        std::lock_guard<std::mutex> guard(g_mappingsLock);
        if (g_spare.pBytes != nullptr && g_spare.cbMapped >= cb && g_spare.cbMapped / 2 <= cb) {
            *pData = g_spare;
            g_spare = {nullptr, 0};
            ++g_cMappedLive;
            return true;
        }
        std::swap(dropped, g_spare);
    }
    Unmap(dropped);
    BYTE* pBytes = MapAligned(cb);
    if (pBytes == nullptr) return false;
    *pData = {pBytes, cb};
    std::lock_guard<std::mutex> guard(g_mappingsLock);
    ++g_cMappedLive;
    return true;
}

// A mapped block given up becomes the spare, the previous spare is unmapped;
// with no mapped block left in use nothing is kept.
void UnmapBlock(const BLOCKDATA& data) {
    BLOCKDATA aDropped[2] = {{nullptr, 0}, {nullptr, 0}};
    {
        std::lock_guard<std::mutex> guard(g_mappingsLock);
        --g_cMappedLive;
        aDropped[0] = g_spare;
        g_spare = {nullptr, 0};
        if (g_cMappedLive == 0) aDropped[1] = data;
        else g_spare = data;
    }
    Unmap(aDropped[0]);
    Unmap(aDropped[1]);
}

}  // namespace

bool AllocBlockData(DWORD dwBytes, BLOCKDATA* pData) {
    if (dwBytes >= cbMappedMin) return MapBlock(RoundUp(dwBytes, PageBytes()), pData);
    BYTE* pBytes = static_cast<BYTE*>(std::malloc(dwBytes == 0 ? 1 : std::size_t(dwBytes)));
    if (pBytes == nullptr) return false;
    *pData = {pBytes, 0};
    return true;
}

bool ResizeBlockData(BLOCKDATA* pData, DWORD dwOld, DWORD dwNew) {
    if (pData->cbMapped == 0 && dwNew < cbMappedMin) {
        BYTE* pBytes = static_cast<BYTE*>(std::realloc(pData->pBytes, dwNew == 0 ? 1 : std::size_t(dwNew)));
        if (pBytes == nullptr) return false;
        pData->pBytes = pBytes;
        return true;
    }
    if (pData->cbMapped != 0 && dwNew <= pData->cbMapped) return true;
    BLOCKDATA moved;
    if (!AllocBlockData(dwNew, &moved)) return false;
    std::memcpy(moved.pBytes, pData->pBytes, std::min(dwOld, dwNew));
    FreeBlockData(pData);
    *pData = moved;
    return true;
}

void FreeBlockData(BLOCKDATA* pData) {
    if (pData->cbMapped == 0) std::free(pData->pBytes);
    else UnmapBlock(*pData);
    *pData = {nullptr, 0};
}
