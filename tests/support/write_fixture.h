// write_fixture.h: what the writing tests share: a scratch folder per test, its
// listing with contents, DIB frames made in code and the TGA bytes expected of them.
#ifndef TGASEQ_TESTS_SUPPORT_WRITE_FIXTURE_H
#define TGASEQ_TESTS_SUPPORT_WRITE_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/tga_builder.h"
#include "tgaseq/tgaseq.h"

namespace writetest {

using Bytes = std::vector<BYTE>;
using Listing = std::map<std::string, Bytes>;  // file name -> contents

constexpr BYTE kPadByte = 0xEE;  // fills DIB row padding, which must never be written

using TempDir = testsupport::TempFolder;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Every entry of the folder with its contents (a folder's contents are empty).
inline Listing ListFolder(const std::string& dir) {
    Listing listing;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        listing[entry.path().filename().string()] =
            entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : Bytes{};
    return listing;
}

inline std::uint32_t DibStride(int width, int bitCount) { return std::uint32_t((width * bitCount + 31) / 32 * 4); }

// A DIB format block and rows in it, as a host hands them over.
struct DibFrame {
    Bytes format;  // BITMAPINFOHEADER and palette
    Bytes rows;    // |height| rows of the stride, padding filled with kPadByte

    const BITMAPINFOHEADER& Header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(format.data()); }
    LONG FormatSize() const { return LONG(format.size()); }
    LONG RowsSize() const { return LONG(rows.size()); }
};

// Header of an uncompressed frame; paletteEntries RGBQUADs follow it, entry i
// being (blue i*3+1, green i*5+2, red i*7+3, reserved 0xAA).
inline Bytes MakeFormat(int bitCount, int width, int height, DWORD clrUsed, int paletteEntries) {
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = WORD(bitCount);
    bi.biCompression = BI_RGB;
    bi.biSizeImage = DibStride(width, bitCount) * std::uint32_t(height < 0 ? -height : height);
    bi.biClrUsed = clrUsed;
    Bytes format(sizeof bi);
    std::memcpy(format.data(), &bi, sizeof bi);
    for (int i = 0; i < paletteEntries; ++i)
        format.insert(format.end(), {BYTE(i * 3 + 1), BYTE(i * 5 + 2), BYTE(i * 7 + 3), BYTE(0xAA)});
    return format;
}

// Pixel bytes vary with the frame's seed, row and column; padding is kPadByte.
inline Bytes MakeRows(int bitCount, int width, int height, int seed = 0) {
    int cRows = height < 0 ? -height : height;
    std::uint32_t stride = DibStride(width, bitCount);
    std::uint32_t cbRow = std::uint32_t(width * (bitCount / 8));
    Bytes rows(std::size_t(stride) * std::size_t(cRows), kPadByte);
    for (int y = 0; y < cRows; ++y)
        for (std::uint32_t x = 0; x < cbRow; ++x) rows[std::size_t(y) * stride + x] = BYTE(seed * 31 + y * 17 + x * 3 + 1);
    return rows;
}

inline DibFrame MakeFrame(int bitCount, int width, int height, DWORD clrUsed = 0, int seed = 0) {
    int paletteEntries = bitCount == 8 ? (clrUsed == 0 ? 256 : int(clrUsed)) : 0;
    return DibFrame{MakeFormat(bitCount, width, height, clrUsed, paletteEntries), MakeRows(bitCount, width, height, seed)};
}

// The frame with its header changed by the test.
inline DibFrame WithHeader(DibFrame frame, const std::function<void(BITMAPINFOHEADER&)>& change) {
    change(*reinterpret_cast<BITMAPINFOHEADER*>(frame.format.data()));
    return frame;
}

// The TGA file expected of a frame: header, colour map for 8 bits, then the
// rows in buffer order without their padding.
inline Bytes ExpectedTga(const DibFrame& frame) {
    const BITMAPINFOHEADER& bi = frame.Header();
    bool mapped = bi.biBitCount == 8;
    int entries = mapped ? (bi.biClrUsed == 0 ? 256 : int(bi.biClrUsed)) : 0;
    int cRows = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
    Bytes out{0, BYTE(mapped ? 1 : 0), BYTE(mapped ? 1 : 2)};
    tgatest::PutWord(out, 0);
    tgatest::PutWord(out, WORD(entries));
    out.push_back(BYTE(mapped ? 24 : 0));
    tgatest::PutWord(out, 0);
    tgatest::PutWord(out, 0);
    tgatest::PutWord(out, WORD(bi.biWidth));
    tgatest::PutWord(out, WORD(cRows));
    out.push_back(BYTE(bi.biBitCount));
    out.push_back(BYTE(bi.biHeight < 0 ? 0x20 : 0));
    for (int i = 0; i < entries; ++i) {
        const BYTE* quad = frame.format.data() + sizeof(BITMAPINFOHEADER) + 4 * i;
        out.insert(out.end(), quad, quad + 3);
    }
    std::uint32_t stride = DibStride(bi.biWidth, bi.biBitCount);
    std::size_t cbRow = std::size_t(bi.biWidth) * (bi.biBitCount / 8);
    for (int y = 0; y < cRows; ++y) {
        const BYTE* row = frame.rows.data() + std::size_t(y) * stride;
        out.insert(out.end(), row, row + cbRow);
    }
    return out;
}

}  // namespace writetest

#endif  // TGASEQ_TESTS_SUPPORT_WRITE_FIXTURE_H
