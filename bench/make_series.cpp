// make_series.cpp: writes a benchmark series: tgaseq_make_series FOLDER VARIANT
// FRAMES [DIGITS [WIDTH HEIGHT]] makes FOLDER/F000.TGA, F001.TGA, ... (DIGITS wide).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_series.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s FOLDER VARIANT FRAMES [DIGITS [WIDTH HEIGHT]]\n", argv[0]);
        return 2;
    }
    const tgabench::Variant* pVariant = tgabench::FindVariant(argv[2]);
    if (pVariant == nullptr) {
        std::fprintf(stderr, "%s: no variant '%s'\n", argv[0], argv[2]);
        return 2;
    }
    int cFrames = std::atoi(argv[3]);
    int cDigits = argc >= 5 ? std::atoi(argv[4]) : 3;
    int width = argc == 7 ? std::atoi(argv[5]) : tgabench::kWidth;
    int height = argc == 7 ? std::atoi(argv[6]) : tgabench::kHeight;
    // Frames alternate between a few pictures: distinct files, quick to make.
    constexpr int cPictures = 4;
    tgatest::Bytes pictures[cPictures];
    for (int k = 0; k < cPictures && k < cFrames; ++k) pictures[k] = tgabench::MakeFrame(*pVariant, k, width, height);
    std::string prefix = std::string(argv[1]) + "/F";
    for (int i = 0; i < cFrames; ++i) tgatest::WriteFileBytes(tgabench::FrameFileName(prefix, i, cDigits), pictures[i % cPictures]);
    return 0;
}
