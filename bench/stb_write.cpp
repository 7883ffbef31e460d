// stb_write.cpp: writes a 1920 x 1080 24-bit series with stb_image_write, raw
// (no run-length), for timing beside the module: tgaseq_stb_write FOLDER FRAMES.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER FRAMES\n", argv[0]);
        return 2;
    }
    const int width = 1920, height = 1080;
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    unsigned state = 1;
    for (unsigned char& b : pixels) b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
    stbi_write_tga_with_rle = 0;
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
        char achName[4096];
        std::snprintf(achName, sizeof achName, "%s/W%03d.TGA", argv[1], i);
        if (!stbi_write_tga(achName, width, height, 3, pixels.data())) return 1;
    }
    return 0;
}
