// loaded_frame.h: the loaded frame's DIB rows as a host receives them, taken
// through the module's copy out of the frame pixel block, for unit tests.
#ifndef TGASEQ_TESTS_SUPPORT_LOADED_FRAME_H
#define TGASEQ_TESTS_SUPPORT_LOADED_FRAME_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tga/frame_copy.h"

namespace tgatest {

// The cbFrameData bytes CopyLoadedFrame stores. It runs twice, into buffers
// filled with different bytes beforehand: both copies must agree (every byte is
// stored, padding included) and leave the bytes past the frame untouched.
inline std::vector<BYTE> LoadedDib(const HANDLERSTATE& state) {
    constexpr std::size_t cbGuard = 64;
    std::size_t cb = std::size_t(state.cbFrameData);
    std::vector<BYTE> zeros(cb + cbGuard, 0x00), ones(cb + cbGuard, 0xFF);
    CopyLoadedFrame(&state, zeros.data());
    CopyLoadedFrame(&state, ones.data());
    for (std::size_t i = cb; i < cb + cbGuard; ++i) {
        EXPECT_EQ(zeros[i], 0x00) << "stored past the frame at byte " << i;
        EXPECT_EQ(ones[i], 0xFF) << "stored past the frame at byte " << i;
    }
    zeros.resize(cb);
    ones.resize(cb);
    EXPECT_EQ(zeros, ones) << "a byte of the frame was left unstored";
    return zeros;
}

}  // namespace tgatest

#endif  // TGASEQ_TESTS_SUPPORT_LOADED_FRAME_H
