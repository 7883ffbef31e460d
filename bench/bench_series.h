// bench_series.h: the benchmark series: one 1920 x 1080 picture per variant
// (depth, coding, origin) with flat blocks and noise, written as numbered files.
#ifndef TGASEQ_BENCH_BENCH_SERIES_H
#define TGASEQ_BENCH_BENCH_SERIES_H

#include <chrono>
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
// and the format of its frames.
inline AVISTREAMINFO WriteStreamInfo() {
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    return si;
}

// The format block of a 1920 x 1080 bottom-up frame of wBitCount bits (8, 16 or
// 24): the header, and for 8 bits a grey palette of 256 entries.
inline std::vector<BYTE> WriteFormat(WORD wBitCount) {
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = kWidth;
    bih.biHeight = kHeight;
    bih.biPlanes = 1;
    bih.biBitCount = wBitCount;
    bih.biSizeImage = DWORD(kWidth * (wBitCount / 8) * kHeight);
    std::vector<BYTE> format(sizeof bih + (wBitCount == 8 ? 256 * sizeof(RGBQUAD) : 0));
    std::memcpy(format.data(), &bih, sizeof bih);
    for (int i = 0; wBitCount == 8 && i < 256; ++i) {
        RGBQUAD q{BYTE(i), BYTE(i), BYTE(i), 0};
        std::memcpy(format.data() + sizeof bih + i * sizeof q, &q, sizeof q);
    }
    return format;
}

inline BITMAPINFOHEADER WriteFormat24() {
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, WriteFormat(24).data(), sizeof bih);
    return bih;
}

// The rows every writer is handed (stb_write too): one 1920 x 1080 frame of
// wBitCount bits of noise from a fixed seed (its rows need no padding).
inline std::vector<BYTE> WritePicture(WORD wBitCount) {
    std::vector<BYTE> pixels(std::size_t(kWidth) * (wBitCount / 8) * kHeight);
    unsigned state = 1;
    for (BYTE& b : pixels) b = BYTE((state = state * 1103515245u + 12345u) >> 16);
    return pixels;
}

inline std::vector<BYTE> WritePicture24() { return WritePicture(24); }

// The bytes of the file the module writes for WritePicture(wBitCount): the
// header, for 8 bits a colour map of 256 entries, and the rows. The write
// floor puts them in a file with one call.
inline tgatest::Bytes WriteFileImage(WORD wBitCount) {
    tgatest::TgaBuilder b(wBitCount == 8 ? TGA_TYPE_MAPPED : TGA_TYPE_TRUECOLOR, kWidth, kHeight, BYTE(wBitCount));
    if (wBitCount == 8) b.ColorMap(0, 24, tgatest::Bytes(256 * 3, 0x80));
    return b.Data(WritePicture(wBitCount)).Build();
}

// Prints the seconds since start, on its own line: what the series readers and
// writers time themselves, for bench/compare.
inline void PrintSecondsSince(std::chrono::steady_clock::time_point start) {
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace tgabench

#endif  // TGASEQ_BENCH_BENCH_SERIES_H
