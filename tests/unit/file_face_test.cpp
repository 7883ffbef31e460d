// file_face_test.cpp: what Open leaves behind that a host cannot see through the
// tables: the caller's error mode, and the record set up for creation.
#include <gtest/gtest.h>

#include "host/series_fixture.h"
#include "module/cavifile.h"

namespace {

// Drives a handler object through its IAVIFile interface and checks Open from both sides: the
// process state around the call, and the record that the call fills in. Each test takes a fresh
// object from this helper and releases it itself. One test repeats Open for a good, a missing and
// a damaged file; the other reaches past the interface, through pOwner, to the fields of m_State.
IAVIFile* NewFile() {
    IAVIFile* file = nullptr;
    EXPECT_EQ(CreateHandlerObject(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file)), S_OK);
    return file;
}

TEST(FileFace, OpenHandsTheCallersErrorModeBack) {
    TempFolder dir;
    tgatest::WriteFileBytes(dir.File("E0001.TGA"), TrueColourTga(2, 2, 1));
    tgatest::WriteFileBytes(dir.File("BAD0001.TGA"), tgatest::Bytes{1, 2, 3});
    struct Case {
        const char* name;
        HRESULT hr;
    };
    for (const Case& c : {Case{"E0001.TGA", S_OK}, Case{"MISSING0001.TGA", AVIERR_FILEREAD},
                          Case{"BAD0001.TGA", AVIERR_FILEREAD}}) {
        UINT uBefore = SetErrorMode(0x0456);
        IAVIFile* file = NewFile();
        EXPECT_EQ(file->Open(dir.File(c.name).c_str(), OF_READ), c.hr) << c.name;
        EXPECT_EQ(GetErrorMode(), 0x0456) << c.name;
        file->Release();
        SetErrorMode(uBefore);
    }
}

TEST(FileFace, OpenForCreationLeavesNoFrameLoaded) {
    IAVIFile* file = NewFile();
    // The test makes no such folder, so S_OK shows that opening for creation does not need the
    // path to exist yet.
    ASSERT_EQ(file->Open("/nowhere/N0001.TGA", OF_CREATE | OF_WRITE), S_OK);
    const HANDLERSTATE& state = static_cast<CAVIFILE::CF*>(file)->pOwner->m_State;
    EXPECT_EQ(state.fHasStream, 0);
    EXPECT_EQ(state.lLoadedFrame, -1);
    EXPECT_EQ(state.lpFormat, nullptr);
    EXPECT_EQ(state.uOpenMode, OF_CREATE | OF_WRITE);
    EXPECT_EQ(state.lFirstFrame, 1u);
    EXPECT_EQ(state.lMaxFrame, 9999u);
    file->Release();
}

}  // namespace
