// stb_read.cpp: decodes a series with stb_image, for timing beside the module:
// tgaseq_stb_read PREFIX DIGITS FRAMES reads PREFIX000.TGA, PREFIX001.TGA, ...
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PREFIX DIGITS FRAMES\n", argv[0]);
        return 2;
    }
    int cDigits = std::atoi(argv[2]);
    int cFrames = std::atoi(argv[3]);
    for (int i = 0; i < cFrames; ++i) {
        char achName[4096];
        int width, height, cChannels;
        std::snprintf(achName, sizeof achName, "%s%0*d.TGA", argv[1], cDigits, i);
        unsigned char* pixels = stbi_load(achName, &width, &height, &cChannels, 0);
        if (pixels == nullptr) {
            std::fprintf(stderr, "stb_read: %s: %s\n", achName, stbi_failure_reason());
            return 1;
        }
        stbi_image_free(pixels);
    }
    return 0;
}
