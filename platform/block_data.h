// block_data.h: where the bytes of a global memory block live: the heap for
// small blocks, mappings backed by huge pages for frame-sized ones.
#ifndef TGASEQ_PLATFORM_BLOCK_DATA_H
#define TGASEQ_PLATFORM_BLOCK_DATA_H

#include <cstddef>

#include "platform/platform.h"

struct BLOCKDATA {
    BYTE* pBytes;           // the block's bytes; never null while the block lives
    std::size_t cbMapped;   // length of the mapping holding them; 0 for heap bytes
};

// Bytes for a block of dwBytes (a zero-byte block still gets an address of its
// own). Their contents are undefined. False when none can be had.
bool AllocBlockData(DWORD dwBytes, BLOCKDATA* pData);

// Gives the block dwNew bytes, keeping the first min(dwOld, dwNew); the bytes
// may move. False, with *pData unchanged, when the new size cannot be had.
bool ResizeBlockData(BLOCKDATA* pData, DWORD dwOld, DWORD dwNew);

void FreeBlockData(BLOCKDATA* pData);

#endif  // TGASEQ_PLATFORM_BLOCK_DATA_H
