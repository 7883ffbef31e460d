// tgaseq_write.cpp: writes one DIB frame as a TGA file through tgaseq.so, as a
// host does (Open with OF_CREATE, CreateStream, SetFormat, Write), for the
// interoperability suite to decode with other readers.
//
//   tgaseq_write MODULE OUT.TGA FORMATFILE ROWSFILE
// FORMATFILE holds the BITMAPINFOHEADER and palette, ROWSFILE the DIB rows.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tgaseq/tgaseq.h"

namespace {

std::vector<BYTE> ReadAll(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "tgaseq_write: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tgaseq_write MODULE OUT.TGA FORMATFILE ROWSFILE\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == nullptr) {
        std::fprintf(stderr, "tgaseq_write: %s\n", dlerror());
        return 1;
    }
    auto getClassObject = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(module, "DLLGETCLASSOBJECT"));
    std::vector<BYTE> format = ReadAll(argv[3]), rows = ReadAll(argv[4]);
    if (getClassObject == nullptr || format.size() < sizeof(BITMAPINFOHEADER)) return Fail("loading", -1);

    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (hr != S_OK) return Fail("DLLGETCLASSOBJECT", hr);
    IAVIFile* file = nullptr;
    hr = factory->CreateInstance(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file));
    factory->Release();
    if (hr != S_OK) return Fail("CreateInstance", hr);
    if ((hr = file->Open(argv[2], OF_CREATE | OF_WRITE)) != S_OK) return Fail("Open", hr);
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    IAVIStream* stream = nullptr;
    if ((hr = file->CreateStream(&stream, &si)) != S_OK) return Fail("CreateStream", hr);
    int rc = 0;
    if ((hr = stream->SetFormat(0, format.data(), LONG(format.size()))) != S_OK) rc = Fail("SetFormat", hr);
    else if ((hr = stream->Write(0, 1, rows.data(), LONG(rows.size()), AVIIF_KEYFRAME, nullptr, nullptr)) != S_OK)
        rc = Fail("Write", hr);
    stream->Release();
    file->Release();
    return rc;
}
