// tga_format.cpp: the table of accepted TGA pixel depths, and the grey-and-alpha
// layout of 16-bit grey-level files.
#include "tga/tga_format.h"

namespace {
constexpr TGADEPTHINFO g_aDepths[] = {
    {1, 1, 1, 1, 2},
    {8, 8, 1, 1, 256},
    {15, 16, 2, 2, 0},
    {16, 16, 2, 2, 0},
    {24, 24, 3, 3, 0},
    {32, 24, 4, 3, 0},
};
constexpr TGADEPTHINFO g_greyAlpha = {16, 8, 2, 1, 256};
}  // namespace

const TGADEPTHINFO* FindTgaDepth(const TGAHEADER& hdr) {
    if (IsTgaGreyAlpha(hdr)) return &g_greyAlpha;
    for (const TGADEPTHINFO& info : g_aDepths)
        if (info.bPixelDepth == hdr.bPixelDepth) return &info;
    return nullptr;
}
