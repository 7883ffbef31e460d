// tgaseq.cpp: the command-line host of the TGA-sequence handler. It loads the
// module by its exports and works only through the interface tables.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module_client.h"

namespace tgaseq {
namespace {

constexpr const char* kVersion = "0.1.0";

const char* const kUsage =
    "usage: tgaseq [--module PATH] [--quiet] COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  info PATH [--frames] [--json]   describe the TGA series whose first frame PATH names\n"
    "\n"
    "Options:\n"
    "  --module PATH   load the handler module from PATH (default: tgaseq.so next to\n"
    "                  this program)\n"
    "  --quiet         print nothing but errors\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "PATH names one frame of a numbered series, e.g. shots/SHOT0010.TGA; the series\n"
    "runs from that number up to the first missing file.\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string modulePath = DefaultModulePath();
    bool quiet = false;
    bool frames = false;
    bool json = false;
    std::vector<std::string> args;
};

Options ParseArgs(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--module") {
            if (++i >= argc) throw UsageError("--module needs a path");
            opt.modulePath = argv[i];
        } else if (a == "--quiet" || a == "-q") {
            opt.quiet = true;
        } else if (a == "--frames") {
            opt.frames = true;
        } else if (a == "--json") {
            opt.json = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "--help" && a != "--version") {
            throw UsageError("unknown option " + a);
        } else {
            opt.args.push_back(a);
        }
    }
    return opt;
}

// The file name of frame k, formed as the handler forms it: the digits just
// before the extension are the frame number, padded to their width.
std::string FrameFileName(const std::string& path, long k) {
    std::size_t base = path.find_last_of('/') + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < base) dot = path.size();
    std::size_t digits = dot;
    while (digits > base && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
    if (digits == dot) return path;
    unsigned long number = std::stoul(path.substr(digits, dot - digits)) + static_cast<unsigned long>(k);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lu", int(dot - digits), number);
    return path.substr(0, digits) + buf + path.substr(dot);
}

std::string FourCC(DWORD fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((fcc >> (8 * i)) & 0xFF);
    return s;
}

struct FrameFormat {
    BITMAPINFOHEADER bih{};
    LONG cbFormat = 0;
};

FrameFormat ReadFrameFormat(IAVIStream* stream, LONG pos, const std::string& name) {
    FrameFormat f;
    std::vector<BYTE> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    LONG cb = LONG(buf.size());
    HRESULT hr = stream->ReadFormat(pos, buf.data(), &cb);
    if (hr != S_OK) throw Failure(name + ": " + DescribeResult(hr));
    std::memcpy(&f.bih, buf.data(), sizeof f.bih);
    f.cbFormat = cb;
    return f;
}

struct SeriesInfo {
    AVIFILEINFO file{};
    AVISTREAMINFO stream{};
    std::vector<FrameFormat> frames;
};

