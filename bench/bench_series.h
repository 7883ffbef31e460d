// bench_series.h: the benchmark series: one 1920 x 1080 picture per variant
// (depth, coding, origin) with flat blocks and noise, written as numbered files.
#ifndef TGASEQ_BENCH_BENCH_SERIES_H
#define TGASEQ_BENCH_BENCH_SERIES_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/tga_builder.h"

namespace tgabench {

constexpr int kWidth = 1920, kHeight = 1080;

struct Variant {
    const char* name;
    BYTE type;
    BYTE depth;
    BYTE descriptor;
};

inline constexpr Variant kVariants[] = {
    {"raw8", TGA_TYPE_MAPPED, 8, 0},
    {"raw8_top", TGA_TYPE_MAPPED, 8, TGA_TOPTOBOTTOM},
    {"raw16", TGA_TYPE_TRUECOLOR, 16, 0},
    {"raw16_top", TGA_TYPE_TRUECOLOR, 16, TGA_TOPTOBOTTOM},
    {"raw24", TGA_TYPE_TRUECOLOR, 24, 0},
    {"raw24_top", TGA_TYPE_TRUECOLOR, 24, TGA_TOPTOBOTTOM},
    {"raw32", TGA_TYPE_TRUECOLOR, 32, 0},
    {"raw32_top", TGA_TYPE_TRUECOLOR, 32, TGA_TOPTOBOTTOM},
    {"rle24", TGA_TYPE_RLE_TRUECOLOR, 24, 0},
    {"rle32", TGA_TYPE_RLE_TRUECOLOR, 32, 0},
};

inline const Variant* FindVariant(const char* name) {
    for (const Variant& v : kVariants)
        if (std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

// A picture with runs and noise, so run-length files are neither trivial nor raw.
inline tgatest::Bytes MakeFrame(const Variant& v, int seed, int width = kWidth, int height = kHeight) {
    tgatest::TgaBuilder b(v.type, width, height, v.depth, v.descriptor);
    if (v.depth == 8) {
        tgatest::Bytes map;
        for (int i = 0; i < 256; ++i) tgatest::PutBgr(map, BYTE(i), BYTE(255 - i), BYTE(i * 3));
        b.ColorMap(0, 24, map);
    }
    int cb = tgatest::FileUnitBytes(v.depth);
    unsigned state = 12345u + unsigned(seed);
    for (int y = 0; y < height; ++y) {
        tgatest::Bytes row;
        row.reserve(std::size_t(width * cb));
        for (int x = 0; x < width; ++x) {
            bool flat = ((x / 64 + y / 64) & 1) == 0;
            state = state * 1103515245u + 12345u;
            for (int k = 0; k < cb; ++k) row.push_back(flat ? BYTE(40 + k * 20 + seed) : BYTE(state >> (8 + k * 5)));
        }
        b.Row(row);
    }
    return b.Build();
}

// The name of frame i in a series of files <prefix><i, cDigits wide>.TGA.
inline std::string FrameFileName(const std::string& prefix, int i, int cDigits) {
    char ach[32];
    std::snprintf(ach, sizeof ach, "%0*d.TGA", cDigits, i);
    return prefix + ach;
}

// What a writing host hands the module: a video stream at 15 frames a second,
// and the format of a 1920 x 1080 bottom-up 24-bit frame.
inline AVISTREAMINFO WriteStreamInfo() {
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    return si;
}

inline BITMAPINFOHEADER WriteFormat24() {
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = kWidth;
    bih.biHeight = kHeight;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biSizeImage = DWORD(kWidth * 3 * kHeight);
    return bih;
}

// The rows every writer is handed (stb_write too): one 1920 x 1080 24-bit frame
// of noise from a fixed seed.
inline std::vector<BYTE> WritePicture24() {
    std::vector<BYTE> pixels(std::size_t(kWidth) * 3 * kHeight);
    unsigned state = 1;
    for (BYTE& b : pixels) b = BYTE((state = state * 1103515245u + 12345u) >> 16);
    return pixels;
}

}  // namespace tgabench

#endif  // TGASEQ_BENCH_BENCH_SERIES_H
