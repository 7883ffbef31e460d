// write_host_test.cpp: creating and rewriting a series through the loaded
// module's tables: files written byte for byte, read back by a second handler,
// the digit field's bound, replacement of a loaded frame, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "host/module_host.h"
#include "support/case_label.h"
#include "support/write_fixture.h"

namespace {

using writetest::Bytes;
using writetest::DibFrame;
using writetest::WithHeader;
using writetest::ExpectedTga;
using writetest::ListFolder;
using writetest::MakeFrame;
using writetest::ReadFileBytes;
using writetest::TempDir;
using testsupport::LabelOf;

// An odd number cannot be the size of rows padded to four bytes, so a record that still shows 999
// has not had its buffer size set from a frame.
constexpr DWORD kCallerBufferSize = 999;

// One handler object and its stream.
struct Series {
    // Members are destroyed in reverse order, so the stream's reference is released before the
    // file's.
    ComPtr<IAVIFile> file;
    ComPtr<IAVIStream> stream;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own dir. Handlers
// held in a test's locals are released before dir is destroyed.
class WriteHost : public ::testing::Test {
protected:
    // Opens name with mode and makes its stream, as a host writing a series does.
    Series Create(const std::string& name, UINT mode = OF_CREATE | OF_WRITE) {
        Series s{NewHandler(), {}};
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only compile in
        // functions returning void. After a failure here the helper carries on and still returns a
        // Series.
        EXPECT_EQ(s.file->Open(dir.File(name).c_str(), mode), S_OK);
        AVISTREAMINFO si{};
        si.fccType = streamtypeVIDEO;
        si.dwScale = 1;
        si.dwRate = 15;
        si.dwSuggestedBufferSize = kCallerBufferSize;
        EXPECT_EQ(s.file->CreateStream(s.stream.outTyped(), &si), S_OK);
        return s;
    }

    // Opens an existing series with mode and gets its stream.
    Series Open(const std::string& name, UINT mode = OF_READ) {
        Series s{NewHandler(), {}};
        EXPECT_EQ(s.file->Open(dir.File(name).c_str(), mode), S_OK);
        s.stream = VideoStreamOf(s.file.get());
        return s;
    }

    // Creates a series from name holding the frames, all under the first one's format.
    void WriteSeries(const std::string& name, const std::vector<DibFrame>& frames) {
        // The handler lives only in this call, so its references are gone before the caller opens
        // the series again. frames must not be empty, since front() is used. A failed ASSERT
        // leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        Series s = Create(name);
        ASSERT_EQ(SetFormat(s.stream.get(), frames.front()), S_OK);
        for (const DibFrame& frame : frames) ASSERT_EQ(Append(s.stream.get(), frame), S_OK);
    }

    static HRESULT SetFormat(IAVIStream* stream, const DibFrame& frame) {
        return stream->SetFormat(0, const_cast<BYTE*>(frame.format.data()), frame.FormatSize());
    }

    // The default lStart of -1 writes after the last frame. An existing position replaces that
    // frame, and the length stays as it was.
    static HRESULT Append(IAVIStream* stream, const DibFrame& frame, LONG lStart = -1) {
        return stream->Write(lStart, 1, const_cast<BYTE*>(frame.rows.data()), frame.RowsSize(), AVIIF_KEYFRAME,
                             nullptr, nullptr);
    }

    // The frame's rows as the stream delivers them: bottom-up, padded.
    static Bytes ReadRows(IAVIStream* stream, LONG lPos, LONG cb) {
        // cb must be the exact frame size: a smaller buffer is refused with AVIERR_BUFFERTOOSMALL,
        // and a larger one fails the cbRead check. If the read fails, the rows come back as zeros.
        Bytes rows(std::size_t(cb), 0);
        LONG cbRead = 0, cRead = 0;
        EXPECT_EQ(stream->Read(lPos, 1, rows.data(), cb, &cbRead, &cRead), S_OK);
        EXPECT_EQ(cbRead, cb);
        return rows;
    }

