// frame_fuzzer.cpp: arbitrary bytes as one or two frame files of a series, opened
// and read through the interface tables: every frame's format and pixels, at
// exact, short, long and null buffer sizes, in order and back again.
#include "fuzz/fuzz_support.h"

using fuzzsupport::Bytes;
using fuzzsupport::Input;

namespace {

// Input layout: a flags byte (bit 0: two frames; bit 1: arm a platform fault;
// bits 2-3: the series' naming), the fault's three bytes (used when armed), a
// split word when there are two frames, then the files' bytes.
constexpr uint8_t kTwoFrames = 0x01;
constexpr uint8_t kArmFault = 0x02;

struct NAMING {
    const char* first;   // the opened name
    const char* second;  // the name of frame index 1
};
constexpr NAMING kNamings[] = {
    {"SHOT0010.TGA", "SHOT0011.TGA"},
    {"f9.tga", "f10.tga"},
    {"clip.0099.", "clip.0100."},
    {"still", "still"},  // no digit field: a series of one frame
};

void CheckFormat(const Bytes& format, LONG cbFrame) {
    FUZZ_CHECK(format.size() >= sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, format.data(), sizeof bih);
    FUZZ_CHECK(bih.biSize == sizeof bih);
    FUZZ_CHECK(bih.biBitCount == 8 || bih.biBitCount == 16 || bih.biBitCount == 24);
    FUZZ_CHECK(bih.biWidth >= 0 && bih.biHeight >= 0 && bih.biCompression == BI_RGB);
    uint64_t stride = fuzzsupport::DibStride(bih.biWidth, bih.biBitCount);
    FUZZ_CHECK(bih.biSizeImage == stride * uint64_t(bih.biHeight));
    FUZZ_CHECK(LONG(bih.biSizeImage) == cbFrame);
    if (bih.biBitCount == 8) FUZZ_CHECK(format.size() == 40 + 4 * 256 || format.size() == 40 + 4 * 2);
    else FUZZ_CHECK(format.size() == 40);
}

// The pixels of two reads of one frame agree, padding bytes aside.
bool SamePicture(const Bytes& format, const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, format.data(), sizeof bih);
    std::size_t stride = fuzzsupport::DibStride(bih.biWidth, bih.biBitCount);
    std::size_t cbRow = std::size_t(bih.biWidth) * (bih.biBitCount / 8);
    for (std::size_t r = 0; r < std::size_t(bih.biHeight); ++r)
        if (!fuzzsupport::SameBytes(a.data() + r * stride, b.data() + r * stride, cbRow)) return false;
    return true;
}

constexpr std::initializer_list<HRESULT> kLoadFailures = {AVIERR_FILEOPEN, AVIERR_FILEREAD, AVIERR_BADFORMAT,
                                                           AVIERR_MEMORY};

// A repeated call for a loaded frame costs only the copy. Index -1 is the mark
// of no loaded frame, so it loads anew each time, and may then meet the fault.
bool AgainFailedAsAllowed(LONG lPos, HRESULT hr) {
    if (hr == S_OK) return false;
    FUZZ_CHECK(lPos == -1 && fuzzsupport::IsOneOf(hr, kLoadFailures));
    return true;
}

// Reads the format of frame lPos at every buffer size; returns the loader's code.
HRESULT ReadFormatEverySize(IAVIStream* stream, LONG lPos, Bytes* pFormat) {
    LONG cbFormat = 0;
    HRESULT hr = stream->ReadFormat(lPos, nullptr, &cbFormat);
    if (hr != S_OK) {
        FUZZ_CHECK(fuzzsupport::IsOneOf(hr, kLoadFailures));
        return hr;
    }
    FUZZ_CHECK(cbFormat >= LONG(sizeof(BITMAPINFOHEADER)));
    Bytes exact(static_cast<std::size_t>(cbFormat), 0xCD);
    LONG cb = cbFormat;
    if (AgainFailedAsAllowed(lPos, hr = stream->ReadFormat(lPos, exact.data(), &cb))) return hr;
    FUZZ_CHECK(cb == cbFormat);
    Bytes shortBuf(static_cast<std::size_t>(cbFormat / 2), 0xCD);
    cb = LONG(shortBuf.size());
    if (AgainFailedAsAllowed(lPos, hr = stream->ReadFormat(lPos, shortBuf.data(), &cb))) return hr;
    FUZZ_CHECK(cb == cbFormat);
    FUZZ_CHECK(fuzzsupport::SameBytes(shortBuf.data(), exact.data(), shortBuf.size()));
    cb = 0;
    if (AgainFailedAsAllowed(lPos, hr = stream->ReadFormat(lPos, exact.data(), &cb))) return hr;
    FUZZ_CHECK(cb == cbFormat);
    *pFormat = exact;
    return S_OK;
}

