// helper_frames.h: the frames the write helper writes and the host tests expect:
// one 24-bit size, the pixels made from a seed, and the seed a written file holds.
#ifndef TGASEQ_TESTS_HOST_HELPER_HELPER_FRAMES_H
#define TGASEQ_TESTS_HOST_HELPER_HELPER_FRAMES_H

#include "support/write_fixture.h"

namespace helperframes {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kSeeds = 256;  // the pixels depend on the seed modulo 256
constexpr std::size_t kFirstPixel = 18;  // after the 18-byte header

inline writetest::DibFrame Frame(int seed) { return writetest::MakeFrame(24, kWidth, kHeight, 0, seed); }

// The first pixel byte is seed * 31 + 1 (mod 256); 223 is 31's inverse.
inline int SeedOfFirstByte(BYTE b) { return int(BYTE((b - 1) * 223)); }

// The seed whose frame the bytes hold whole, or -1 when they hold none.
inline int SeedOf(const writetest::Bytes& file) {
    if (file.size() <= kFirstPixel) return -1;
    int seed = SeedOfFirstByte(file[kFirstPixel]);
    return file == writetest::ExpectedTga(Frame(seed)) ? seed : -1;
}

}  // namespace helperframes

#endif  // TGASEQ_TESTS_HOST_HELPER_HELPER_FRAMES_H
