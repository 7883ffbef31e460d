// handler_state_host_test.cpp: the handler object's counts and state through the
// loaded module: counts that never wrap, SetFormat on a read-only handler, and a
// refused second Open that leaves the object as new.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_records.h"
#include "host/module_host.h"
#include "host/series_fixture.h"
#include "support/write_fixture.h"

namespace {

constexpr int kPastSixteenBits = 65536 + 3;

// However many references or locks are taken, the module stays in use until
// each is given back, and then may go.
TEST(HandlerCounts, ManyReferencesOrLocksNeverLetTheModuleGo) {
    ModuleHost& host = ModuleHost::Get();
    ASSERT_EQ(host.canUnloadNow(), S_OK);
    {
        ComPtr<IAVIFile> file = NewHandler();
        for (int i = 0; i < kPastSixteenBits; ++i) file->AddRef();
        EXPECT_EQ(host.canUnloadNow(), S_FALSE);
        ULONG cLeft = 0;
        for (int i = 0; i < kPastSixteenBits; ++i) {
            cLeft = file->Release();
            if (host.canUnloadNow() != S_FALSE) break;
        }
        EXPECT_EQ(cLeft, 1u);
        EXPECT_EQ(host.canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(host.canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(host.getClassObject(&CLSID_TGASequence, &IID_IClassFactory, factory.out()), S_OK);
    for (int i = 0; i < kPastSixteenBits; ++i) ASSERT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(host.canUnloadNow(), S_FALSE);
    for (int i = 0; i < kPastSixteenBits - 1; ++i) factory->LockServer(0);
    EXPECT_EQ(host.canUnloadNow(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(host.canUnloadNow(), S_OK);
}

class HandlerState : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i)
            tgatest::WriteFileBytes(dir.File(NumberedName("SHOT", 4, 10 + i, ".TGA")), TrueColourTga(4, 3, i));
    }
    testsupport::TempFolder dir{"state"};
};

// A handler opened without a write mode takes no format: ReadFormat and Read
// keep describing the same frame.
TEST_F(HandlerState, SetFormatWithoutAWriteModeIsReadOnlyAndChangesNothing) {
    for (UINT mode : {UINT(OF_READ), UINT(OF_SHARE_DENY_NONE)}) {
        ComPtr<IAVIFile> file = NewHandler();
        ASSERT_EQ(file->Open(dir.File("SHOT0010.TGA").c_str(), mode), S_OK);
        ComPtr<IAVIStream> stream = VideoStreamOf(file.get());
        AVIFILEINFO fiBefore = FileInfoOf(file.get());
        writetest::DibFrame other = writetest::MakeFrame(8, 7, 5);
        EXPECT_EQ(stream->SetFormat(0, other.format.data(), other.FormatSize()), AVIERR_READONLY);
        BITMAPINFOHEADER bih{};
        LONG cb = sizeof bih;
        ASSERT_EQ(stream->ReadFormat(0, &bih, &cb), S_OK);
        EXPECT_EQ(cb, LONG(sizeof bih));
        EXPECT_EQ(bih.biWidth, 4);
        EXPECT_EQ(bih.biBitCount, 24);
        LONG cbFrame = 0;
        EXPECT_EQ(stream->Read(0, 1, nullptr, 0, &cbFrame, nullptr), S_OK);
        EXPECT_EQ(cbFrame, LONG(bih.biSizeImage));
        AVIFILEINFO fiAfter = FileInfoOf(file.get());
        EXPECT_EQ(0, std::memcmp(&fiBefore, &fiAfter, sizeof fiAfter));
    }
}

// A second Open whose name the naming rules refuse leaves nothing of the first
// series; a later Open works as on a new object.
TEST_F(HandlerState, RefusedSecondOpenLeavesTheHandlerEmpty) {
    std::string overlong = dir.File(std::string(300, 'a') + "0001.TGA");
    for (UINT mode : {UINT(OF_READ), UINT(OF_CREATE | OF_WRITE)}) {
        ComPtr<IAVIFile> file = NewHandler();
        ASSERT_EQ(file->Open(dir.File("SHOT0010.TGA").c_str(), OF_READ), S_OK);
        ASSERT_EQ(FileInfoOf(file.get()).dwLength, 2u);
        EXPECT_EQ(file->Open(overlong.c_str(), mode), AVIERR_BADFORMAT);
        ComPtr<IAVIStream> stream;
        EXPECT_EQ(file->GetStream(stream.outTyped(), streamtypeVIDEO, 0), AVIERR_NOSTREAM);
        AVIFILEINFO fi = FileInfoOf(file.get());
        EXPECT_EQ(fi.dwLength, 0u);
        EXPECT_EQ(fi.dwWidth, 0u);
        EXPECT_EQ(fi.dwSuggestedBufferSize, 0u);
        ASSERT_EQ(file->QueryInterface(&IID_IAVIStream, stream.out()), S_OK);
        AVISTREAMINFO si = StreamInfoOf(stream.get());
        EXPECT_EQ(si.dwLength, 0u);
        LONG cb = 99;
        EXPECT_NE(stream->ReadFormat(0, nullptr, &cb), S_OK);
        EXPECT_EQ(stream->Read(0, 1, nullptr, 0, &cb, nullptr), S_OK);
        EXPECT_EQ(cb, 0);
        writetest::DibFrame frame = writetest::MakeFrame(24, 4, 3);
        EXPECT_EQ(stream->Write(-1, 1, frame.rows.data(), frame.RowsSize(), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_READONLY);
        stream.reset();

        ASSERT_EQ(file->Open(dir.File("SHOT0011.TGA").c_str(), OF_READ), S_OK);
        EXPECT_EQ(FileInfoOf(file.get()).dwLength, 1u);
        EXPECT_EQ(FileInfoOf(file.get()).dwWidth, 4u);
    }
}

}  // namespace
