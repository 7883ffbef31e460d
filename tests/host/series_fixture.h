// series_fixture.h: a temporary folder of generated TGA frames for host tests.
#ifndef TGASEQ_TESTS_HOST_SERIES_FIXTURE_H
#define TGASEQ_TESTS_HOST_SERIES_FIXTURE_H

#include <cstdio>
#include <string>

#include "support/temp_folder.h"
#include "support/tga_builder.h"

using testsupport::TempFolder;

// A raw 24-bit picture whose pixels depend on a seed, rows stored bottom first.
inline tgatest::Bytes TrueColourTga(int width, int height, int seed) {
    tgatest::TgaBuilder b(TGA_TYPE_TRUECOLOR, width, height, 24);
    for (int y = 0; y < height; ++y) {
        tgatest::Bytes row;
        for (int x = 0; x < width; ++x) tgatest::PutBgr(row, BYTE(x + seed), BYTE(y * 3 + seed), BYTE(seed * 7));
        b.Row(row);
    }
    return b.Build();
}

// A raw 8-bit grey picture (image type 3, no colour map).
inline tgatest::Bytes GreyTga(int width, int height) {
    tgatest::TgaBuilder b(TGA_TYPE_GREY, width, height, 8);
    for (int y = 0; y < height; ++y) {
        tgatest::Bytes row;
        for (int x = 0; x < width; ++x) row.push_back(BYTE(x * 16 + y));
        b.Row(row);
    }
    return b.Build();
}

inline std::string NumberedName(const std::string& prefix, int digits, int number, const std::string& ext) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", digits, number);
    return prefix + buf + ext;
}

#endif  // TGASEQ_TESTS_HOST_SERIES_FIXTURE_H
