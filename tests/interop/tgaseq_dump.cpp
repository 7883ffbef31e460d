// tgaseq_dump.cpp: loads tgaseq.so as a host does, opens one path as a series and
// writes each frame's format block and pixel rows to files, with a report on stdout.
//
// Usage: tgaseq_dump MODULE PATH OUTDIR [--all]
//   Frame 0 only, or with --all every frame of the stream (0 .. dwLength-1).
// Output: OUTDIR/frameN.fmt (the format block, cbFormat bytes) and OUTDIR/frameN.bits
// (the pixel rows as Read hands them out). Stdout holds "key=value" lines:
//   open hr=0x........ length=N width=W height=H buffer=B rect=l,t,r,b
//   frame index=N fmt_hr=0x........ cbformat=C read_hr=0x........ bytes=B samples=S
// Exit status: 0 when every call succeeded, 2 when a module call failed (its code is
// in the report), 1 when the module could not be loaded or the arguments are wrong.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tgaseq/tgaseq.h"

namespace {

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Reads one frame as a host would: size queries first, then the real calls.
// Returns false when a module call failed.
bool DumpFrame(IAVIStream* stream, LONG index, const std::string& outdir) {
    LONG cbFormat = 0;
    HRESULT fmtHr = stream->ReadFormat(index, nullptr, &cbFormat);
    std::vector<unsigned char> format;
    if (fmtHr == S_OK && cbFormat > 0) {
        format.assign(std::size_t(cbFormat), 0);
        LONG cb = cbFormat;
        fmtHr = stream->ReadFormat(index, format.data(), &cb);
        if (fmtHr == S_OK && cb != cbFormat) {
            std::printf("note index=%ld format size changed between calls: %ld then %ld\n", long(index),
                        long(cbFormat), long(cb));
        }
    }
    LONG bytes = -1, samples = -1;
    HRESULT readHr = stream->Read(index, 1, nullptr, 0, &bytes, &samples);
    std::vector<unsigned char> bits;
    if (readHr == S_OK && bytes >= 0) {
        bits.assign(std::size_t(bytes), 0);
        bytes = samples = -1;
        readHr = stream->Read(index, 1, bits.empty() ? nullptr : bits.data(), LONG(bits.size()), &bytes, &samples);
    }
    std::printf("frame index=%ld fmt_hr=0x%08X cbformat=%ld read_hr=0x%08X bytes=%ld samples=%ld\n", long(index),
                Hex(fmtHr), long(cbFormat), Hex(readHr), long(bytes), long(samples));
    std::string base = outdir + "/frame" + std::to_string(index);
    if (fmtHr == S_OK && !WriteFile(base + ".fmt", format.data(), format.size())) {
        std::fprintf(stderr, "cannot write %s.fmt\n", base.c_str());
        return false;
    }
    if (readHr == S_OK && bytes >= 0 && !WriteFile(base + ".bits", bits.data(), std::size_t(bytes))) {
        std::fprintf(stderr, "cannot write %s.bits\n", base.c_str());
        return false;
    }
    return fmtHr == S_OK && readHr == S_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--all") != 0)) {
        std::fprintf(stderr, "usage: %s MODULE PATH OUTDIR [--all]\n", argv[0]);
        return 1;
    }
    const bool all = argc == 5;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dlopen %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto getClassObject = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(module, "DLLGETCLASSOBJECT"));
    if (getClassObject == nullptr) {
        std::fprintf(stderr, "DLLGETCLASSOBJECT missing from %s\n", argv[1]);
        return 1;
    }

    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (hr != S_OK || factory == nullptr) {
        std::printf("factory hr=0x%08X\n", Hex(hr));
        return 2;
    }
    IAVIFile* file = nullptr;
    hr = factory->CreateInstance(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file));
    factory->Release();
    if (hr != S_OK || file == nullptr) {
        std::printf("create hr=0x%08X\n", Hex(hr));
        return 2;
    }

    int status = 0;
    hr = file->Open(argv[2], OF_READ);
    AVIFILEINFO fi;
    std::memset(&fi, 0, sizeof fi);
    if (hr == S_OK) file->Info(&fi, sizeof fi);
    IAVIStream* stream = nullptr;
    HRESULT streamHr = hr == S_OK ? file->GetStream(&stream, streamtypeVIDEO, 0) : hr;
    AVISTREAMINFO si;
    std::memset(&si, 0, sizeof si);
    if (streamHr == S_OK) stream->Info(&si, sizeof si);
    std::printf("open hr=0x%08X stream_hr=0x%08X length=%lu width=%lu height=%lu buffer=%lu rect=%d,%d,%d,%d\n",
                Hex(hr), Hex(streamHr), static_cast<unsigned long>(si.dwLength),
                static_cast<unsigned long>(fi.dwWidth), static_cast<unsigned long>(fi.dwHeight),
                static_cast<unsigned long>(fi.dwSuggestedBufferSize), si.rcFrame.left, si.rcFrame.top,
                si.rcFrame.right, si.rcFrame.bottom);
    if (streamHr != S_OK) {
        status = 2;
    } else {
        LONG count = all ? LONG(si.dwLength) : 1;
        for (LONG i = 0; i < count; ++i) {
            if (!DumpFrame(stream, i, argv[3])) status = 2;
        }
        stream->Release();
    }
    file->Release();
    std::fflush(stdout);
    return status;
}
