// read_series.cpp: reads a series the way a host does, for timing beside other
// readers. tgaseq_read_series MODE FIRST FRAMES, with MODE
//   module  Open through the module's tables, then ReadFormat and Read of each
//           frame into the host's buffer
//   floor   read each file whole and copy its bytes once into the host's buffer
//   floor128k  the same with the file read in requests of 128 KiB (the better
//           floor on a cold cache on some storage)
//   open    Open of the series (counting its frames, loading the first) only
//   rss     as module, then prints the frame's bytes and the peak resident
//           bytes above the host's own buffer after two frames (the first that
//           Open did not load) and after all of them
// FIRST names frame 0 (for example F000.TGA); FRAMES frames are read. Modes
// module and floor print the seconds their reading took (Open and the frames,
// without the process's start-up and exit), for compare to time them by.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_series.h"
#include "host/module_host.h"

namespace {

// A "Vm...:" figure of /proc/self/status, in bytes.
long long ReadStatusBytes(const char* szField) {
    FILE* f = std::fopen("/proc/self/status", "r");
    char achLine[256];
    long long kib = -1;
    std::size_t cch = std::strlen(szField);
    while (f != nullptr && std::fgets(achLine, sizeof achLine, f) != nullptr)
        if (std::strncmp(achLine, szField, cch) == 0) kib = std::atoll(achLine + cch + 1);
    if (f != nullptr) std::fclose(f);
    return kib * 1024;
}

enum class MODE { READ, OPEN, RSS };

int ReadThroughModule(const char* szFirst, int cFrames, MODE mode) {
    ComPtr<IAVIFile> file = NewHandler();
    long long cbBefore = ReadStatusBytes("VmRSS");
    auto start = std::chrono::steady_clock::now();
    if (file->Open(szFirst, OF_READ) != S_OK) {
        std::fprintf(stderr, "read_series: cannot open %s through %s\n", szFirst, TGASEQ_MODULE_PATH);
        return 1;
    }
    if (mode == MODE::OPEN) return 0;
    ComPtr<IAVIStream> stream;
    AVIFILEINFO info{};
    file->Info(&info, sizeof info);
    file->GetStream(stream.outTyped(), streamtypeVIDEO, 0);
    std::vector<BYTE> format(1064), pixels(info.dwSuggestedBufferSize, 0);
    int status = 0;
    long long cbPeakFirst = 0;
    for (int k = 0; k < cFrames && status == 0; ++k) {
        LONG cb = LONG(format.size());
        LONG cbPixels = 0;
        if (stream->ReadFormat(k, format.data(), &cb) != S_OK ||
            stream->Read(k, 1, pixels.data(), LONG(pixels.size()), &cbPixels, nullptr) != S_OK)
            status = 1;
        if (k == 1 || cFrames == 1) cbPeakFirst = ReadStatusBytes("VmHWM");  // frame 0 came with Open
    }
    if (status != 0) std::fprintf(stderr, "read_series: a frame of %s failed\n", szFirst);
    if (mode == MODE::READ) tgabench::PrintSecondsSince(start);
    if (mode == MODE::RSS) {
        long long cbHost = cbBefore + static_cast<long long>(pixels.size());
        std::printf("%lu %lld %lld\n", static_cast<unsigned long>(pixels.size()), cbPeakFirst - cbHost,
                    ReadStatusBytes("VmHWM") - cbHost);
    }
    return status;
}

// Reads cb bytes of fd from offset 0 into pch in requests of at most cbRequest.
bool ReadInRequests(int fd, BYTE* pch, std::size_t cb, std::size_t cbRequest) {
    for (std::size_t off = 0; off < cb;) {
        ssize_t n = ::pread(fd, pch + off, std::min(cbRequest, cb - off), off_t(off));
        if (n <= 0) return false;
        off += std::size_t(n);
    }
    return true;
}

// The floor: each file read whole (in requests of cbRequest), its bytes after
// the header copied once.
int ReadFloor(const char* szFirst, int cFrames, std::size_t cbRequest) {
    std::string first = szFirst;
    std::size_t iDigits = first.rfind('.');
    std::size_t cDigits = 0;
    while (cDigits < iDigits && std::isdigit(static_cast<unsigned char>(first[iDigits - cDigits - 1]))) ++cDigits;
    std::string prefix = first.substr(0, iDigits - cDigits), extension = first.substr(iDigits);
    // The buffers are sized by the first file and touched before the reading
    // starts, so no frame pays for fresh pages.
    std::vector<BYTE> file, pixels;
    if (int fd = ::open(szFirst, O_RDONLY); fd >= 0) {
        off_t cb = ::lseek(fd, 0, SEEK_END);
        ::close(fd);
        file.assign(std::size_t(std::max<off_t>(cb, 0)), 1);
        pixels.assign(file.size(), 1);
    }
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < cFrames; ++k) {
        char achNumber[16];
        std::snprintf(achNumber, sizeof achNumber, "%0*d", int(cDigits), k);
        int fd = ::open((prefix + achNumber + extension).c_str(), O_RDONLY);
        off_t cb = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
        if (cb < 18) return 1;
        if (file.size() < std::size_t(cb)) file.resize(std::size_t(cb));
        if (pixels.size() < std::size_t(cb)) pixels.resize(std::size_t(cb));
        if (!ReadInRequests(fd, file.data(), std::size_t(cb), cbRequest)) return 1;
        ::close(fd);
        std::memcpy(pixels.data(), file.data() + 18, std::size_t(cb) - 18);
    }
    tgabench::PrintSecondsSince(start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s module|floor|floor128k|open|rss FIRST FRAMES\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    int cFrames = std::atoi(argv[3]);
    try {
        if (mode == "floor") return ReadFloor(argv[2], cFrames, SIZE_MAX);
        if (mode == "floor128k") return ReadFloor(argv[2], cFrames, std::size_t(128) << 10);
        if (mode == "module") return ReadThroughModule(argv[2], cFrames, MODE::READ);
        if (mode == "open") return ReadThroughModule(argv[2], cFrames, MODE::OPEN);
        if (mode == "rss") return ReadThroughModule(argv[2], cFrames, MODE::RSS);
    } catch (const std::exception& e) {  // the module or its factory is missing
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    std::fprintf(stderr, "%s: unknown mode '%s'\n", argv[0], argv[1]);
    return 2;
}
