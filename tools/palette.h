// palette.h: an 8-bit palette for a set of pictures by median cut, and the
// mapping of every pixel to its nearest palette colour.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "picture.h"

namespace tgaseq {

// Colours seen in pictures: counts and colour sums on a 5-bit-per-channel
// grid, plus the exact colours while there are no more than 256 of them.
class ColourHistogram {
public:
    ColourHistogram();
    void Add(const Picture& picture);

    // At most 256 colours: the exact colours when few enough, otherwise the
    // means of the boxes that median cut leaves (split at the median of the
    // pixel count along the longest side of the box with the widest side).
    std::vector<RGBQUAD> Palette(int colours = 256) const;

private:
    struct Cell {
        uint64_t count = 0, b = 0, g = 0, r = 0;
    };
    std::vector<Cell> cells_;
    std::set<uint32_t> exact_;
    bool overflow_ = false;
};

// Nearest palette entry by squared distance in RGB; answers are remembered per colour.
class PaletteMapper {
public:
    explicit PaletteMapper(std::vector<RGBQUAD> palette);
    uint8_t Nearest(uint8_t b, uint8_t g, uint8_t r);
    // An 8-bit frame of the picture with this palette.
    DibFrame Map(const Picture& picture);
    // The same into frame, whose buffers are reused when it has the picture's size.
    void MapInto(const Picture& picture, DibFrame& frame);

private:
    std::vector<RGBQUAD> palette_;
    std::vector<int16_t> cache_;
};

}  // namespace tgaseq
