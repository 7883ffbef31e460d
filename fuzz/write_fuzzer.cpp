// write_fuzzer.cpp: an arbitrary format block, frame size, buffer size and
// sequence of writes through CreateStream, SetFormat and Write; then every frame
// written is read back and compared with the rows last written to it.
#include "fuzz/fuzz_support.h"

#include <map>

using fuzzsupport::Bytes;
using fuzzsupport::Input;

namespace {

// Input layout: a flags byte, the fault's three bytes (used when armed), the format
// (built from width, height and depth bytes, or taken whole from the input),
// then write records of five bytes each; whatever is left feeds the pixels.
constexpr uint8_t kArmFault = 0x01;
constexpr uint8_t kRawFormat = 0x02;   // the format block's bytes come from the input
constexpr uint8_t kTopDown = 0x04;     // a built format gets a negative height
constexpr uint8_t kReadWrite = 0x08;   // open with OF_READWRITE rather than OF_WRITE
constexpr int kWritesMax = 8;

const WORD kBitCounts[] = {8, 16, 24, 1, 4, 32, 8, 24};

struct WRITTEN {
    Bytes format;  // the format block in force when the frame was written
    Bytes rows;    // the caller's rows
};

Bytes BuildFormat(Input& in, bool fTopDown) {
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = in.Byte() % 33;
    bih.biHeight = in.Byte() % 17;
    if (fTopDown) bih.biHeight = -bih.biHeight;
    bih.biPlanes = 1;
    bih.biBitCount = kBitCounts[in.Byte() % 8];
    uint8_t clr = in.Byte();
    bih.biClrUsed = clr < 200 ? 0 : DWORD(clr - 190);  // mostly 0, else 10..65
    DWORD cEntries = bih.biBitCount == 8 ? (bih.biClrUsed == 0 ? 256 : bih.biClrUsed) : 0;
    if (in.Byte() & 1) cEntries = cEntries / 2;  // a palette shorter than it claims
    Bytes format(sizeof bih);
    std::memcpy(format.data(), &bih, sizeof bih);
    for (DWORD i = 0; i < cEntries * 4; ++i) format.push_back(BYTE(i * 7 + 3));
    return format;
}

Bytes RawFormat(Input& in) {
    std::size_t cb = in.Word() % 1200;
    Bytes format = in.Take(cb);
    format.resize(cb, 0);
    return format;
}

// The rows a reader gets back for a written frame: bottom-up DIB rows of the
// same depth whose first R bytes are those written.
void CheckReadBack(IAVIStream* stream, LONG lPos, const WRITTEN& w) {
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, w.format.data(), sizeof bih);
    LONG cbFormat = 0;
    FUZZ_CHECK(stream->ReadFormat(lPos, nullptr, &cbFormat) == S_OK);
    Bytes format(static_cast<std::size_t>(cbFormat));
    FUZZ_CHECK(stream->ReadFormat(lPos, format.data(), &cbFormat) == S_OK);
    BITMAPINFOHEADER got;
    std::memcpy(&got, format.data(), sizeof got);
    LONG cRows = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
    FUZZ_CHECK(got.biWidth == bih.biWidth && got.biHeight == cRows && got.biBitCount == bih.biBitCount);
    if (bih.biBitCount == 8) {
        DWORD cEntries = bih.biClrUsed == 0 ? 256 : bih.biClrUsed;
        for (DWORD i = 0; i < cEntries; ++i)
            FUZZ_CHECK(std::memcmp(format.data() + 40 + 4 * i, w.format.data() + 40 + 4 * i, 3) == 0);
    }
    LONG cbFrame = 0;
    FUZZ_CHECK(stream->Read(lPos, 1, nullptr, 0, &cbFrame, nullptr) == S_OK);
    Bytes pixels(static_cast<std::size_t>(cbFrame));
    FUZZ_CHECK(stream->Read(lPos, 1, pixels.data(), cbFrame, &cbFrame, nullptr) == S_OK);
    std::size_t stride = fuzzsupport::DibStride(bih.biWidth, bih.biBitCount);
    std::size_t cbRow = std::size_t(bih.biWidth) * (bih.biBitCount / 8);
    FUZZ_CHECK(pixels.size() == stride * std::size_t(cRows));
    for (LONG r = 0; r < cRows; ++r) {
        LONG src = bih.biHeight < 0 ? cRows - 1 - r : r;
        FUZZ_CHECK(fuzzsupport::SameBytes(pixels.data() + std::size_t(r) * stride,
                                           w.rows.data() + std::size_t(src) * stride, cbRow));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& dir = fuzzsupport::ScratchDir();
    Input in(data, size);
    uint8_t flags = in.Byte();
    fuzzsupport::FaultRequest fault(in);
    Bytes format = (flags & kRawFormat) ? RawFormat(in) : BuildFormat(in, (flags & kTopDown) != 0);
    struct WRITEOP {
        LONG lStart, lSamples, cbBuffer;
        DWORD dwFlags;
        bool fSetFormatAgain;
    };
    std::vector<WRITEOP> ops;
    int cOps = in.Byte() % (kWritesMax + 1);
    for (int i = 0; i < cOps; ++i) {
        uint8_t b0 = in.Byte(), b1 = in.Byte();
        WORD cb = in.Word();
        uint8_t b4 = in.Byte();
        ops.push_back(WRITEOP{LONG(int8_t(b0)) % 6, (b1 & 0x0F) == 0 ? 2 : 1, LONG(cb),
                              (b1 & 0x10) ? 0u : AVIIF_KEYFRAME, (b4 & 0x07) == 0});
    }
    Bytes pixelSource = in.Rest();
    if (pixelSource.empty()) pixelSource.push_back(0x42);

    std::string path = dir + "/TAKE0007.TGA";
    DisarmFaults();
    if (flags & kArmFault) fault.Arm();
    std::map<LONG, WRITTEN> written;  // index -> what its file must hold
    if (IAVIFile* file = fuzzsupport::NewHandler<IAVIFile>(IID_IAVIFile)) {
        UINT mode = OF_CREATE | ((flags & kReadWrite) ? OF_READWRITE : OF_WRITE);
        FUZZ_CHECK(file->Open(path.c_str(), mode) == S_OK);
        AVISTREAMINFO si{};
        si.fccType = streamtypeVIDEO;
        IAVIStream* stream = nullptr;
        FUZZ_CHECK(file->CreateStream(&stream, &si) == S_OK);
        Bytes held;  // the format the handler holds, empty for none
        auto setFormat = [&] {
            HRESULT hr = stream->SetFormat(0, format.empty() ? nullptr : format.data(), LONG(format.size()));
            FUZZ_CHECK(fuzzsupport::IsOneOf(hr, {S_OK, AVIERR_MEMORY, AVIERR_BADFORMAT}));
            if (hr == S_OK) held = format;  // a refused format leaves the held one held
        };
        setFormat();
        LONG lLength = 0;
        std::size_t pixelAt = 0;
        for (const WRITEOP& op : ops) {
            if (op.fSetFormatAgain) setFormat();
            Bytes rows(static_cast<std::size_t>(op.cbBuffer));
            for (BYTE& b : rows) b = pixelSource[pixelAt++ % pixelSource.size()];
            LONG cSamp = -7, cBytes = -7;
            HRESULT hr = stream->Write(op.lStart, op.lSamples, rows.empty() ? nullptr : rows.data(), op.cbBuffer,
                                       op.dwFlags, &cSamp, &cBytes);
            FUZZ_CHECK(fuzzsupport::IsOneOf(hr, {S_OK, AVIERR_UNSUPPORTED, AVIERR_BADPARAM, AVIERR_BADFORMAT,
                                                 AVIERR_FILEWRITE, AVIERR_FILEOPEN, AVIERR_MEMORY}));
            FUZZ_CHECK(fuzzsupport::CountTempFiles(dir) == 0);
            AVISTREAMINFO after{};
            FUZZ_CHECK(stream->Info(&after, sizeof after) == S_OK);
            if (hr != S_OK) {
                FUZZ_CHECK(cSamp == -7 && cBytes == -7 && LONG(after.dwLength) == lLength);
                continue;
            }
            LONG lPos = op.lStart < 0 ? lLength : op.lStart;
            FUZZ_CHECK(!held.empty() && op.lSamples == 1 && lPos <= lLength);
            FUZZ_CHECK(cSamp == 1 && cBytes == op.cbBuffer);
            if (lPos == lLength) ++lLength;
            FUZZ_CHECK(LONG(after.dwLength) == lLength);
            written[lPos] = WRITTEN{held, rows};
        }
        stream->Release();
        FUZZ_CHECK(file->Release() == 0);
    }

    DisarmFaults();
    if (!written.empty()) {
        IAVIFile* reader = fuzzsupport::NewHandler<IAVIFile>(IID_IAVIFile);
        FUZZ_CHECK(reader->Open(path.c_str(), OF_READ) == S_OK);
        AVIFILEINFO fi{};
        FUZZ_CHECK(reader->Info(&fi, sizeof fi) == S_OK && fi.dwLength == written.size());
        IAVIStream* stream = nullptr;
        FUZZ_CHECK(reader->GetStream(&stream, streamtypeVIDEO, 0) == S_OK);
        for (const auto& [lPos, w] : written) CheckReadBack(stream, lPos, w);
        stream->Release();
        FUZZ_CHECK(reader->Release() == 0);
    }
    fuzzsupport::CheckNoObjectsLeft();
    fuzzsupport::EmptyFolder(dir);
    return 0;
}
