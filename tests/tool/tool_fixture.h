// tool_fixture.h: what the tool tests share: TGA series made in code, the
// module's own frames as the reference, PNG files read back, and the videos
// ffmpeg makes and decodes.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/module_host.h"
#include "support/temp_folder.h"
#include "support/tga_builder.h"
#include "tool/tool_runner.h"

namespace tooltest {

using Bytes = std::vector<uint8_t>;

// One frame of a generated series.
struct FrameShape {
    int width = 40;
    int height = 30;
    int depth = 24;  // 8 (colour-mapped), 16 (5-5-5), 24, or 32 (8 alpha bits, top-left origin)
    bool rle = false;
};

// Colour of pixel (x, y) of frame k, top row 0: many colours, different each frame.
inline void PatternColour(int x, int y, int k, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(x * 7 + k * 13);
    g = uint8_t(y * 11 + k * 5);
    b = uint8_t((x ^ y) * 3 + k);
}

// Writes frame k of the pattern as a TGA file.
inline void WriteFrame(const std::string& file, const FrameShape& shape, int k) {
    BYTE type = shape.depth == 8 ? TGA_TYPE_MAPPED : TGA_TYPE_TRUECOLOR;
    if (shape.rle) type = BYTE(type | TGA_TYPE_RLE);
    tgatest::TgaBuilder tga(type, shape.width, shape.height, BYTE(shape.depth));
    if (shape.depth == 32) tga.hdr.bDescriptor = BYTE(8 | TGA_TOPTOBOTTOM);
    if (shape.depth == 8) {
        Bytes map;
        for (int i = 0; i < 256; ++i) tgatest::PutBgr(map, BYTE(i * 7 + k), BYTE(255 - i), BYTE(i));
        tga.ColorMap(0, 24, map);
    }
    for (int i = 0; i < shape.height; ++i) {
        int y = shape.depth == 32 ? i : shape.height - 1 - i;  // bottom row first unless top-down
        Bytes row;
        for (int x = 0; x < shape.width; ++x) {
            uint8_t r, g, b;
            PatternColour(x, y, k, r, g, b);
            if (shape.depth == 8) row.push_back(BYTE(x + 3 * y + k));
            else if (shape.depth == 16) tgatest::PutWord(row, tgatest::Rgb555(r >> 3, g >> 3, b >> 3));
            else tgatest::PutBgr(row, b, g, r);
            if (shape.depth == 32) row.push_back(BYTE(x * 9));
        }
        tga.Row(row);
    }
    tgatest::WriteFileBytes(file, tga.Build());
}

// Writes a series prefix0000.TGA ... in dir, one shape per frame; returns the first name.
inline std::string WriteSeries(const std::string& dir, const std::vector<FrameShape>& frames,
                               const std::string& prefix = "SHOT") {
    char name[64];
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::snprintf(name, sizeof name, "%s%04zu.TGA", prefix.c_str(), k);
        WriteFrame(dir + "/" + name, frames[k], int(k));
    }
    return dir + "/" + prefix + "0000.TGA";
}

// A frame as the module delivers it, and its colours as RGB, top row first.
struct ModuleFrame {
    Bytes format, rows;
    int width = 0, height = 0, depth = 0;
    Bytes rgb;
    const RGBQUAD* Palette() const { return reinterpret_cast<const RGBQUAD*>(format.data() + sizeof(BITMAPINFOHEADER)); }
    int PaletteEntries() const { return int((format.size() - sizeof(BITMAPINFOHEADER)) / 4); }
};

inline uint8_t Widen5(unsigned v) { return uint8_t(v << 3 | v >> 2); }

// Every frame of the series, read through the module's tables.
inline std::vector<ModuleFrame> ReadModuleFrames(const std::string& path, AVISTREAMINFO* info = nullptr,
                                                 AVIFILEINFO* fileInfo = nullptr) {
    ComPtr<IAVIFile> file = NewHandler();
    EXPECT_EQ(file->Open(path.c_str(), OF_READ), S_OK) << path;
    ComPtr<IAVIStream> stream;
    EXPECT_EQ(file->GetStream(stream.outTyped(), streamtypeVIDEO, 0), S_OK);
    std::vector<ModuleFrame> frames;
    if (!stream) return frames;
    AVISTREAMINFO si{};
    stream->Info(&si, sizeof si);
    if (info != nullptr) *info = si;
    if (fileInfo != nullptr) file->Info(fileInfo, sizeof *fileInfo);
    for (LONG k = 0; k < LONG(si.dwLength); ++k) {
        ModuleFrame f;
        LONG cb = 0;
        EXPECT_EQ(stream->ReadFormat(k, nullptr, &cb), S_OK);
        f.format.resize(std::size_t(cb));
        EXPECT_EQ(stream->ReadFormat(k, f.format.data(), &cb), S_OK);
        LONG bytes = 0;
        EXPECT_EQ(stream->Read(k, 1, nullptr, 0, &bytes, nullptr), S_OK);
        f.rows.resize(std::size_t(bytes));
        EXPECT_EQ(stream->Read(k, 1, f.rows.data(), bytes, nullptr, nullptr), S_OK);
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, f.format.data(), sizeof bih);
        f.width = bih.biWidth, f.height = bih.biHeight, f.depth = bih.biBitCount;
        std::size_t stride = std::size_t((f.width * f.depth + 31) / 32 * 4);
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* row = f.rows.data() + std::size_t(f.height - 1 - y) * stride;
            for (int x = 0; x < f.width; ++x) {
                if (f.depth == 8) {
                    const RGBQUAD& q = f.Palette()[row[x]];
                    f.rgb.insert(f.rgb.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
                } else if (f.depth == 16) {
                    unsigned w = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
                    f.rgb.insert(f.rgb.end(), {Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31)});
                } else {
                    f.rgb.insert(f.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                }
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

struct RgbImage {
    int width = 0, height = 0;
    Bytes rgb;
};

inline RgbImage ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbImage out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return RgbImage{};
    out.width = int(image.width), out.height = int(image.height);
    return out;
}

inline void WritePng(const std::string& path, const RgbImage& img) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(img.width);
    image.height = png_uint_32(img.height);
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, img.rgb.data(), 0, nullptr));
}

// ffmpeg's decode of every frame of a video as packed RGB, frames one after another.
inline Bytes FfmpegRgb(const std::string& video) {
    RunResult r = Run({TGASEQ_FFMPEG, "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Bytes(r.out.begin(), r.out.end());
}

// ffprobe's view of the first video stream, frames counted by decoding.
inline nlohmann::json Probe(const std::string& video) {
    RunResult r = Run({TGASEQ_FFPROBE, "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt", "-of", "json", video});
    EXPECT_EQ(r.code, 0) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    if (doc.is_discarded() || doc["streams"].empty()) return nlohmann::json::object();
    return doc["streams"][0];
}

// Makes a video with ffmpeg from one of its test sources.
inline void MakeVideo(const std::string& out, const std::string& source, int frames, const std::vector<std::string>& codec) {
    std::vector<std::string> args = {TGASEQ_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                                     std::to_string(frames)};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(out);
    RunResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
}

inline std::vector<std::string> FolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed (scripts/deps.sh --test)";
    }
    testsupport::TempFolder dir{"tool"};
    std::string File(const std::string& name) const { return dir.File(name); }
    // s with every $ standing for the scratch folder, as the case tables write paths.
    std::string Expand(const std::string& s) const {
        std::string out = s;
        for (std::size_t at; (at = out.find('$')) != std::string::npos;) out.replace(at, 1, dir.Path());
        return out;
    }
};

}  // namespace tooltest
