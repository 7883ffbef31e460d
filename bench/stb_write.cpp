// stb_write.cpp: writes a 1920 x 1080 24-bit series with stb_image_write, raw
// (no run-length), for timing beside the module: tgaseq_stb_write FOLDER FRAMES.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_series.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER FRAMES\n", argv[0]);
        return 2;
    }
    std::vector<BYTE> pixels = tgabench::WritePicture24();
    stbi_write_tga_with_rle = 0;
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
        char achName[4096];
        std::snprintf(achName, sizeof achName, "%s/W%03d.TGA", argv[1], i);
        if (!stbi_write_tga(achName, tgabench::kWidth, tgabench::kHeight, 3, pixels.data())) return 1;
    }
    return 0;
}
