// libav_bytes.h: byte vectors whose blocks are aligned as libav aligns its
// buffers and end in libav's padding, so libswscale may read and write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tgaseq {

// A block of at least bytes, aligned for libav's widest vector loads, followed
// by AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes: libswscale's vector loops read
// and write up to that far past the last row they are handed. Throws
// std::bad_alloc like operator new.
void* AllocateLibavBlock(std::size_t bytes);
void FreeLibavBlock(void* block) noexcept;

// The length of a picture line of the given bytes, rounded up to a multiple
// of libav's alignment, as av_frame_get_buffer lays out its lines.
std::size_t LibavLineSize(std::size_t bytes);

template <class T>
struct LibavAllocator {
    using value_type = T;
    LibavAllocator() = default;
    template <class U>
    LibavAllocator(const LibavAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T) / 2) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLibavBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { FreeLibavBlock(p); }
    template <class U>
    bool operator==(const LibavAllocator<U>&) const noexcept { return true; }
};

// Every buffer the tool hands to libswscale that libav did not allocate itself.
using LibavBytes = std::vector<uint8_t, LibavAllocator<uint8_t>>;

}  // namespace tgaseq
