// tga_header.h: the 18-byte header of a TGA file as the file states it, read
// by the tool itself, to say what a frame holds beyond what the module hands
// out (alpha bits, run-length or raw, origin).
#pragma once

#include <optional>
#include <string>

namespace tgaseq {

struct TgaFileHeader {
    int imageType = 0;   // 1 colour-mapped, 2 true-colour, 3 grey; +8 run-length
    int depth = 0;       // bits per pixel in the file
    int alphaBits = 0;   // attribute bits per pixel (descriptor bits 0-3)
    int width = 0, height = 0;
    int colourMapFirst = 0, colourMapLength = 0, colourMapDepth = 0;
    bool runLength = false;
    bool topDown = false;      // descriptor bit 5: the first row is the top one
    bool rightToLeft = false;  // descriptor bit 4

    // "32 bit, 8 alpha bits, run-length, top-left origin"
    std::string Summary() const;
    // Alpha the file holds that the module's 8, 16 or 24-bit frames do not carry.
    bool HasAlpha() const { return alphaBits > 0 && (depth == 32 || depth == 16 || colourMapDepth == 32); }
    const char* Origin() const;
};

// The header of file, or nothing (with the reason in why) when it cannot be
// read or is not a TGA header.
std::optional<TgaFileHeader> ReadTgaHeader(const std::string& file, std::string* why = nullptr);

}  // namespace tgaseq
