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
#include "output_file.h"
#include "picture.h"
#include "progress.h"
#include "series.h"
#include "series_end.h"

namespace tgaseq {

namespace {

constexpr int kGap = 4;         // pixels around and between cells
constexpr int kLabel = 11;      // label strip under each thumbnail
constexpr long kMaxCells = 100; // a longer series shows every k-th frame
const uint8_t kBackground[3] = {40, 40, 40};
const uint8_t kInk[3] = {230, 230, 230};
const uint8_t kBad[3] = {30, 30, 140};  // blue, green, red: dark red
constexpr long kMaxColumns = 1000;
constexpr std::size_t kMaxSide = 65535;                  // pixels on a side
constexpr std::size_t kMaxSheetBytes = std::size_t(1) << 30;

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

// The cell height for cells of width w and frames of the series' shape, kept
// between a quarter and four times the width so that no shape makes a cell
// of absurd size.
int CellHeight(long w, unsigned frameWidth, unsigned frameHeight) {
    long h = frameWidth == 0 ? w : long((double(frameHeight) * double(w)) / double(frameWidth) + 0.5);
    return int(std::clamp(h, std::max(1L, w / 4), 4 * w));
}

// A bad frame's cell: a dark red field with a cross.
void DrawPlaceholder(Picture& sheet, int x0, int y0, int w, int h) {
    Fill(sheet, x0, y0, w, h, kBad);
    for (int i = 0; i < std::max(w, h); ++i) {
        int x = int(long(i) * w / std::max(w, h)), y = int(long(i) * h / std::max(w, h));
        Fill(sheet, x0 + x, y0 + y, 1, 1, kInk);
        Fill(sheet, x0 + w - 1 - x, y0 + y, 1, 1, kInk);
    }
}

}  // namespace

int RunSheet(const CommandLine& cl) {
    if (cl.args.size() != 2) throw UsageError("sheet needs PATH and OUT.png");
    const std::string& path = cl.args[0];
    const std::string& out = cl.args[1];
    long columns = cl.Number("columns", 6, 1, kMaxColumns);
    long width = cl.Number("width", 160, 32, 4096);
    long every = cl.Number("every", 0, 1);
    if (Extension(out) != ".png") throw UsageError("OUT " + out + " must end in .png: the sheet is one PNG picture");
    RefuseNonRegular(out);

    Module module(cl.modulePath);
    SeriesReader series(module, path);
    long length = series.Length();
    if (SeriesEnd past = LookPastEnd(path, length); !past.Quiet()) Note(cl, past.Text());
    if (every == 0) every = (length + kMaxCells - 1) / kMaxCells;
    long cells = (length + every - 1) / every;
    columns = std::min(columns, cells);
    long rows = (cells + columns - 1) / columns;

    const AVIFILEINFO& fi = series.FileInfo();
    int tw = int(width);
    int th = CellHeight(width, fi.dwWidth, fi.dwHeight);
    std::string what = "a sheet of " + std::to_string(columns) + " x " + std::to_string(rows) + " cells of " +
                       std::to_string(tw) + " x " + std::to_string(th);
    std::size_t sheetW = CheckedProduct({std::size_t(columns), std::size_t(tw + kGap)}, what) + kGap;
    std::size_t sheetH = CheckedProduct({std::size_t(rows), std::size_t(th + kLabel + kGap)}, what) + kGap;
    if (sheetW > kMaxSide || sheetH > kMaxSide)
        throw Failure(out + ": " + what + " would be " + std::to_string(sheetW) + " x " + std::to_string(sheetH) +
                      " pixels, more than " + std::to_string(kMaxSide) + " on a side; show fewer frames (--every), fewer columns or smaller cells (--width)");
    CheckedProduct({sheetW, sheetH, 3}, out + ": " + what, kMaxSheetBytes);
    Picture sheet{int(sheetW), int(sheetH)};
    Fill(sheet, 0, 0, sheet.width, sheet.height, kBackground);

    Scaler scaler;
    DibFrame frame;
    Picture thumb;
    long bad = 0;
    std::string firstBad;
    Progress progress("sheet", cells, cl.quiet);
    for (long c = 0; c < cells; ++c) {
        long k = c * every;
        int x0 = int(kGap + (c % columns) * (tw + kGap));
        int y0 = int(kGap + (c / columns) * (th + kLabel + kGap));
        try {
            series.ReadFrameInto(k, frame);
            // Fit the frame into the cell, keeping its shape, centred.
            double s = std::min(double(tw) / frame.Width(), double(th) / frame.Height());
            int w = std::clamp(int(frame.Width() * s + 0.5), 1, tw);
            int h = std::clamp(int(frame.Height() * s + 0.5), 1, th);
            thumb = scaler.ToBgr(frame, w, h, SWS_AREA);
            for (int y = 0; y < h; ++y)
                std::memcpy(sheet.Row(y0 + (th - h) / 2 + y) + 3 * (x0 + (tw - w) / 2), thumb.Row(y), std::size_t(w) * 3);
        } catch (const Failure& e) {
            if (bad++ == 0) firstBad = e.what();
            DrawPlaceholder(sheet, x0, y0, tw, th);
        }
        std::string label = FrameNumberText(path, k);
        DrawNumber(sheet, x0 + 1, y0 + th + 2, label.empty() ? std::to_string(k) : label);
        progress.Update(c + 1);
    }
    progress.Clear();
    if (bad > 0)
        Note(cl, std::to_string(bad) + " frame" + (bad == 1 ? "" : "s") + " cannot be read and show as crossed-out cells; the first: " + firstBad);
    WritePng(out, sheet);
    if (!cl.quiet)
        std::cout << out << ": " << cells << " of " << length << " frames" << (every > 1 ? " (every " + std::to_string(every) + ")" : "")
                  << ", " << columns << " x " << rows << " thumbnails of " << tw << " x " << th << ", sheet " << sheet.width
                  << " x " << sheet.height << "\n";
    return 0;
}

}  // namespace tgaseq
