// libav_bytes.cpp: aligned, padded blocks for buffers libswscale works on.
#include "libav_bytes.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/defs.h>
}

namespace tgaseq {

namespace {
// av_malloc's alignment on builds with AVX-512, the widest libav has.
constexpr std::size_t kAlign = 64;
}  // namespace

void* AllocateLibavBlock(std::size_t bytes) {
    if (bytes > std::size_t(-1) - AV_INPUT_BUFFER_PADDING_SIZE - kAlign) throw std::bad_alloc();
    void* block = ::operator new(bytes + AV_INPUT_BUFFER_PADDING_SIZE, std::align_val_t(kAlign));
    std::memset(static_cast<uint8_t*>(block) + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return block;
}

void FreeLibavBlock(void* block) noexcept { ::operator delete(block, std::align_val_t(kAlign)); }

std::size_t LibavLineSize(std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

}  // namespace tgaseq
