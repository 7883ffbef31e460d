// name_fuzzer.cpp: arbitrary bytes as the path a handler opens: as they are, for
// reading and for creation, and inside the scratch folder for a written and
// re-read series; the frame names formed from them stay within their buffers.
#include "fuzz/fuzz_support.h"

#include "naming/naming.h"

using fuzzsupport::Bytes;
using fuzzsupport::Input;

namespace {

// Input layout: a flags byte (bit 0: the name goes inside the scratch folder and
// frames are written under it), then the name's bytes up to the first zero.
constexpr uint8_t kInsideScratch = 0x01;

void CheckFrameNames(const std::string& path) {
    FRAMETEMPLATE tmpl;
    DWORD lFirst = 0xDEAD, lMax = 0xBEEF;
    if (!ParseSequenceName(path.c_str(), &tmpl, &lFirst, &lMax)) return;
    FUZZ_CHECK(path.size() < std::size_t(cchNameMax));
    FUZZ_CHECK(tmpl.cDigits <= cDigitsMax && lFirst <= lMax);
    const LONG indices[] = {0, 1, 2, 9, 10, 99, 100, -1, LONG(lMax - lFirst), LONG(lMax - lFirst) + 1, INT32_MAX, INT32_MIN};
    for (LONG k : indices) {
        char achName[cchNameMax + 16];
        std::memset(achName, 0x5A, sizeof achName);
        if (FormatFrameName(tmpl, lFirst, k, achName)) {
            std::size_t len = strnlen(achName, sizeof achName);
            FUZZ_CHECK(len < std::size_t(cchNameMax));
        } else {
            FUZZ_CHECK(achName[0] == '\0');
        }
        for (std::size_t i = cchNameMax; i < sizeof achName; ++i) FUZZ_CHECK(achName[i] == 0x5A);
    }
}

void OpenAsItIs(const std::string& path) {
    for (UINT mode : {UINT(OF_READ), UINT(OF_CREATE)}) {
        IAVIFile* file = fuzzsupport::NewHandler<IAVIFile>(IID_IAVIFile);
        HRESULT hr = file->Open(path.c_str(), mode);
        FUZZ_CHECK(fuzzsupport::IsOneOf(hr, {S_OK, AVIERR_BADFORMAT, AVIERR_FILEREAD}));
        AVIFILEINFO fi{};
        FUZZ_CHECK(file->Info(&fi, sizeof fi) == S_OK);
        IAVIStream* stream = nullptr;
        if (file->GetStream(&stream, 0, 0) == S_OK) {
            AVISTREAMINFO si{};
            FUZZ_CHECK(stream->Info(&si, sizeof si) == S_OK);
            FUZZ_CHECK(strnlen(si.szName, sizeof si.szName) < sizeof si.szName);
            stream->Release();
        }
        FUZZ_CHECK(file->Release() == 0);
    }
}

// Creates a two-frame series under the name in the scratch folder and reads it back.
void WriteAndReread(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    IAVIFile* file = fuzzsupport::NewHandler<IAVIFile>(IID_IAVIFile);
    int cWritten = 0;
    if (file->Open(path.c_str(), OF_CREATE | OF_WRITE) == S_OK) {
        AVISTREAMINFO si{};
        si.fccType = streamtypeVIDEO;
        IAVIStream* stream = nullptr;
        FUZZ_CHECK(file->CreateStream(&stream, &si) == S_OK);
        BITMAPINFOHEADER bih{};
        bih.biSize = sizeof bih;
        bih.biWidth = 2;
        bih.biHeight = 1;
        bih.biPlanes = 1;
        bih.biBitCount = 24;
        FUZZ_CHECK(stream->SetFormat(0, &bih, sizeof bih) == S_OK);
        BYTE rows[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        for (int i = 0; i < 2; ++i) {
            HRESULT hr = stream->Write(-1, 1, rows, sizeof rows, AVIIF_KEYFRAME, nullptr, nullptr);
            FUZZ_CHECK(fuzzsupport::IsOneOf(hr, {S_OK, AVIERR_FILEWRITE, AVIERR_FILEOPEN, AVIERR_BADFORMAT}));
            if (hr != S_OK) break;
            ++cWritten;
        }
        stream->Release();
        FUZZ_CHECK(fuzzsupport::CountTempFiles(dir) == 0);
    }
    FUZZ_CHECK(file->Release() == 0);
    if (cWritten == 0) return;

    // The first frame written carries the opened name itself.
    FRAMETEMPLATE tmpl;
    DWORD lFirst = 0, lMax = 0;
    char achName[cchNameMax];
    FUZZ_CHECK(ParseSequenceName(path.c_str(), &tmpl, &lFirst, &lMax));
    FUZZ_CHECK(FormatFrameName(tmpl, lFirst, 0, achName));
    IAVIFile* reader = fuzzsupport::NewHandler<IAVIFile>(IID_IAVIFile);
    HRESULT hr = reader->Open(path.c_str(), OF_READ);
    if (path == achName) {
        FUZZ_CHECK(hr == S_OK);
        AVIFILEINFO fi{};
        FUZZ_CHECK(reader->Info(&fi, sizeof fi) == S_OK);
        FUZZ_CHECK(fi.dwLength >= 1 && fi.dwWidth == 2 && fi.dwHeight == 1);
    }
    FUZZ_CHECK(reader->Release() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& dir = fuzzsupport::ScratchDir();
    Input in(data, size);
    uint8_t flags = in.Byte();
    Bytes raw = in.Rest();
    std::string name;
    for (BYTE b : raw) {
        if (b == 0) break;
        name.push_back(char(b));
    }
    CheckFrameNames(name);
    if (flags & kInsideScratch) {
        // No separators and no "." or "..": every file made stays in the folder.
        for (char& c : name)
            if (c == '/') c = '_';
        if (!name.empty() && name != "." && name != "..") WriteAndReread(dir, name);
        fuzzsupport::EmptyFolder(dir);
    } else {
        OpenAsItIs(name);
    }
    fuzzsupport::CheckNoObjectsLeft();
    return 0;
}
