// sheet.cpp: tgaseq sheet: a contact sheet, one PNG with a grid of thumbnails
// of the series' frames, each labelled with the number in its file name.
#include <algorithm>
#include <cstring>
#include <iostream>

extern "C" {
#include <libswscale/swscale.h>
}

#include "commands.h"
#include "image_file.h"
#include "picture.h"
#include "progress.h"
#include "series.h"

namespace tgaseq {

namespace {

constexpr int kGap = 4;         // pixels around and between cells
constexpr int kLabel = 11;      // label strip under each thumbnail
constexpr long kMaxCells = 100; // a longer series shows every k-th frame
const uint8_t kBackground[3] = {40, 40, 40};
const uint8_t kInk[3] = {230, 230, 230};

// 5 x 7 digits, one byte per row, bit 4 the leftmost pixel.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

void Fill(Picture& pic, int x0, int y0, int w, int h, const uint8_t colour[3]) {
    for (int y = std::max(0, y0); y < std::min(pic.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(pic.width, x0 + w); ++x) std::memcpy(pic.Row(y) + 3 * x, colour, 3);
}

// Digits of text drawn with their top left corner at (x0, y0); others skipped.
void DrawNumber(Picture& pic, int x0, int y0, const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (kDigits[c - '0'][row] & (0x10 >> col)) Fill(pic, x0 + col, y0 + row, 1, 1, kInk);
        x0 += 6;
    }
}

}  // namespace

int RunSheet(const CommandLine& cl) {
    if (cl.args.size() != 2) throw UsageError("sheet needs PATH and OUT.png");
    const std::string& path = cl.args[0];
    const std::string& out = cl.args[1];
    long columns = cl.Number("columns", 6, 1);
    long width = cl.Number("width", 160, 32);
    if (width > 4096) throw UsageError("--width is at most 4096");
    long every = cl.Number("every", 0, 1);

    Module module(cl.modulePath);
    SeriesReader series(module, path);
    long length = series.Length();
    if (every == 0) every = (length + kMaxCells - 1) / kMaxCells;
    long cells = (length + every - 1) / every;
    columns = std::min(columns, cells);
    long rows = (cells + columns - 1) / columns;

    const AVIFILEINFO& fi = series.FileInfo();
    int tw = int(width);
    int th = std::max(1, int((long(fi.dwHeight) * width + long(fi.dwWidth) / 2) / std::max(1L, long(fi.dwWidth))));
    Picture sheet(int(columns * (tw + kGap) + kGap), int(rows * (th + kLabel + kGap) + kGap));
    Fill(sheet, 0, 0, sheet.width, sheet.height, kBackground);

    Scaler scaler;
    Progress progress("sheet", cells, cl.quiet);
    for (long c = 0; c < cells; ++c) {
        long k = c * every;
        DibFrame frame = series.ReadFrame(k);
        // Fit the frame into the cell, keeping its shape, centred.
        double s = std::min(double(tw) / frame.Width(), double(th) / frame.Height());
        int w = std::clamp(int(frame.Width() * s + 0.5), 1, tw);
        int h = std::clamp(int(frame.Height() * s + 0.5), 1, th);
        Picture thumb = scaler.ToBgr(frame, w, h, SWS_AREA);
        int x0 = int(kGap + (c % columns) * (tw + kGap));
        int y0 = int(kGap + (c / columns) * (th + kLabel + kGap));
        for (int y = 0; y < h; ++y)
            std::memcpy(sheet.Row(y0 + (th - h) / 2 + y) + 3 * (x0 + (tw - w) / 2), thumb.Row(y), std::size_t(w) * 3);
        std::string label = FrameNumberText(path, k);
        DrawNumber(sheet, x0 + 1, y0 + th + 2, label.empty() ? std::to_string(k) : label);
        progress.Update(c + 1);
    }
    progress.Clear();
    WritePng(out, sheet);
    if (!cl.quiet)
        std::cout << out << ": " << cells << " of " << length << " frames" << (every > 1 ? " (every " + std::to_string(every) + ")" : "")
                  << ", " << columns << " x " << rows << " thumbnails of " << tw << " x " << th << ", sheet " << sheet.width
                  << " x " << sheet.height << "\n";
    return 0;
}

}  // namespace tgaseq
