// write_helper.cpp: a second process for the host tests, run as the invoking
// user or (through setpriv) as another one: writes one frame through the loaded
// module, holds an advisory lock on a file, or rewrites a series until killed.
//   write MODULE NAME SEED UMASK  one 24-bit frame as NAME (index 0 of a new
//                                 series); prints Write's result as 0x%08X
//   read MODULE NAME              opens NAME for reading; prints "length L seed S",
//                                 S the seed whose pixels frame 0 holds (-1: none)
//   frames MODULE NAME            opens NAME for reading; prints "open R length L
//                                 read R0 R1 ...": Open's result, the length, and
//                                 Read's result for every frame
//   hold PATH sh|ex               locks PATH, prints "locked", waits for stdin to close
//   churn MODULE NAME FRAMES      rewrites frames 0..FRAMES-1 of NAME, round after
//                                 round, each with the next seed, until killed
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/helper/helper_frames.h"
#include "tgaseq/tgaseq.h"

namespace {

// The module's first class factory's new handler object, or null.
IAVIFile* NewHandlerFrom(const char* szModule) {
    void* handle = dlopen(szModule, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    auto getClassObject = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(handle, "DLLGETCLASSOBJECT"));
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr ||
        getClassObject(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
        return nullptr;
    IAVIFile* file = nullptr;
    factory->CreateInstance(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file));
    factory->Release();
    return file;
}

// A new series at szName with its stream and the helper's frame format.
IAVIStream* CreateSeries(IAVIFile* file, const char* szName, HRESULT* phr) {
    IAVIStream* stream = nullptr;
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    writetest::DibFrame format = helperframes::Frame(0);
    *phr = file->Open(szName, OF_CREATE | OF_WRITE);
    if (*phr == S_OK) *phr = file->CreateStream(&stream, &si);
    if (*phr == S_OK) *phr = stream->SetFormat(0, format.format.data(), format.FormatSize());
    return stream;
}

HRESULT WriteFrame(IAVIStream* stream, LONG lStart, int seed) {
    writetest::DibFrame frame = helperframes::Frame(seed);
    return stream->Write(lStart, 1, frame.rows.data(), frame.RowsSize(), AVIIF_KEYFRAME, nullptr, nullptr);
}

int WriteOne(const char* szModule, const char* szName, int seed, mode_t uMask) {
    ::umask(uMask);
    IAVIFile* file = NewHandlerFrom(szModule);
    if (file == nullptr) return 2;
    HRESULT hr = S_OK;
    IAVIStream* stream = CreateSeries(file, szName, &hr);
    if (hr == S_OK) hr = WriteFrame(stream, 0, seed);
    std::printf("0x%08X\n", unsigned(hr));
    if (stream != nullptr) stream->Release();
    file->Release();
    return 0;
}

int ReadFirst(const char* szModule, const char* szName) {
    IAVIFile* file = NewHandlerFrom(szModule);
    if (file == nullptr) return 2;
    IAVIStream* stream = nullptr;
    AVIFILEINFO fi{};
    int seed = -1;
    if (file->Open(szName, OF_READ) == S_OK && file->GetStream(&stream, streamtypeVIDEO, 0) == S_OK) {
        file->Info(&fi, sizeof fi);
        writetest::Bytes rows(helperframes::Frame(0).rows.size());
        LONG cb = 0;
        if (stream->Read(0, 1, rows.data(), LONG(rows.size()), &cb, nullptr) == S_OK && !rows.empty()) {
            int candidate = helperframes::SeedOfFirstByte(rows[0]);
            if (rows == helperframes::Frame(candidate).rows) seed = candidate;
        }
        stream->Release();
    }
    std::printf("length %u seed %d\n", unsigned(fi.dwLength), seed);
    file->Release();
    return 0;
}

int ReadEach(const char* szModule, const char* szName) {
    IAVIFile* file = NewHandlerFrom(szModule);
    if (file == nullptr) return 2;
    AVIFILEINFO fi{};
    HRESULT hr = file->Open(szName, OF_READ);
    file->Info(&fi, sizeof fi);
    std::printf("open 0x%08X length %u read", unsigned(hr), unsigned(fi.dwLength));
    IAVIStream* stream = nullptr;
    if (hr == S_OK && file->GetStream(&stream, streamtypeVIDEO, 0) == S_OK) {
        writetest::Bytes rows(1 << 20);
        for (LONG k = 0; k < LONG(fi.dwLength); ++k)
            std::printf(" 0x%08X", unsigned(stream->Read(k, 1, rows.data(), LONG(rows.size()), nullptr, nullptr)));
        stream->Release();
    }
    std::printf("\n");
    file->Release();
    return 0;
}

int Hold(const char* szPath, const char* szHow) {
    int fd = ::open(szPath, O_RDONLY);
    if (fd < 0 || ::flock(fd, std::strcmp(szHow, "ex") == 0 ? LOCK_EX : LOCK_SH) != 0) return 3;
    std::printf("locked\n");
    std::fflush(stdout);
    char ch;
    while (::read(0, &ch, 1) > 0) {
    }
    return 0;
}

int Churn(const char* szModule, const char* szName, int cFrames) {
    IAVIFile* file = NewHandlerFrom(szModule);
    if (file == nullptr) return 2;
    HRESULT hr = S_OK;
    IAVIStream* stream = CreateSeries(file, szName, &hr);
    if (hr != S_OK) return 4;
    std::printf("writing\n");
    std::fflush(stdout);
    for (int seed = 1;; ++seed)
        if (WriteFrame(stream, (seed - 1) % cFrames, seed % helperframes::kSeeds) != S_OK) return 5;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 6) return WriteOne(argv[2], argv[3], std::atoi(argv[4]), mode_t(std::strtol(argv[5], nullptr, 8)));
    if (command == "read" && argc == 4) return ReadFirst(argv[2], argv[3]);
    if (command == "frames" && argc == 4) return ReadEach(argv[2], argv[3]);
    if (command == "hold" && argc == 4) return Hold(argv[2], argv[3]);
    if (command == "churn" && argc == 5) return Churn(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s write MODULE NAME SEED UMASK | read MODULE NAME | frames MODULE NAME | hold PATH sh|ex | churn MODULE NAME FRAMES\n", argv[0]);
    return 2;
}
