// write_series.cpp: writes a 1920 x 1080 series the way a host does, for timing
// beside other writers. tgaseq_write_series MODE FOLDER FRAMES [BITS], BITS 8,
// 16 or 24 (the default), with MODE
//   module  Open with OF_CREATE, CreateStream, SetFormat, then Write per frame
//           through the module's tables (each frame replaced whole, by rename)
//   floor   open each file (creating it, or truncating the one there) and
//           write its bytes (header, colour map for 8 bits, rows: the module's
//           file) in one call
// Frames go to FOLDER/W000.TGA, W001.TGA, ... The seconds the frames took (the
// loop of writes alone, without start-up) go to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_series.h"
#include "host/module_host.h"

namespace {

using Clock = std::chrono::steady_clock;

int WriteThroughModule(const char* szFolder, int cFrames, WORD wBitCount) {
    ComPtr<IAVIFile> file = NewHandler();
    std::string first = tgabench::FrameFileName(std::string(szFolder) + "/W", 0, 3);
    AVISTREAMINFO si = tgabench::WriteStreamInfo();
    ComPtr<IAVIStream> stream;
    std::vector<BYTE> format = tgabench::WriteFormat(wBitCount);
    if (file->Open(first.c_str(), OF_CREATE | OF_WRITE) != S_OK || file->CreateStream(stream.outTyped(), &si) != S_OK ||
        stream->SetFormat(0, format.data(), LONG(format.size())) != S_OK)
        return 1;
    std::vector<BYTE> pixels = tgabench::WritePicture(wBitCount);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < cFrames; ++i)
        if (stream->Write(i, 1, pixels.data(), LONG(pixels.size()), AVIIF_KEYFRAME, nullptr, nullptr) != S_OK) {
            std::fprintf(stderr, "write_series: frame %d failed\n", i);
            return 1;
        }
    tgabench::PrintSecondsSince(start);
    return 0;
}

int WriteFloor(const char* szFolder, int cFrames, WORD wBitCount) {
    tgatest::Bytes bytes = tgabench::WriteFileImage(wBitCount);
    std::string prefix = std::string(szFolder) + "/W";
    std::vector<std::string> names;
    for (int i = 0; i < cFrames; ++i) names.push_back(tgabench::FrameFileName(prefix, i, 3));
    Clock::time_point start = Clock::now();
    for (const std::string& name : names) {
        int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return 1;
        ::close(fd);
    }
    tgabench::PrintSecondsSince(start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    WORD wBitCount = argc == 5 ? WORD(std::atoi(argv[4])) : 24;
    if ((argc != 4 && argc != 5) || (wBitCount != 8 && wBitCount != 16 && wBitCount != 24)) {
        std::fprintf(stderr, "usage: %s module|floor FOLDER FRAMES [8|16|24]\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    int cFrames = std::atoi(argv[3]);
    try {
        if (mode == "module") return WriteThroughModule(argv[2], cFrames, wBitCount);
    } catch (const std::exception& e) {  // the module or its factory is missing
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    if (mode == "floor") return WriteFloor(argv[2], cFrames, wBitCount);
    std::fprintf(stderr, "%s: unknown mode '%s'\n", argv[0], argv[1]);
    return 2;
}
