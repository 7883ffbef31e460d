// write_series.cpp: writes a 1920 x 1080 24-bit series the way a host does, for
// timing beside other writers. tgaseq_write_series MODE FOLDER FRAMES, with MODE
//   module  Open with OF_CREATE, CreateStream, SetFormat, then Write per frame
//           through the module's tables (each frame replaced whole, by rename)
//   floor   create each file and write its bytes (header and rows) in one call
// Frames go to FOLDER/W000.TGA, W001.TGA, ...
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_series.h"
#include "tgaseq/tgaseq.h"

namespace {

using tgabench::kHeight;
using tgabench::kWidth;
constexpr DWORD kcbFrame = DWORD(kWidth) * 3 * kHeight;

std::vector<BYTE> Picture() {
    std::vector<BYTE> pixels(kcbFrame);
    unsigned state = 1;
    for (BYTE& b : pixels) b = BYTE((state = state * 1103515245u + 12345u) >> 16);
    return pixels;
}

int WriteThroughModule(const char* szFolder, int cFrames) {
    void* handle = dlopen(TGASEQ_MODULE_PATH, RTLD_NOW);
    auto getClassObject =
        handle != nullptr ? reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(handle, "DLLGETCLASSOBJECT")) : nullptr;
    IClassFactory* factory = nullptr;
    IAVIFile* file = nullptr;
    if (getClassObject == nullptr ||
        getClassObject(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
        factory->CreateInstance(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file)) != S_OK)
        return 1;
    factory->Release();
    std::string first = std::string(szFolder) + "/W000.TGA";
    AVISTREAMINFO si = tgabench::WriteStreamInfo();
    IAVIStream* stream = nullptr;
    BITMAPINFOHEADER bih = tgabench::WriteFormat24();
    if (file->Open(first.c_str(), OF_CREATE | OF_WRITE) != S_OK || file->CreateStream(&stream, &si) != S_OK ||
        stream->SetFormat(0, &bih, sizeof bih) != S_OK)
        return 1;
    std::vector<BYTE> pixels = Picture();
    for (int i = 0; i < cFrames; ++i)
        if (stream->Write(i, 1, pixels.data(), LONG(kcbFrame), AVIIF_KEYFRAME, nullptr, nullptr) != S_OK) {
            std::fprintf(stderr, "write_series: frame %d failed\n", i);
            return 1;
        }
    stream->Release();
    file->Release();
    return 0;
}

int WriteFloor(const char* szFolder, int cFrames) {
    std::vector<BYTE> bytes(18);
    bytes[2] = 2;  // raw true colour
    bytes[12] = BYTE(kWidth & 0xFF), bytes[13] = BYTE(kWidth >> 8);
    bytes[14] = BYTE(kHeight & 0xFF), bytes[15] = BYTE(kHeight >> 8);
    bytes[16] = 24;
    std::vector<BYTE> pixels = Picture();
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    for (int i = 0; i < cFrames; ++i) {
        char achName[4096];
        std::snprintf(achName, sizeof achName, "%s/W%03d.TGA", szFolder, i);
        int fd = ::open(achName, O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return 1;
        ::close(fd);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s module|floor FOLDER FRAMES\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    int cFrames = std::atoi(argv[3]);
    if (mode == "module") return WriteThroughModule(argv[2], cFrames);
    if (mode == "floor") return WriteFloor(argv[2], cFrames);
    std::fprintf(stderr, "%s: unknown mode '%s'\n", argv[0], argv[1]);
    return 2;
}
