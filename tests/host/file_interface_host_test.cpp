// file_interface_host_test.cpp: IAVIFile and IAVIStream through the loaded
// module's tables: opening for creation, the operations not offered, and
// argument checks that must write nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_records.h"
#include "host/module_host.h"
#include "support/write_fixture.h"

namespace {

// Drives handlers through their file and stream interfaces and compares every answer, mostly after
// an Open with OF_CREATE, which needs no existing file. Each test makes its own handlers, so no
// state passes between tests. The later part is table-driven: for each row of kStartCases,
// WriteFromStart opens a series, creates a stream, sets its format and then writes single frames
// in the listed order. After each write it compares the result, the count written and the folder's
// contents, and at the end the lengths that both interfaces report.
TEST(FileInterface, OpenForCreationTouchesNothingAndHasNoStream) {
    ComPtr<IAVIFile> file = NewHandler();
    const char* path = "/nonexistent-folder/SHOT0001.TGA";
    ASSERT_EQ(file->Open(path, OF_CREATE | OF_WRITE), S_OK);
    ComPtr<IAVIStream> stream;
    EXPECT_EQ(file->GetStream(stream.outTyped(), streamtypeVIDEO, 0), AVIERR_NOSTREAM);
    EXPECT_FALSE(stream);
    AVIFILEINFO fi = FileInfoOf(file.get());
    EXPECT_EQ(fi.dwLength, 0u);
    EXPECT_EQ(fi.dwCaps, AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES);
    EXPECT_EQ(fi.dwRate, 15u);
    EXPECT_EQ(fi.dwScale, 1u);
    // The record says one stream even though GetStream has just answered that there is none.
    EXPECT_EQ(fi.dwStreams, 1u);
    EXPECT_STREQ(fi.szFileType, "TGA Sequence");
}

TEST(FileInterface, UnsupportedOperationsAnswerUnsupported) {
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open("x0001.tga", OF_CREATE), S_OK);
    // Preset so that the check after ReadData shows the refused call left the caller's size alone.
    LONG cb = 4;
    EXPECT_EQ(file->Save("y.tga", nullptr, nullptr), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->WriteData(0, nullptr, 0), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->ReadData(0, nullptr, &cb), AVIERR_UNSUPPORTED);
    EXPECT_EQ(cb, 4);
    // The exception in this list: it succeeds and does nothing the test can see.
    EXPECT_EQ(file->EndRecord(), S_OK);
    EXPECT_EQ(file->Reserved1(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved2(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved3(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved4(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved5(), AVIERR_UNSUPPORTED);

    ComPtr<IAVIStream> stream;
    // The stream interface can be had from the handler before any stream was created, so these
    // refusals need no CreateStream.
    ASSERT_EQ(file->QueryInterface(&IID_IAVIStream, stream.out()), S_OK);
    EXPECT_EQ(stream->Create(1, 2), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->Delete(0, 1), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->ReadData(0, nullptr, &cb), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->WriteData(0, nullptr, 0), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->Reserved1(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->Reserved2(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->Reserved3(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->Reserved4(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(stream->Reserved5(), AVIERR_UNSUPPORTED);
}

TEST(FileInterface, OverlongNamesAndWideDigitFieldsAreRefusedInEveryMode) {
    std::string longName(300, 'a');
    // 300 letters and 8 more characters make a name of 308.
    longName += "0001.tga";
    for (UINT mode : {UINT(OF_READ), UINT(OF_READWRITE), UINT(OF_CREATE | OF_WRITE)}) {
        ComPtr<IAVIFile> file = NewHandler();
        EXPECT_EQ(file->Open(longName.c_str(), mode), AVIERR_BADFORMAT) << mode;
        ComPtr<IAVIFile> wide = NewHandler();
        // The digit field is ten digits wide here, while the path itself is short, so the width
        // alone is what gets refused.
        EXPECT_EQ(wide->Open("/tmp/F1234567890.TGA", mode), AVIERR_BADFORMAT) << mode;
    }
}

TEST(FileInterface, NullRecordsWithAPositiveSizeAreRefused) {
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open("x0001.tga", OF_CREATE), S_OK);
    EXPECT_EQ(file->Info(nullptr, 8), AVIERR_BADPARAM);
    // With size 0 there is nothing to copy, so a null record is accepted.
    EXPECT_EQ(file->Info(nullptr, 0), S_OK);
    ComPtr<IAVIStream> stream;
    ASSERT_EQ(file->QueryInterface(&IID_IAVIStream, stream.out()), S_OK);
    EXPECT_EQ(stream->Info(nullptr, 8), AVIERR_BADPARAM);
    EXPECT_EQ(stream->ReadFormat(0, nullptr, nullptr), AVIERR_BADPARAM);
}

// ---- positions of a created stream whose dwStart is not 0 ----------------------------
// Positions are stream positions: the series index is lStart - dwStart, appends
// go to dwStart + dwLength, and no position names a file outside the series.

struct StartWrite {
    // -1 asks for an append; other values are explicit positions.
    LONG lStart;
    HRESULT expected;
    const char* file;  // the file the write makes, or null
};

// The writes of a row are one sequence: whether a position is valid depends on the frames that the
// earlier ones added.
struct StartCase {
    const char* label;
    const char* series;
    DWORD dwStart;
    std::vector<StartWrite> writes;
    // Also the number of files expected, since a rewrite reuses its file and a refused write makes
    // none.
    DWORD length;  // dwLength after the writes
};

// StartThree traced: with length 0, position 4 would leave a gap and 2 lies before the start. The
// first append fills position 3 (S10), 3 rewrites it, 4 is index 1 (S11), and the next append
// takes 5 (S12). Position 7 is then index 4 with length 3, so it is refused, while 6 is index 3
// and makes S13. In DigitFieldStillBounds index 2 would need the number 100 in two digits, a write
// error, whereas 8 is index 3 past length 2, a bad parameter.
const StartCase kStartCases[] = {
    {"StartThree", "S10.TGA", 3,
     {{4, AVIERR_BADPARAM, nullptr}, {2, AVIERR_BADPARAM, nullptr}, {-1, S_OK, "S10.TGA"}, {3, S_OK, "S10.TGA"},
      {4, S_OK, "S11.TGA"}, {-1, S_OK, "S12.TGA"}, {7, AVIERR_BADPARAM, nullptr}, {6, S_OK, "S13.TGA"}},
     4},
    {"StartAtTheTop", "SHOT0010.TGA", 0xFFFFFFFFu,
     {{0, AVIERR_BADPARAM, nullptr}, {0x7FFFFFFF, AVIERR_BADPARAM, nullptr}, {-1, S_OK, "SHOT0010.TGA"},
      {-1, S_OK, "SHOT0011.TGA"}},
     2},
    {"StartPastTheSignedRange", "SHOT0010.TGA", 0x80000000u,
     {{0, AVIERR_BADPARAM, nullptr}, {0x7FFFFFFF, AVIERR_BADPARAM, nullptr}, {-1, S_OK, "SHOT0010.TGA"}},
     1},
    {"StartNearTheSignedTop", "SHOT0010.TGA", 0x7FFFFFFEu,
     {{-1, S_OK, "SHOT0010.TGA"}, {0x7FFFFFFF, S_OK, "SHOT0011.TGA"}, {-1, S_OK, "SHOT0012.TGA"}},
     3},
    {"DigitFieldStillBounds", "S98.TGA", 5,
     {{-1, S_OK, "S98.TGA"}, {6, S_OK, "S99.TGA"}, {7, AVIERR_FILEWRITE, nullptr}, {-1, AVIERR_FILEWRITE, nullptr},
      {8, AVIERR_BADPARAM, nullptr}},
     2},
};

class WriteFromStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(WriteFromStart, IndexIsThePositionLessTheStart) {
    const StartCase& c = GetParam();
    testsupport::TempFolder dir("start");
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open(dir.File(c.series).c_str(), OF_CREATE | OF_WRITE), S_OK);
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwStart = c.dwStart;
    ComPtr<IAVIStream> stream;
    ASSERT_EQ(file->CreateStream(stream.outTyped(), &si), S_OK);
    writetest::DibFrame pixel = writetest::MakeFrame(24, 1, 1);  // one row of 4 bytes
    ASSERT_EQ(stream->SetFormat(0, pixel.format.data(), pixel.FormatSize()), S_OK);
    std::size_t cFiles = 0;
    for (const StartWrite& w : c.writes) {
        // Counted before every write, so a refused one can be shown to add no file, not even a
        // temporary one.
        std::size_t cBefore = writetest::ListFolder(dir.Path()).size();
        LONG written = 0;
        EXPECT_EQ(stream->Write(w.lStart, 1, pixel.rows.data(), pixel.RowsSize(), AVIIF_KEYFRAME, &written, nullptr),
                  w.expected)
            << w.lStart;
        EXPECT_EQ(written, w.expected == S_OK ? 1 : 0) << w.lStart;
        if (w.file != nullptr) {
            EXPECT_EQ(::access(dir.File(w.file).c_str(), F_OK), 0) << w.file;
        }
        std::size_t cAfter = writetest::ListFolder(dir.Path()).size();
        if (w.expected != S_OK) {
            EXPECT_EQ(cAfter, cBefore) << w.lStart;
        }
        cFiles = cAfter;
    }
    // The folder starts empty and is used by this row alone, so its file count must equal the
    // stream's length.
    EXPECT_EQ(cFiles, std::size_t(c.length));
    EXPECT_EQ(StreamInfoOf(stream.get()).dwLength, c.length);
    // Writing must not move the start; only the length grows.
    EXPECT_EQ(StreamInfoOf(stream.get()).dwStart, c.dwStart);
    EXPECT_EQ(FileInfoOf(file.get()).dwLength, c.length);
}

// The label becomes part of the test's name, so googletest needs it unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Starts, WriteFromStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.label; });

}  // namespace
