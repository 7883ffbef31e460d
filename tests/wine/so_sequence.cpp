// so_sequence.cpp: a sequence of writes through tgaseq.so as a host makes it
// (Open with OF_CREATE, CreateStream, SetFormat, then Write after Write, some
// with the format set again), reporting every code as the Windows test host's
// "sequence" command does, so the Wine suite can compare the two line by line.
//
//   tgaseq_so_sequence MODULE PATH MODE FORMATFILE|- OP...
// OP is "start,samples,flags,again,ROWSFILE": again 1 sets the format anew first.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tgaseq/tgaseq.h"

namespace {

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: tgaseq_so_sequence MODULE PATH MODE FORMATFILE|- OP...\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    auto getClassObject =
        module != nullptr ? reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(module, "DLLGETCLASSOBJECT")) : nullptr;
    if (getClassObject == nullptr) {
        std::fprintf(stderr, "tgaseq_so_sequence: cannot load %s\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> format = std::string(argv[4]) == "-" ? std::vector<BYTE>() : ReadAll(argv[4]);
    IClassFactory* factory = nullptr;
    IAVIFile* file = nullptr;
    IAVIStream* stream = nullptr;
    if (getClassObject(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return 1;
    HRESULT hr = factory->CreateInstance(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file));
    factory->Release();
    if (hr != S_OK) return 1;
    hr = file->Open(argv[2], UINT(std::strtoul(argv[3], nullptr, 0)));
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    HRESULT createHr = hr == S_OK ? file->CreateStream(&stream, &si) : HRESULT(-1);
    auto setFormat = [&] {
        return stream->SetFormat(0, format.empty() ? nullptr : format.data(), LONG(format.size()));
    };
    HRESULT formatHr = createHr == S_OK ? setFormat() : HRESULT(-1);
    std::printf("sequence open_hr=0x%08X create_hr=0x%08X format_hr=0x%08X\n", Hex(hr), Hex(createHr), Hex(formatHr));
    for (int i = 5; createHr == S_OK && i < argc; ++i) {
        long start = 0, samples = 0, again = 0;
        unsigned long flags = 0;
        int used = 0;
        if (std::sscanf(argv[i], "%ld,%ld,%lu,%ld,%n", &start, &samples, &flags, &again, &used) != 4) return 2;
        std::vector<BYTE> rows = ReadAll(argv[i] + used);
        HRESULT againHr = again != 0 ? setFormat() : S_OK;
        LONG cSamp = -7, cBytes = -7;
        HRESULT writeHr = stream->Write(LONG(start), LONG(samples), rows.empty() ? nullptr : rows.data(),
                                        LONG(rows.size()), DWORD(flags), &cSamp, &cBytes);
        std::printf("op index=%d format_hr=0x%08X hr=0x%08X samples=%ld bytes=%ld\n", i - 5, Hex(againHr),
                    Hex(writeHr), long(cSamp), long(cBytes));
    }
    if (stream != nullptr) stream->Release();
    file->Release();
    return 0;
}
