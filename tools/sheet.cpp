// sheet.cpp: tgaseq sheet: a contact sheet, one PNG or JPEG with a title and a
// grid of thumbnails of the series' frames, each labelled with the number in
// its file name.
#include <algorithm>
#include <cctype>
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
#include "series_names.h"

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

constexpr int kTitle = 15;      // title strip above the grid

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

// The glyph of c, letters in upper case; '?' for characters the font lacks, null for a space.
const Glyph* GlyphOf(char c) {
    if (c == ' ') return nullptr;
    c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return GlyphOf('?');
}

void Fill(Picture& pic, int x0, int y0, int w, int h, const uint8_t colour[3]) {
    for (int y = std::max(0, y0); y < std::min(pic.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(pic.width, x0 + w); ++x) std::memcpy(pic.Row(y) + 3 * x, colour, 3);
}

// Text drawn with its top left corner at (x0, y0), cut at the picture's edge.
void DrawText(Picture& pic, int x0, int y0, const std::string& text) {
    for (char c : text) {
        if (const Glyph* g = GlyphOf(c))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col)) Fill(pic, x0 + col, y0 + row, 1, 1, kInk);
        x0 += 6;
    }
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    if (cl.args.size() != 2) throw UsageError("sheet needs PATH and OUT.png (or OUT.jpg)");
    const std::string& path = cl.args[0];
    const std::string& out = cl.args[1];
    long columns = cl.Number("columns", 6, 1, kMaxColumns);
    long width = cl.Number("width", 160, 32, 4096);
    long every = cl.Number("every", 0, 1);
    std::string ext = Extension(out);
    bool jpeg = ext == ".jpg" || ext == ".jpeg";
    if (!jpeg && ext != ".png") throw UsageError("OUT " + out + " must end in .png or .jpg: the sheet is one PNG or JPEG picture");
    RefuseUnreplaceable(out);
    RefuseClobber(cl, out);

    Module module(cl.modulePath);
    SeriesReader series(module, path);
    long length = series.Length();
    if (SeriesEnd past = LookPastEnd(series.Path(), length); !past.Quiet()) Note(cl, past.Text());
    FramePick pick = PickFrames(cl, series.Path(), length);
    const long asked = pick.Count();
    if (every == 0) every = (pick.Count() + kMaxCells - 1) / kMaxCells;
    pick.step *= every;
    long cells = pick.Count();
    columns = std::min(columns, cells);
    long rows = (cells + columns - 1) / columns;

    const AVIFILEINFO& fi = series.FileInfo();
    int tw = int(width);
    int th = CellHeight(width, fi.dwWidth, fi.dwHeight);
    std::string what = "a sheet of " + std::to_string(columns) + " x " + std::to_string(rows) + " cells of " +
                       std::to_string(tw) + " x " + std::to_string(th);
    std::size_t sheetW = CheckedProduct({std::size_t(columns), std::size_t(tw + kGap)}, what) + kGap;
    std::size_t sheetH = CheckedProduct({std::size_t(rows), std::size_t(th + kLabel + kGap)}, what) + kGap + kTitle;
    if (sheetW > kMaxSide || sheetH > kMaxSide)
        throw Failure(out + ": " + what + " would be " + std::to_string(sheetW) + " x " + std::to_string(sheetH) +
                      " pixels, more than " + std::to_string(kMaxSide) + " on a side; show fewer frames (--every), " +
                      (sheetW > kMaxSide ? "fewer columns" : "more columns") + " or smaller cells (--width)");
    CheckedProduct({sheetW, sheetH, 3}, out + ": " + what, kMaxSheetBytes);
    Picture sheet{int(sheetW), int(sheetH)};
    Fill(sheet, 0, 0, sheet.width, sheet.height, kBackground);
    // The title: the series' first and last frames shown, how many, and the size.
    const std::string& first = series.Path();
    DrawText(sheet, kGap + 1, kGap + 2,
             BaseName(FrameFileName(first, pick.first)) + " .. " + BaseName(FrameFileName(first, pick.Index(cells - 1))) +
                 ", " + std::to_string(cells) + " of " + std::to_string(length) + " frames, " +
                 std::to_string(fi.dwWidth) + " x " + std::to_string(fi.dwHeight));

    Scaler scaler;
    DibFrame frame;
    Picture thumb;
    long bad = 0;
    std::string firstBad;
    CatchInterrupt();  // a sheet is written whole or not at all, never cut off by Ctrl-C
    Progress progress("sheet", cells, cl.quiet);
    progress.Kept(0);  // the sheet is written whole at the end or not at all
    for (long c = 0; c < cells; ++c) {
        if (Interrupted()) {
            progress.Clear();
            std::cerr << "tgaseq sheet: interrupted; no sheet written\n";
            return kExitInterrupted;
        }
        long k = pick.Index(c);
        int x0 = int(kGap + (c % columns) * (tw + kGap));
        int y0 = int(kTitle + kGap + (c / columns) * (th + kLabel + kGap));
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
        std::string label = FrameNumberText(first, k);
        DrawText(sheet, x0 + 1, y0 + th + 2, label.empty() ? std::to_string(k) : label);
        progress.Update(c + 1);
    }
    progress.Clear();
    if (bad > 0)
        Note(cl, std::to_string(bad) + " frame" + (bad == 1 ? "" : "s") + " cannot be read and show as crossed-out cells; the first: " + firstBad);
    MadeFolders folders;
    if (std::string dir = ParentFolder(out); !dir.empty()) folders.Make(dir);
    if (jpeg) {
        DibFrame dib;
        ToDib(sheet, 24, dib);
        WriteImage(out, dib);
    } else {
        WritePng(out, sheet);
    }
    folders.Keep();
    if (!cl.quiet)
        std::cout << out << ": " << cells << " of " << (asked < length ? "the " + std::to_string(asked) + " frames asked"
                                                                        : std::to_string(length) + " frames")
                  << (every > 1 ? " (every " + std::to_string(every) + ")" : "")
                  << (asked < length ? ", of " + std::to_string(length) : "")
                  << ", " << columns << " x " << rows << " thumbnails of " << tw << " x " << th << ", sheet " << sheet.width
                  << " x " << sheet.height << "\n";
    return 0;
}

}  // namespace tgaseq