// Reads the pixels of frame lPos at every buffer size.
HRESULT ReadPixelsEverySize(IAVIStream* stream, LONG lPos, LONG lLength, Bytes* pPixels) {
    LONG cbFrame = -7, cSamples = -7;
    HRESULT hr = stream->Read(lPos, 1, nullptr, 0, &cbFrame, &cSamples);
    if (lPos < 0 || lPos >= lLength) {
        FUZZ_CHECK(hr == S_OK && cbFrame == 0 && cSamples == 0);
        return S_FALSE;
    }
    if (hr != S_OK) {
        FUZZ_CHECK(fuzzsupport::IsOneOf(hr, kLoadFailures));
        FUZZ_CHECK(cbFrame == -7 && cSamples == -7);
        return hr;
    }
    FUZZ_CHECK(cbFrame >= 0 && cSamples == 1);
    Bytes exact(static_cast<std::size_t>(cbFrame));
    LONG cb = -7;
    FUZZ_CHECK(stream->Read(lPos, 1, exact.data(), cbFrame, &cb, &cSamples) == S_OK && cb == cbFrame);
    if (cbFrame > 1) {
        Bytes shortBuf(static_cast<std::size_t>(cbFrame - 1));
        cSamples = -7;
        FUZZ_CHECK(stream->Read(lPos, 1, shortBuf.data(), cbFrame - 1, &cb, &cSamples) == AVIERR_BUFFERTOOSMALL);
        FUZZ_CHECK(cb == cbFrame && cSamples == -7);
    }
    Bytes longBuf(std::size_t(cbFrame) + 7);
    FUZZ_CHECK(stream->Read(lPos, 5, longBuf.data(), LONG(longBuf.size()), &cb, &cSamples) == S_OK);
    FUZZ_CHECK(cb == cbFrame && fuzzsupport::SameBytes(longBuf.data(), exact.data(), exact.size()));
    *pPixels = exact;
    return S_OK;
}

void ReadEveryFrame(IAVIStream* stream) {
    AVISTREAMINFO si{};
    FUZZ_CHECK(stream->Info(&si, sizeof si) == S_OK);
    FUZZ_CHECK(si.fccType == streamtypeVIDEO && si.dwLength >= 1 && si.dwLength <= 2);
    LONG lLength = LONG(si.dwLength);
    std::vector<Bytes> formats(2), pixels(2);
    bool fGood[2] = {false, false};
    // Forward, then backward (a cached frame, then a reload over larger or
    // smaller blocks), then past both ends.
    const LONG order[] = {0, 1, 1, 0, 1, -1, lLength};
    for (LONG lPos : order) {
        Bytes format, frame;
        HRESULT hrFormat = ReadFormatEverySize(stream, lPos, &format);
        HRESULT hrPixels = ReadPixelsEverySize(stream, lPos, lLength, &frame);
        if (lPos < 0 || lPos >= lLength) continue;
        if (hrFormat == S_OK && hrPixels == S_OK) {
            CheckFormat(format, LONG(frame.size()));
            // A frame read twice decodes alike (row padding is not part of the picture).
            if (fGood[lPos])
                FUZZ_CHECK(format == formats[std::size_t(lPos)] && SamePicture(format, frame, pixels[std::size_t(lPos)]));
            formats[std::size_t(lPos)] = format;
            pixels[std::size_t(lPos)] = frame;
            fGood[lPos] = true;
        }
    }
    FUZZ_CHECK(stream->FindSample(lLength, 0) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& dir = fuzzsupport::ScratchDir();
    Input in(data, size);
    uint8_t flags = in.Byte();
    const NAMING& naming = kNamings[(flags >> 2) & 3];
    fuzzsupport::FaultRequest fault(in);
    Bytes first, second;
    if (flags & kTwoFrames) {
        std::size_t split = in.Word() % (in.Left() + 1);
        first = in.Take(split);
        second = in.Rest();
    } else {
        first = in.Rest();
    }
    fuzzsupport::WriteFile(dir + "/" + naming.first, first);
    if ((flags & kTwoFrames) && std::strcmp(naming.first, naming.second) != 0)
        fuzzsupport::WriteFile(dir + "/" + naming.second, second);

    DisarmFaults();
    if (flags & kArmFault) fault.Arm();
    if (IAVIFile* file = fuzzsupport::NewHandler<IAVIFile>(IID_IAVIFile)) {
        std::string path = dir + "/" + naming.first;
        HRESULT hr = file->Open(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
        AVIFILEINFO fi{};
        FUZZ_CHECK(file->Info(&fi, sizeof fi) == S_OK);
        if (hr == S_OK) {
            IAVIStream* stream = nullptr;
            FUZZ_CHECK(file->GetStream(&stream, streamtypeVIDEO, 0) == S_OK && stream != nullptr);
            FUZZ_CHECK(fi.dwLength >= 1 && fi.dwLength <= 2);
            ReadEveryFrame(stream);
            // With the fault spent, frame 0 reads again whatever happened before.
            DisarmFaults();
            LONG cbFrame = 0;
            FUZZ_CHECK(stream->Read(0, 1, nullptr, 0, &cbFrame, nullptr) == S_OK);
            FUZZ_CHECK(DWORD(cbFrame) == fi.dwSuggestedBufferSize);
            stream->Release();
        } else {
            FUZZ_CHECK(hr == AVIERR_FILEREAD);
        }
        FUZZ_CHECK(file->Release() == 0);
    }
    DisarmFaults();
    fuzzsupport::CheckNoObjectsLeft();
    fuzzsupport::EmptyFolder(dir);
    return 0;
}