SeriesInfo Inspect(const Module& module, const std::string& path, bool withFrames) {
    Ref<IAVIFile> file = module.NewFile();
    HRESULT hr = file->Open(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
    if (hr != S_OK) throw Failure(path + ": " + DescribeResult(hr));
    SeriesInfo info;
    file->Info(&info.file, sizeof info.file);
    Ref<IAVIStream> stream;
    hr = file->GetStream(stream.put(), streamtypeVIDEO, 0);
    if (hr != S_OK) throw Failure(path + ": " + DescribeResult(hr));
    stream->Info(&info.stream, sizeof info.stream);
    if (withFrames)
        for (LONG k = 0; k < LONG(info.stream.dwLength); ++k)
            info.frames.push_back(ReadFrameFormat(stream.get(), k, FrameFileName(path, k)));
    return info;
}

int PaletteEntries(const BITMAPINFOHEADER& bih) { return bih.biBitCount <= 8 ? 1 << bih.biBitCount : 0; }

void PrintJson(const std::string& path, const SeriesInfo& info) {
    const AVISTREAMINFO& si = info.stream;
    const AVIFILEINFO& fi = info.file;
    nlohmann::ordered_json doc;
    doc["file"] = {
        {"path", path},
        {"file_type", fi.szFileType},
        {"streams", fi.dwStreams},
        {"width", fi.dwWidth},
        {"height", fi.dwHeight},
        {"length", fi.dwLength},
        {"rate", fi.dwRate},
        {"scale", fi.dwScale},
        {"suggested_buffer_size", fi.dwSuggestedBufferSize},
        {"caps", fi.dwCaps},
        {"flags", fi.dwFlags},
    };
    double duration = si.dwRate != 0 ? double(si.dwLength) * si.dwScale / si.dwRate : 0.0;
    doc["stream"] = {
        {"type", FourCC(si.fccType)},
        {"name", si.szName},
        {"length", si.dwLength},
        {"rate", si.dwRate},
        {"scale", si.dwScale},
        {"duration", duration},
        {"suggested_buffer_size", si.dwSuggestedBufferSize},
        {"flags", si.dwFlags},
        {"frame_rect", {si.rcFrame.left, si.rcFrame.top, si.rcFrame.right, si.rcFrame.bottom}},
        {"first_file", FrameFileName(path, 0)},
        {"last_file", FrameFileName(path, long(si.dwLength) - 1)},
    };
    if (!info.frames.empty()) {
        nlohmann::ordered_json frames = nlohmann::ordered_json::array();
        for (std::size_t k = 0; k < info.frames.size(); ++k) {
            const BITMAPINFOHEADER& bih = info.frames[k].bih;
            frames.push_back({{"index", k},
                              {"file", FrameFileName(path, long(k))},
                              {"width", bih.biWidth},
                              {"height", bih.biHeight},
                              {"bit_count", bih.biBitCount},
                              {"size_image", bih.biSizeImage},
                              {"palette_entries", PaletteEntries(bih)},
                              {"format_size", info.frames[k].cbFormat}});
        }
        doc["frames"] = frames;
    }
    std::cout << doc.dump(2) << "\n";
}

void PrintText(const std::string& path, const SeriesInfo& info) {
    const AVISTREAMINFO& si = info.stream;
    const AVIFILEINFO& fi = info.file;
    double fps = si.dwScale != 0 ? double(si.dwRate) / si.dwScale : 0.0;
    std::printf("%s\n", si.szName);
    std::printf("  file type     %s\n", fi.szFileType);
    std::printf("  frames        %u (%s .. %s)\n", si.dwLength, FrameFileName(path, 0).c_str(),
                FrameFileName(path, long(si.dwLength) - 1).c_str());
    std::printf("  frame size    %u x %u\n", fi.dwWidth, fi.dwHeight);
    std::printf("  rate          %u/%u = %.3g fps, duration %.3f s\n", si.dwRate, si.dwScale, fps,
                fps > 0 ? si.dwLength / fps : 0.0);
    std::printf("  buffer size   %u bytes per frame\n", fi.dwSuggestedBufferSize);
    std::printf("  caps          0x%02X%s%s%s\n", fi.dwCaps, fi.dwCaps & AVIFILECAPS_CANREAD ? " can-read" : "",
                fi.dwCaps & AVIFILECAPS_CANWRITE ? " can-write" : "",
                fi.dwCaps & AVIFILECAPS_ALLKEYFRAMES ? " all-key-frames" : "");
    std::printf("  stream flags  0x%08X%s\n", si.dwFlags,
                si.dwFlags & AVISTREAMINFO_FORMATCHANGES ? " format-changes" : "");
    for (std::size_t k = 0; k < info.frames.size(); ++k) {
        const BITMAPINFOHEADER& bih = info.frames[k].bih;
        std::printf("  %5zu  %-28s %2u bit  %5d x %-5d  %4d palette entries\n", k,
                    FrameFileName(path, long(k)).c_str(), bih.biBitCount, bih.biWidth, bih.biHeight,
                    PaletteEntries(bih));
    }
}

int RunInfo(const Options& opt) {
    if (opt.args.size() != 2) throw UsageError("info needs one PATH");
    Module module(opt.modulePath);
    SeriesInfo info = Inspect(module, opt.args[1], opt.frames);
    if (opt.json) PrintJson(opt.args[1], info);
    else if (!opt.quiet) PrintText(opt.args[1], info);
    return 0;
}

int Run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "tgaseq " << kVersion << "\n";
            return 0;
        }
    }
    Options opt = ParseArgs(argc, argv);
    if (opt.args.empty()) throw UsageError("no command given");
    if (opt.args[0] == "info") return RunInfo(opt);
    throw UsageError("unknown command " + opt.args[0]);
}

}  // namespace
}  // namespace tgaseq

int main(int argc, char** argv) {
    try {
        return tgaseq::Run(argc, argv);
    } catch (const tgaseq::UsageError& e) {
        std::cerr << "tgaseq: " << e.what() << "\n" << tgaseq::kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tgaseq: " << e.what() << "\n";
        return 1;
    }
}
