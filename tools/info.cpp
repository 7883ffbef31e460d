// info.cpp: tgaseq info: the series as the module reports it, as text or JSON.
#include <cstdio>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "series.h"

namespace tgaseq {

namespace {

std::string FourCC(DWORD fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((fcc >> (8 * i)) & 0xFF);
    return s;
}

// A fixed-size text field of a record, up to its terminator.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Every frame's format block (ReadFormat); the rows are not read.
std::vector<DibFrame> ReadFormats(const SeriesReader& series) {
    std::vector<DibFrame> frames(std::size_t(series.Length()));
    for (long k = 0; k < series.Length(); ++k) frames[std::size_t(k)].format = series.ReadFormat(k);
    return frames;
}

double Fps(DWORD rate, DWORD scale) { return scale != 0 ? double(rate) / scale : 0.0; }
double Duration(DWORD length, DWORD rate, DWORD scale) { return rate != 0 ? double(length) * scale / rate : 0.0; }

nlohmann::ordered_json Names(DWORD bits, std::initializer_list<std::pair<DWORD, const char*>> table) {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& [bit, name] : table)
        if (bits & bit) names.push_back(name);
    return names;
}

void PrintJson(const SeriesReader& series, const std::vector<DibFrame>* frames) {
    const std::string& path = series.Path();
    const AVIFILEINFO& fi = series.FileInfo();
    const AVISTREAMINFO& si = series.StreamInfo();
    nlohmann::ordered_json doc;
    doc["file"] = {
        {"path", path},
        {"file_type", Text(fi.szFileType)},
        {"streams", fi.dwStreams},
        {"width", fi.dwWidth},
        {"height", fi.dwHeight},
        {"length", fi.dwLength},
        {"rate", fi.dwRate},
        {"scale", fi.dwScale},
        {"frame_rate", Fps(fi.dwRate, fi.dwScale)},
        {"duration", Duration(fi.dwLength, fi.dwRate, fi.dwScale)},
        {"suggested_buffer_size", fi.dwSuggestedBufferSize},
        {"max_bytes_per_sec", fi.dwMaxBytesPerSec},
        {"caps", fi.dwCaps},
        {"caps_names", Names(fi.dwCaps, {{AVIFILECAPS_CANREAD, "can_read"},
                                         {AVIFILECAPS_CANWRITE, "can_write"},
                                         {AVIFILECAPS_ALLKEYFRAMES, "all_key_frames"}})},
        {"flags", fi.dwFlags},
        {"edit_count", fi.dwEditCount},
    };
    doc["stream"] = {
        {"index", 0},
        {"type", FourCC(si.fccType)},
        {"handler", si.fccHandler},
        {"name", Text(si.szName)},
        {"first_file", FrameFileName(path, 0)},
        {"last_file", FrameFileName(path, long(si.dwLength) - 1)},
        {"start", si.dwStart},
        {"length", si.dwLength},
        {"rate", si.dwRate},
        {"scale", si.dwScale},
        {"frame_rate", Fps(si.dwRate, si.dwScale)},
        {"duration", Duration(si.dwLength, si.dwRate, si.dwScale)},
        {"suggested_buffer_size", si.dwSuggestedBufferSize},
        {"flags", si.dwFlags},
        {"flags_names", Names(si.dwFlags, {{AVISTREAMINFO_FORMATCHANGES, "format_changes"}})},
        {"caps", si.dwCaps},
        {"priority", si.wPriority},
        {"language", si.wLanguage},
        {"initial_frames", si.dwInitialFrames},
        {"quality", si.dwQuality},
        {"sample_size", si.dwSampleSize},
        {"frame_rect",
         {{"left", si.rcFrame.left}, {"top", si.rcFrame.top}, {"right", si.rcFrame.right}, {"bottom", si.rcFrame.bottom}}},
        {"edit_count", si.dwEditCount},
        {"format_change_count", si.dwFormatChangeCount},
    };
    if (frames != nullptr) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t k = 0; k < frames->size(); ++k) {
            const DibFrame& e = (*frames)[k];
            const BITMAPINFOHEADER& bih = e.Header();
            list.push_back({{"index", k},
                            {"file", FrameFileName(path, long(k))},
                            {"width", bih.biWidth},
                            {"height", bih.biHeight},
                            {"bit_count", bih.biBitCount},
                            {"compression", bih.biCompression},
                            {"size_image", bih.biSizeImage},
                            {"palette_entries", e.PaletteEntries()},
                            {"format_size", e.format.size()}});
        }
        doc["frames"] = list;
    }
    std::cout << doc.dump(2) << "\n";
}

void PrintText(const SeriesReader& series, const std::vector<DibFrame>* frames) {
    const std::string& path = series.Path();
    const AVIFILEINFO& fi = series.FileInfo();
    const AVISTREAMINFO& si = series.StreamInfo();
    double fps = Fps(si.dwRate, si.dwScale);
    std::printf("%s\n", Text(si.szName).c_str());
    std::printf("  file type     %s\n", Text(fi.szFileType).c_str());
    std::printf("  frames        %u (%s .. %s)\n", si.dwLength, FrameFileName(path, 0).c_str(),
                FrameFileName(path, long(si.dwLength) - 1).c_str());
    std::printf("  frame size    %u x %u\n", fi.dwWidth, fi.dwHeight);
    std::printf("  rate          %u/%u = %.3g fps, duration %.3f s\n", si.dwRate, si.dwScale, fps,
                Duration(si.dwLength, si.dwRate, si.dwScale));
    std::printf("  buffer size   %u bytes per frame\n", fi.dwSuggestedBufferSize);
    std::printf("  caps          0x%02X%s%s%s\n", fi.dwCaps, fi.dwCaps & AVIFILECAPS_CANREAD ? " can-read" : "",
                fi.dwCaps & AVIFILECAPS_CANWRITE ? " can-write" : "",
                fi.dwCaps & AVIFILECAPS_ALLKEYFRAMES ? " all-key-frames" : "");
    std::printf("  stream flags  0x%08X%s\n", si.dwFlags,
                si.dwFlags & AVISTREAMINFO_FORMATCHANGES ? " format-changes" : "");
    if (frames == nullptr) return;
    for (std::size_t k = 0; k < frames->size(); ++k) {
        const DibFrame& e = (*frames)[k];
        const BITMAPINFOHEADER& bih = e.Header();
        std::printf("  %5zu  %-28s %2u bit  %5d x %-5d  %4d palette entries\n", k, FrameFileName(path, long(k)).c_str(),
                    bih.biBitCount, bih.biWidth, bih.biHeight, e.PaletteEntries());
    }
}

}  // namespace

int RunInfo(const CommandLine& cl) {
    if (cl.args.size() != 1) throw UsageError("info needs one PATH");
    Module module(cl.modulePath);
    SeriesReader series(module, cl.args[0]);
    std::vector<DibFrame> frames;
    if (cl.Flag("frames")) frames = ReadFormats(series);
    const std::vector<DibFrame>* list = cl.Flag("frames") ? &frames : nullptr;
    if (cl.Flag("json")) PrintJson(series, list);
    else if (!cl.quiet) PrintText(series, list);
    return 0;
}

}  // namespace tgaseq