    TempDir dir;
};

// Row y of what a reader delivers holds row y of the written buffer, or row
// |h| - 1 - y when the buffer was top-down; padding is not compared.
void ExpectSamePixels(const Bytes& delivered, const DibFrame& written) {
    const BITMAPINFOHEADER& bi = written.Header();
    int cRows = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
    std::uint32_t stride = writetest::DibStride(bi.biWidth, bi.biBitCount);
    // Pixel bytes only. At 24 bits and width 5 this is 15 while the stride is 16, so the last byte
    // of each row is left out. The division needs a depth of whole bytes.
    std::size_t cbRow = std::size_t(bi.biWidth) * std::size_t(bi.biBitCount / 8);
    for (int y = 0; y < cRows; ++y) {
        // Delivered rows run bottom first. For a height of -3, delivered row 0 is matched with
        // written row 2, the bottom line of a top-down buffer.
        int source = bi.biHeight < 0 ? cRows - 1 - y : y;
        EXPECT_EQ(0, std::memcmp(delivered.data() + std::size_t(y) * stride,
                                 written.rows.data() + std::size_t(source) * stride, cbRow))
            << "row " << y;
    }
}

// ---- a series written and read back --------------------------------------------------

struct SeriesCase {
    const char* label;
    int bits, width, height;
    // Zero means the full 256 colours at 8 bits, as in BITMAPINFOHEADER. A negative height marks a
    // top-down buffer.
    DWORD clrUsed;
};

// Widths are chosen for their padding: 5 pixels at 8 bits take 5 bytes in a stride of 8, 3 at 16
// bits take 6 in 8, 5 at 24 bits take 15 in 16, while 4 at 24 bits fill 12 exactly.
const SeriesCase kSeriesCases[] = {
    {"Mapped256", 8, 6, 4, 0},  {"Mapped16Padded", 8, 5, 3, 16}, {"WordPadded", 16, 3, 2, 0},
    {"TriplePadded", 24, 5, 3, 0}, {"TopDownTriple", 24, 4, -3, 0}, {"Height0", 24, 4, 0, 0},
};

class WrittenSeries : public WriteHost, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(WrittenSeries, FilesHoldTheFramesAndASecondHandlerReadsThemBack) {
    const SeriesCase& c = GetParam();
    std::vector<DibFrame> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(MakeFrame(c.bits, c.width, c.height, c.clrUsed, i + 1));
    // A frame of height 0 has no rows, and data() of an empty vector may be null, which Write
    // refuses with AVIERR_BADPARAM. The address of this byte is passed instead, with a size of 0.
    static const BYTE bNoRows = 0;
    {
        Series s = Create("SHOT0010.TGA");
        ASSERT_EQ(SetFormat(s.stream.get(), frames[0]), S_OK);
        for (const DibFrame& frame : frames) {
            LONG samples = 0, bytes = 0;
            void* lpRows = frame.rows.empty() ? const_cast<BYTE*>(&bNoRows) : const_cast<BYTE*>(frame.rows.data());
            ASSERT_EQ(s.stream->Write(-1, 1, lpRows, frame.RowsSize(), AVIIF_KEYFRAME, &samples, &bytes), S_OK);
            EXPECT_EQ(samples, 1);
            EXPECT_EQ(bytes, frame.RowsSize());
        }
        AVIFILEINFO fi = FileInfoOf(s.file.get());
        AVISTREAMINFO si = StreamInfoOf(s.stream.get());
        EXPECT_EQ(fi.dwLength, 3u);
        EXPECT_EQ(si.dwLength, 3u);
        // The frames written have replaced the caller's 999 in the stream record, and the file
        // record agrees.
        EXPECT_EQ(fi.dwSuggestedBufferSize, DWORD(frames[0].RowsSize()));
        EXPECT_EQ(si.dwSuggestedBufferSize, DWORD(frames[0].RowsSize()));
    }
    writetest::Listing listing = ListFolder(dir.Path());
    // Exactly three entries: the frames took numbers 10, 11 and 12 from the opened name, and
    // nothing else is left in the folder.
    ASSERT_EQ(listing.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(listing["SHOT00" + std::to_string(10 + i) + ".TGA"], ExpectedTga(frames[std::size_t(i)])) << i;

    if (c.height == 0) return;  // nothing to read back but a header
    Series r = Open("SHOT0010.TGA");
    EXPECT_EQ(FileInfoOf(r.file.get()).dwLength, 3u);
    int cRows = c.height < 0 ? -c.height : c.height;
    for (int i = 0; i < 3; ++i) {
        BITMAPINFOHEADER bi{};
        // Room for the 40-byte header alone. For the 8-bit cases the colour table does not fit,
        // yet the call succeeds and copies just the header.
        LONG cbFormat = sizeof bi;
        ASSERT_EQ(r.stream->ReadFormat(i, &bi, &cbFormat), S_OK);
        EXPECT_EQ(bi.biWidth, c.width);
        // The height read back is positive even for frames written top-down.
        EXPECT_EQ(bi.biHeight, cRows);
        EXPECT_EQ(bi.biBitCount, c.bits);
        ExpectSamePixels(ReadRows(r.stream.get(), i, LONG(writetest::DibStride(c.width, c.bits)) * cRows),
                         frames[std::size_t(i)]);
    }
}

// LabelOf() supplies the name suffixes, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, WrittenSeries, ::testing::ValuesIn(kSeriesCases), LabelOf());

// ---- what a handler may not write -------------------------------------------------------

TEST_F(WriteHost, CreateWithoutAWriteModeIsReadOnly) {
    // OF_READ is zero, so OF_CREATE alone asks for read access. Open and CreateStream still
    // succeed; the refusal comes from SetFormat and Write.
    Series s = Create("SHOT0010.TGA", OF_CREATE);
    DibFrame frame = MakeFrame(24, 2, 2);
    EXPECT_EQ(SetFormat(s.stream.get(), frame), AVIERR_READONLY);
    // No format was accepted either, so the mode is judged before the missing format, which would
    // give AVIERR_UNSUPPORTED.
    EXPECT_EQ(Append(s.stream.get(), frame), AVIERR_READONLY);
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST_F(WriteHost, WriteBeforeAnyFormatIsUnsupported) {
    Series s = Create("SHOT0010.TGA");
    EXPECT_EQ(Append(s.stream.get(), MakeFrame(24, 2, 2)), AVIERR_UNSUPPORTED);
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST_F(WriteHost, ShortFormatIsRefusedAndTheHeldOneStays) {
    Series s = Create("SHOT0010.TGA");
    DibFrame frame = MakeFrame(24, 3, 2);
    ASSERT_EQ(SetFormat(s.stream.get(), frame), S_OK);
    DibFrame other = MakeFrame(8, 5, 5);
    // One byte less than a BITMAPINFOHEADER.
    EXPECT_EQ(s.stream->SetFormat(0, other.format.data(), 39), AVIERR_BADFORMAT);
    EXPECT_EQ(s.stream->SetFormat(0, nullptr, other.FormatSize()), AVIERR_BADFORMAT);
    // Still the width of the first format, not the 5 of the refused one.
    EXPECT_EQ(FileInfoOf(s.file.get()).dwWidth, 3u);
    ASSERT_EQ(Append(s.stream.get(), frame), S_OK);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0010.TGA")), ExpectedTga(frame));
}

// ---- the digit field bounds the series ------------------------------------------------------

struct BoundCase {
    const char* label;
    const char* opened;
    int accepted;      // appends that succeed
    const char* last;  // the file of the last one
};

// Appending ends at the highest number the digits can hold: 5 to 9 gives five files, 97 to 99
// gives three. Without digits there is a single name, so one frame.
const BoundCase kBoundCases[] = {
    {"OneDigitFromFive", "SHOT5.TGA", 5, "SHOT9.TGA"},
    {"TwoDigitsFrom97", "IMG97.tga", 3, "IMG99.tga"},
    {"NoDigits", "SCENE.TGA", 1, "SCENE.TGA"},
};

class SeriesBound : public WriteHost, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(SeriesBound, AppendPastTheDigitFieldIsAWriteFailure) {
    const BoundCase& c = GetParam();
    Series s = Create(c.opened);
    DibFrame frame = MakeFrame(24, 1, 1);
    ASSERT_EQ(SetFormat(s.stream.get(), frame), S_OK);
    for (int i = 0; i < c.accepted; ++i) ASSERT_EQ(Append(s.stream.get(), frame), S_OK) << i;
    writetest::Listing before = ListFolder(dir.Path());
    EXPECT_EQ(Append(s.stream.get(), frame), AVIERR_FILEWRITE);
    EXPECT_EQ(ListFolder(dir.Path()), before);
    EXPECT_EQ(before.size(), std::size_t(c.accepted));
    EXPECT_EQ(before.count(c.last), 1u);
    EXPECT_EQ(StreamInfoOf(s.stream.get()).dwLength, DWORD(c.accepted));
    EXPECT_EQ(FileInfoOf(s.file.get()).dwLength, DWORD(c.accepted));
}

INSTANTIATE_TEST_SUITE_P(Fields, SeriesBound, ::testing::ValuesIn(kBoundCases), LabelOf());

// ---- rewriting an open series ------------------------------------------------------------------

TEST_F(WriteHost, ReplacingTheLoadedFrameIsWhatTheNextReadDelivers) {
    DibFrame first = MakeFrame(24, 3, 2, 0, 1), second = MakeFrame(24, 3, 2, 0, 2);
    ASSERT_NO_FATAL_FAILURE(WriteSeries("SHOT0010.TGA", {first, second}));
    Series rw = Open("SHOT0010.TGA", OF_READWRITE);
    LONG cbFrame = first.RowsSize();
    ExpectSamePixels(ReadRows(rw.stream.get(), 0, cbFrame), first);

    // The format held is that of the frame Open loaded; no SetFormat is needed.
    DibFrame replacement = MakeFrame(24, 3, 2, 0, 7);
    // Frame 0 is the one held in memory, so the write must also supersede that copy, or the next
    // read would deliver the old pixels.
    ASSERT_EQ(Append(rw.stream.get(), replacement, 0), S_OK);
    ExpectSamePixels(ReadRows(rw.stream.get(), 0, cbFrame), replacement);
    ExpectSamePixels(ReadRows(rw.stream.get(), 1, cbFrame), second);
    EXPECT_EQ(StreamInfoOf(rw.stream.get()).dwLength, 2u);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0010.TGA")), ExpectedTga(replacement));
}

TEST_F(WriteHost, ReadOnlyHandlerRefusesToWrite) {
    ASSERT_NO_FATAL_FAILURE(WriteSeries("SHOT0010.TGA", {MakeFrame(24, 2, 2)}));
    writetest::Listing before = ListFolder(dir.Path());
    Series r = Open("SHOT0010.TGA", OF_READ);
    // The frame exists and Open has loaded its format, so the mode is the only ground for refusal.
    EXPECT_EQ(Append(r.stream.get(), MakeFrame(24, 2, 2, 0, 4), 0), AVIERR_READONLY);
    EXPECT_EQ(ListFolder(dir.Path()), before);
}

// ---- refusals leave the folder as it was -------------------------------------------------------

struct RefusalCase {
    const char* label;
    std::function<DibFrame()> make;
    bool fNullRows;
    // What Write returns; SetFormat accepts every one of these formats.
    HRESULT expected;
};

// Faults in the format give AVIERR_BADFORMAT, faults in the row buffer AVIERR_BADPARAM. 65536 is
// one more than the 16-bit width field of a TGA header can hold. RowsShort claims three rows of
// stride 8, 24 bytes, but passes the 16 bytes of two.
const RefusalCase kRefusals[] = {
    {"ThirtyTwoBit", [] { return WithHeader(MakeFrame(24, 2, 2), [](auto& bi) { bi.biBitCount = 32; }); }, false,
     AVIERR_BADFORMAT},
    {"Compressed", [] { return WithHeader(MakeFrame(24, 2, 2), [](auto& bi) { bi.biCompression = 1; }); }, false,
     AVIERR_BADFORMAT},
    {"PaletteShort", [] { return DibFrame{writetest::MakeFormat(8, 2, 2, 0, 200), writetest::MakeRows(8, 2, 2)}; },
     false, AVIERR_BADFORMAT},
    {"TooWide", [] { return MakeFrame(16, 65536, 1); }, false, AVIERR_BADFORMAT},
    {"NullRows", [] { return MakeFrame(24, 2, 2); }, true, AVIERR_BADPARAM},
    {"RowsShort", [] { return WithHeader(MakeFrame(24, 2, 2), [](auto& bi) { bi.biHeight = 3; }); }, false,
     AVIERR_BADPARAM},
};

class WriteRefusal : public WriteHost, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WriteRefusal, NeitherCreatesNorTruncatesAFile) {
    const RefusalCase& c = GetParam();
    DibFrame good = MakeFrame(24, 2, 2, 0, 3);
    // A file already stands under the name about to be written, so a refused write that truncated
    // it would show in the listing.
    ASSERT_NO_FATAL_FAILURE(WriteSeries("SHOT0010.TGA", {good}));
    writetest::Listing before = ListFolder(dir.Path());

    Series s = Create("SHOT0010.TGA");
    DibFrame bad = c.make();
    ASSERT_EQ(SetFormat(s.stream.get(), bad), S_OK);  // judged only when a frame is written
    void* lpRows = c.fNullRows ? nullptr : bad.rows.data();
    EXPECT_EQ(s.stream->Write(0, 1, lpRows, bad.RowsSize(), AVIIF_KEYFRAME, nullptr, nullptr), c.expected);
    // With a valid format and valid rows, only the position can be at fault in the next write. Had
    // the failed write counted as a frame, position 1 would be the end of the stream and the write
    // would succeed.
    ASSERT_EQ(SetFormat(s.stream.get(), good), S_OK);
    EXPECT_EQ(s.stream->Write(1, 1, good.rows.data(), good.RowsSize(), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADPARAM);  // the failed write did not lengthen the stream
    EXPECT_EQ(ListFolder(dir.Path()), before);
    EXPECT_EQ(StreamInfoOf(s.stream.get()).dwLength, 0u);
    // Neither the accepted SetFormat calls nor the refused writes touch the caller's value.
    EXPECT_EQ(StreamInfoOf(s.stream.get()).dwSuggestedBufferSize, kCallerBufferSize);
}

INSTANTIATE_TEST_SUITE_P(Frames, WriteRefusal, ::testing::ValuesIn(kRefusals), LabelOf());

}  // namespace
