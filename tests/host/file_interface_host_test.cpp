// file_interface_host_test.cpp: IAVIFile and IAVIStream through the loaded
// module's tables: opening for creation, the operations not offered, and
// argument checks that must write nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "host/host_records.h"
#include "host/module_host.h"
#include "support/write_fixture.h"

namespace {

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
    EXPECT_EQ(fi.dwStreams, 1u);
    EXPECT_STREQ(fi.szFileType, "TGA Sequence");
}

TEST(FileInterface, UnsupportedOperationsAnswerUnsupported) {
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open("x0001.tga", OF_CREATE), S_OK);
    LONG cb = 4;
    EXPECT_EQ(file->Save("y.tga", nullptr, nullptr), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->WriteData(0, nullptr, 0), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->ReadData(0, nullptr, &cb), AVIERR_UNSUPPORTED);
    EXPECT_EQ(cb, 4);
    EXPECT_EQ(file->EndRecord(), S_OK);
    EXPECT_EQ(file->Reserved1(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved2(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved3(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved4(), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file->Reserved5(), AVIERR_UNSUPPORTED);

    ComPtr<IAVIStream> stream;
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
    longName += "0001.tga";
    for (UINT mode : {UINT(OF_READ), UINT(OF_READWRITE), UINT(OF_CREATE | OF_WRITE)}) {
        ComPtr<IAVIFile> file = NewHandler();
        EXPECT_EQ(file->Open(longName.c_str(), mode), AVIERR_BADFORMAT) << mode;
        ComPtr<IAVIFile> wide = NewHandler();
        EXPECT_EQ(wide->Open("/tmp/F1234567890.TGA", mode), AVIERR_BADFORMAT) << mode;
    }
}

TEST(FileInterface, NullRecordsWithAPositiveSizeAreRefused) {
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open("x0001.tga", OF_CREATE), S_OK);
    EXPECT_EQ(file->Info(nullptr, 8), AVIERR_BADPARAM);
    EXPECT_EQ(file->Info(nullptr, 0), S_OK);
    ComPtr<IAVIStream> stream;
    ASSERT_EQ(file->QueryInterface(&IID_IAVIStream, stream.out()), S_OK);
    EXPECT_EQ(stream->Info(nullptr, 8), AVIERR_BADPARAM);
    EXPECT_EQ(stream->ReadFormat(0, nullptr, nullptr), AVIERR_BADPARAM);
}

// A stream whose record starts at dwStart 3: appends go to index 3, and an index
// past the end is refused before any file is made.
TEST(FileInterface, WritePositionsFollowTheStreamsStart) {
    testsupport::TempFolder dir("start");
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open(dir.File("S10.TGA").c_str(), OF_CREATE | OF_WRITE), S_OK);
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwStart = 3;
    ComPtr<IAVIStream> stream;
    ASSERT_EQ(file->CreateStream(stream.outTyped(), &si), S_OK);
    writetest::DibFrame pixel = writetest::MakeFrame(24, 1, 1);  // one row of 4 bytes
    ASSERT_EQ(stream->SetFormat(0, pixel.format.data(), pixel.FormatSize()), S_OK);
    LONG written = 0;
    EXPECT_EQ(stream->Write(4, 1, pixel.rows.data(), pixel.RowsSize(), AVIIF_KEYFRAME, &written, nullptr),
              AVIERR_BADPARAM);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(stream->Write(-1, 1, pixel.rows.data(), pixel.RowsSize(), AVIIF_KEYFRAME, &written, nullptr), S_OK);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(::access(dir.File("S13.TGA").c_str(), F_OK), 0);  // lFirstFrame 10 + index 3
    EXPECT_EQ(StreamInfoOf(stream.get()).dwLength, 4u);
}

}  // namespace
