// palette.cpp: median cut over the colour grid and nearest-colour mapping.
#include "palette.h"

#include <algorithm>
#include <cstring>

namespace tgaseq {

namespace {
// Reduces the colours of any number of pictures to one palette, then rewrites pictures as indices
// into it. Add gathers pixels into a grid of 32 cells per channel, and Palette reads that grid
// without changing it, so pictures added later count only in a later call. The palette can then be
// given to a PaletteMapper, which caches each answer as it is asked for, so pictures mapped by the
// same mapper share one set of indices.
constexpr int kGrid = 32;
// The cell at grid position (b, g, r), each 0 .. kGrid - 1.
std::size_t GridIndex(int b, int g, int r) { return std::size_t(r << 10 | g << 5 | b); }

// Bounds are grid positions, not 8-bit values, and count holds only after shrink. A shrunk box has
// pixels in the first and last slice of each side, which is why a split leaves neither half empty.
struct Box {
    int lo[3], hi[3];  // inclusive grid bounds per channel: 0 blue, 1 green, 2 red
    uint64_t count;
};
}  // namespace

ColourHistogram::ColourHistogram() : cells_(kGrid * kGrid * kGrid) {}

void ColourHistogram::Add(const Picture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, p += 3) {
            // The top five bits choose the cell (200 falls in 25), while the sums take the full
            // bytes, so averages are finer than the grid.
            Cell& c = cells_[GridIndex(p[0] >> 3, p[1] >> 3, p[2] >> 3)];
            ++c.count;
            c.b += p[0];
            c.g += p[1];
            c.r += p[2];
            if (!overflow_) {
                exact_.insert(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
                // Once a 257th colour is seen the set stops growing, which bounds its memory, and
                // the flag stays set.
                if (exact_.size() > 256) overflow_ = true;
            }
        }
    }
}

std::vector<RGBQUAD> ColourHistogram::Palette(int colours) const {
    std::vector<RGBQUAD> out;
    if (!overflow_) {
        // The set is sorted, so the entries come out by red, then green, then blue, whatever order
        // the pictures were added in.
        for (uint32_t c : exact_) out.push_back(RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
        return out;
    }
    // Calls visit(v, cell) for every grid cell of the box, v its grid position {b, g, r}.
    auto forEachCell = [&](const Box& box, auto&& visit) {
        for (int r = box.lo[2]; r <= box.hi[2]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[0]; b <= box.hi[0]; ++b) {
                    const int v[3] = {b, g, r};
                    visit(v, cells_[GridIndex(b, g, r)]);
                }
    };
    // Shrinks a box to the cells it holds and counts its pixels.
    auto shrink = [&](Box& box) {
        // The bounds start inverted so that the first occupied cell sets both ends.
        int lo[3] = {kGrid, kGrid, kGrid}, hi[3] = {-1, -1, -1};
        box.count = 0;
        forEachCell(box, [&](const int v[3], const Cell& c) {
            if (c.count == 0) return;
            box.count += c.count;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        });
        if (box.count != 0) std::copy(lo, lo + 3, box.lo), std::copy(hi, hi + 3, box.hi);
    };
    std::vector<Box> boxes{Box{{0, 0, 0}, {kGrid - 1, kGrid - 1, kGrid - 1}, 0}};
    shrink(boxes[0]);
    while (int(boxes.size()) < colours) {
        // The box with the widest side that can still be split.
        int pick = -1, axis = 0, widest = 0;
        for (int i = 0; i < int(boxes.size()); ++i)
            for (int a = 0; a < 3; ++a)
                if (boxes[std::size_t(i)].hi[a] - boxes[std::size_t(i)].lo[a] > widest) {
                    widest = boxes[std::size_t(i)].hi[a] - boxes[std::size_t(i)].lo[a];
                    pick = i;
                    axis = a;
                }
        // Every box is down to a single cell, so the palette ends up smaller than asked.
        if (pick < 0) break;
        Box& box = boxes[std::size_t(pick)];
        // Pixel counts per slice along the axis, then the median slice.
        std::vector<uint64_t> slice(kGrid, 0);
        forEachCell(box, [&](const int v[3], const Cell& c) { slice[std::size_t(v[axis])] += c.count; });
        uint64_t half = box.count / 2, run = 0;
        int cut = box.lo[axis];
        // The loop stops before the last slice, so the upper half keeps at least that one. With
        // counts 10, 0, 5, 85 in slices 4 to 7, half is 50, run only reaches 15, and cut ends at
        // 6.
        for (int s = box.lo[axis]; s < box.hi[axis]; ++s) {
            run += slice[std::size_t(s)];
            cut = s;
            if (run >= half) break;
        }
        // Copied before box is cut down. The push_back comes last because it may move the vector's
        // storage, after which box would dangle.
        Box upper = box;
        box.hi[axis] = cut;
        upper.lo[axis] = cut + 1;
        shrink(box);
        shrink(upper);
        boxes.push_back(upper);
    }
    for (const Box& box : boxes) {
        uint64_t n = 0, b = 0, g = 0, r = 0;
        forEachCell(box, [&](const int*, const Cell& c) { n += c.count, b += c.b, g += c.g, r += c.r; });
        if (n == 0) continue;
        // Adding n / 2 rounds to nearest: blues 10 and 11 give (21 + 1) / 2 = 11.
        out.push_back(RGBQUAD{BYTE((b + n / 2) / n), BYTE((g + n / 2) / n), BYTE((r + n / 2) / n), 0});
    }
    return out;
}

// The cache has one slot per 24-bit colour, 32 MiB in all; -1 marks a colour not yet asked for,
// hence a signed type wider than a byte.
PaletteMapper::PaletteMapper(std::vector<RGBQUAD> palette) : palette_(std::move(palette)), cache_(1u << 24, -1) {
    if (palette_.empty()) palette_.push_back(RGBQUAD{0, 0, 0, 0});
}

uint8_t PaletteMapper::Nearest(uint8_t b, uint8_t g, uint8_t r) {
    int16_t& hit = cache_[std::size_t(r) << 16 | std::size_t(g) << 8 | b];
    if (hit >= 0) return uint8_t(hit);
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < int(palette_.size()); ++i) {
        const RGBQUAD& q = palette_[std::size_t(i)];
        long db = long(q.rgbBlue) - b, dg = long(q.rgbGreen) - g, dr = long(q.rgbRed) - r;
        long d = db * db + dg * dg + dr * dr;
        // The strict comparison gives ties to the lowest index.
        if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
    }
    hit = int16_t(best);
    return uint8_t(best);
}

DibFrame PaletteMapper::Map(const Picture& picture) {
    DibFrame frame;
    MapInto(picture, frame);
    return frame;
}

void PaletteMapper::MapInto(const Picture& picture, DibFrame& frame) {
    frame.Reshape(picture.width, picture.height, 8);
    // In an 8-bit DIB the colour table follows the header directly, with room for 256 entries.
    std::memcpy(frame.format.data() + sizeof(BITMAPINFOHEADER), palette_.data(), palette_.size() * sizeof(RGBQUAD));
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* src = picture.Row(y);
        BYTE* dst = frame.TopRow(y);
        for (int x = 0; x < picture.width; ++x, src += 3) dst[x] = Nearest(src[0], src[1], src[2]);
    }
}

}  // namespace tgaseq
