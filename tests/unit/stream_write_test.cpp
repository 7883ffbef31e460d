// stream_write_test.cpp: SetFormat and Write of the stream face on a handler
// object whose record is set up by hand as Open and CreateStream leave it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "module/cavifile.h"
#include "platform/faults.h"
#include "support/case_label.h"
#include "support/write_fixture.h"
#include "tga/frame_loader.h"

namespace {

using writetest::Bytes;
using writetest::DibFrame;
using writetest::ExpectedTga;
using writetest::ListFolder;
using writetest::MakeFrame;
using writetest::ReadFileBytes;
using writetest::TempDir;
using testsupport::LabelOf;

// Drives SetFormat and Write on a real handler object and checks the return code, the files in a
// temporary folder and the handler's record. SetUp makes the object, and Create fills its record
// in place of the Open and CreateStream calls; State reaches that record from the stream pointer.
// A format has to be set before a write, since Write refuses without one. Tests of failing calls
// take a Snapshot beforehand and compare it afterwards. The out-parameters start at kUntouched, so
// a call that must leave them alone can be told from one that set them.
constexpr LONG kUntouched = 0x5EED;        // an out-parameter's value before the call
constexpr DWORD kStreamBufferSize = 999;   // what CreateStream copied from the caller

class StreamWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateHandlerObject(nullptr, &IID_IAVIStream, reinterpret_cast<void**>(&stream)), S_OK);
        Create("SHOT0010.TGA", OF_CREATE | OF_WRITE);
    }
    void TearDown() override {
        // Disarmed before Release, so that a fault left over from the test cannot strike while the
        // object is taken down.
        DisarmFaults();
        stream->Release();
    }

    // The cast holds because stream comes from CreateHandlerObject; it leads from the stream face
    // back to the object that owns m_State.
    HANDLERSTATE& State() { return static_cast<CAVIFILE::CS*>(stream)->pOwner->m_State; }

    // The record as Open with OF_CREATE and then CreateStream leave it.
    void Create(const std::string& name, UINT mode) {
        HANDLERSTATE& state = State();
        // The name's digits set where the series starts: SHOT0010.TGA makes index 0 number 10, and
        // its four digits end the series at 9999, which is index 9989.
        ASSERT_TRUE(ParseSequenceName(dir.File(name).c_str(), &state.achTemplate, &state.lFirstFrame, &state.lMaxFrame));
        state.uOpenMode = mode;
        state.fHasStream = 1;
        state.finfo.dwRate = state.sinfo.dwRate = 15;
        state.finfo.dwScale = state.sinfo.dwScale = 1;
        state.sinfo.fccType = streamtypeVIDEO;
        // Set in sinfo alone; finfo's buffer size is left as the object has it, and the first
        // write brings both to the same value.
        state.sinfo.dwSuggestedBufferSize = kStreamBufferSize;
    }

    // Lets a test stand at a late index without writing the frames before it. Both records are set
    // because Write keeps their lengths equal.
    void SetLength(DWORD dwLength) { State().sinfo.dwLength = State().finfo.dwLength = dwLength; }

    HRESULT SetFormat(const DibFrame& frame) {
        return stream->SetFormat(0, const_cast<BYTE*>(frame.format.data()), frame.FormatSize());
    }

    // Writes a key frame at lStart; the out-parameters land in samples and bytes.
    HRESULT Write(LONG lStart, const DibFrame& frame, LONG cbBuffer = -1) {
        samples = bytes = kUntouched;
        if (cbBuffer < 0) cbBuffer = frame.RowsSize();
        return stream->Write(lStart, 1, const_cast<BYTE*>(frame.rows.data()), cbBuffer, AVIIF_KEYFRAME, &samples,
                             &bytes);
    }

    // The records and marks that a failed call must leave as they were.
    Bytes Snapshot() {
        const HANDLERSTATE& state = State();
        // The format block is not part of this, just the two records and the loaded-frame mark, so
        // tests that care about the format compare lpFormat and cbFormat themselves.
        Bytes out(sizeof state.finfo + sizeof state.sinfo + sizeof state.lLoadedFrame);
        std::memcpy(out.data(), &state.finfo, sizeof state.finfo);
        std::memcpy(out.data() + sizeof state.finfo, &state.sinfo, sizeof state.sinfo);
        std::memcpy(out.data() + sizeof state.finfo + sizeof state.sinfo, &state.lLoadedFrame, sizeof state.lLoadedFrame);
        return out;
    }

    TempDir dir;
    IAVIStream* stream = nullptr;
    LONG samples = kUntouched, bytes = kUntouched;
};

// ---- SetFormat ---------------------------------------------------------------------

struct FormatSizeCase {
    const char* label;
    bool fNull;
    LONG cbFormat;
};

// 40 is the size of BITMAPINFOHEADER, so Size39 is one byte short and NullBlock fails on its
// pointer alone. The negative sizes would look large enough if they were compared as unsigned.
const FormatSizeCase kShortFormats[] = {
    {"NullBlock", true, 40}, {"Size39", false, 39}, {"Size0", false, 0},
    {"SizeMinus1", false, -1}, {"SizeMin", false, INT32_MIN},
};

class ShortFormat : public StreamWrite, public ::testing::WithParamInterface<FormatSizeCase> {};

TEST_P(ShortFormat, IsRefusedAndTheHeldFormatStays) {
    DibFrame held = MakeFrame(24, 6, 4);
    ASSERT_EQ(SetFormat(held), S_OK);
    Bytes before = Snapshot();
    DibFrame other = MakeFrame(8, 9, 9);
    void* lpFormat = GetParam().fNull ? nullptr : other.format.data();

    EXPECT_EQ(stream->SetFormat(0, lpFormat, GetParam().cbFormat), AVIERR_BADFORMAT);
    const HANDLERSTATE& state = State();
    ASSERT_NE(state.lpFormat, nullptr);
    EXPECT_EQ(state.cbFormat, held.FormatSize());
    EXPECT_EQ(0, std::memcmp(state.lpFormat, held.format.data(), held.format.size()));
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortFormat, ::testing::ValuesIn(kShortFormats), LabelOf());

struct FrameSizeCase {
    const char* label;
    LONG width, height;
    DWORD dwWidth, dwHeight;
    int16_t right, bottom;
};

// right and bottom are 16-bit and keep the low half: 40000 becomes -25536 and 70000 becomes 4464.
// dwWidth and dwHeight hold the full 32 bits, so a top-down height of -7 reads as 4294967289.
const FrameSizeCase kFrameSizes[] = {
    {"Plain", 320, 240, 320, 240, 320, 240},
    {"TallerThan32767", 3, 40000, 3, 40000, 3, int16_t(40000 - 65536)},
    {"WiderThan65535", 70000, 1, 70000, 1, int16_t(70000 - 65536), 1},
    {"TopDown", 5, -7, 5, DWORD(-7), 5, -7},
};

class FormatFrameSize : public StreamWrite, public ::testing::WithParamInterface<FrameSizeCase> {};

TEST_P(FormatFrameSize, IsCopiedAndShownInBothRecords) {
    const FrameSizeCase& c = GetParam();
    HANDLERSTATE& state = State();
    state.lLoadedFrame = 4;
    SetLength(7);
    state.finfo.dwSuggestedBufferSize = 123;
    Bytes format = writetest::MakeFormat(16, 1, 1, 0, 0);
    reinterpret_cast<BITMAPINFOHEADER*>(format.data())->biWidth = c.width;
    reinterpret_cast<BITMAPINFOHEADER*>(format.data())->biHeight = c.height;

    // Position 99 lies beyond the length of 7 and is accepted, leaving the length alone.
    ASSERT_EQ(stream->SetFormat(99, format.data(), LONG(format.size())), S_OK);
    // Flips the low byte of biSize from 40 to 215; the held header must still say 40, which proves
    // a copy.
    format[0] ^= 0xFF;  // the caller's block stays the caller's
    ASSERT_NE(state.lpFormat, nullptr);
    EXPECT_NE(static_cast<void*>(state.lpFormat), static_cast<void*>(format.data()));
    EXPECT_EQ(state.lpFormat->biSize, 40u);
    EXPECT_EQ(state.cbFormat, LONG(format.size()));
    EXPECT_EQ(state.cbFormatAlloc, LONG(format.size()));
    EXPECT_EQ(GlobalSize(GlobalHandle(state.lpFormat)), DWORD(format.size()));
    EXPECT_EQ(state.finfo.dwWidth, c.dwWidth);
    EXPECT_EQ(state.finfo.dwHeight, c.dwHeight);
    EXPECT_EQ(state.sinfo.rcFrame.left, 0);
    EXPECT_EQ(state.sinfo.rcFrame.top, 0);
    EXPECT_EQ(state.sinfo.rcFrame.right, c.right);
    EXPECT_EQ(state.sinfo.rcFrame.bottom, c.bottom);
    // Nothing else moves.
    EXPECT_EQ(state.lLoadedFrame, 4);
    EXPECT_EQ(state.sinfo.dwLength, 7u);
    EXPECT_EQ(state.finfo.dwLength, 7u);
    EXPECT_EQ(state.finfo.dwSuggestedBufferSize, 123u);
    EXPECT_EQ(state.sinfo.dwSuggestedBufferSize, kStreamBufferSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormatFrameSize, ::testing::ValuesIn(kFrameSizes), LabelOf());

TEST_F(StreamWrite, SecondFormatReplacesTheFirst) {
    DibFrame first = MakeFrame(8, 4, 4, 0), second = MakeFrame(24, 2, 3);
    ASSERT_EQ(SetFormat(first), S_OK);
    ASSERT_EQ(SetFormat(second), S_OK);
    EXPECT_EQ(State().cbFormat, second.FormatSize());
    EXPECT_EQ(0, std::memcmp(State().lpFormat, second.format.data(), second.format.size()));
    // Writing a frame shows that the new format is the one in use: the file must have the second
    // frame's depth and size.
    ASSERT_EQ(Write(-1, second), S_OK);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0010.TGA")), ExpectedTga(second));
}

TEST_F(StreamWrite, FormatWithoutMemoryKeepsTheFormatAndTheLoadedFrame) {
    ASSERT_EQ(SetFormat(MakeFrame(24, 2, 2)), S_OK);
    // Marks frame 0 as loaded, so that a failed SetFormat that dropped the mark would show in the
    // snapshot.
    State().lLoadedFrame = 0;
    const BITMAPINFOHEADER* lpHeld = State().lpFormat;
    Bytes before = Snapshot();
    ArmFault(FAULT_MEMORY, 1);
    EXPECT_EQ(SetFormat(MakeFrame(24, 3, 3)), AVIERR_MEMORY);
    // The same pointer means that the held block is not given up before its replacement is there;
    // freeing it first would leave no format after the failure.
    EXPECT_EQ(State().lpFormat, lpHeld);
    EXPECT_EQ(State().lpFormat->biWidth, 2);
    EXPECT_EQ(State().cbFormat, LONG(sizeof(BITMAPINFOHEADER)));
    EXPECT_EQ(State().cbFormatAlloc, LONG(sizeof(BITMAPINFOHEADER)));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Write(-1, MakeFrame(24, 2, 2)), S_OK);
}

// Only a handler opened with a write mode takes a format; the others change nothing.
TEST_F(StreamWrite, FormatNeedsAWriteMode) {
    // OF_CREATE alone and a bare sharing flag carry no write access, so they count as read-only;
    // OF_CREATE | OF_WRITE passes on its OF_WRITE part.
    const struct {
        UINT mode;
        HRESULT expected;
    } cases[] = {{OF_READ, AVIERR_READONLY}, {OF_CREATE, AVIERR_READONLY}, {OF_SHARE_DENY_NONE, AVIERR_READONLY},
                 {OF_WRITE, S_OK}, {OF_READWRITE, S_OK}, {OF_CREATE | OF_WRITE, S_OK}};
    for (const auto& c : cases) {
        // Drops the format of the case before, so that lpFormat tells whether this case's call
        // stored one.
        ReleaseFormatBlock(&State());
        State().uOpenMode = c.mode;
        Bytes before = Snapshot();
        EXPECT_EQ(SetFormat(MakeFrame(24, 2, 2)), c.expected) << c.mode;
        EXPECT_EQ(State().lpFormat != nullptr, c.expected == S_OK) << c.mode;
        if (c.expected != S_OK) {
            EXPECT_EQ(Snapshot(), before) << c.mode;
        }
    }
}

// ---- the order of Write's checks ---------------------------------------------------------

enum class Held { None, Good, ThirtyTwoBit };

struct OrderCase {
    const char* label;
    const char* series;
    UINT mode;
    Held held;
    DWORD length;
    LONG start, samples;
    DWORD flags;
    HRESULT expected;
};

constexpr UINT kCreateWrite = OF_CREATE | OF_WRITE;

// The checks run in this order: mode, held format, position against the length, file number
// against the digit field, sample count, key-frame flag, and the frame writer last. A row named
// for two of them breaks both and expects the earlier one's code. In NumberBeforeSamples index 1
// after SHOT9999 would be number 10000, which gives AVIERR_FILEWRITE although the 2 samples are
// wrong as well. A start equal to the length, or -1, appends; one beyond the length is past the
// end.
const OrderCase kOrderCases[] = {
    {"CreateAloneIsReadOnly", "SHOT0010.TGA", OF_CREATE, Held::Good, 0, 0, 1, AVIIF_KEYFRAME, AVIERR_READONLY},
    {"ReadOnlyBeforeNoFormat", "SHOT0010.TGA", OF_READ, Held::None, 0, 5, 2, 0, AVIERR_READONLY},
    {"NoFormat", "SHOT0010.TGA", kCreateWrite, Held::None, 0, 0, 1, AVIIF_KEYFRAME, AVIERR_UNSUPPORTED},
    {"NoFormatBeforePosition", "SHOT0010.TGA", OF_READWRITE, Held::None, 0, 5, 2, 0, AVIERR_UNSUPPORTED},
    {"PastTheEnd", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 1, 1, AVIIF_KEYFRAME, AVIERR_BADPARAM},
    {"PastTheEndBeforeNumber", "SHOT9999.TGA", kCreateWrite, Held::Good, 0, 2, 1, AVIIF_KEYFRAME, AVIERR_BADPARAM},
    {"NumberBeforeSamples", "SHOT9999.TGA", kCreateWrite, Held::Good, 1, 1, 2, AVIIF_KEYFRAME, AVIERR_FILEWRITE},
    {"AppendNumberPastField", "SHOT9999.TGA", kCreateWrite, Held::Good, 1, -1, 1, AVIIF_KEYFRAME, AVIERR_FILEWRITE},
    {"SamplesBeforeFlags", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 0, 2, 0, AVIERR_BADPARAM},
    {"NoSamples", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 0, 0, AVIIF_KEYFRAME, AVIERR_BADPARAM},
    {"NegativeSamples", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 0, -1, AVIIF_KEYFRAME, AVIERR_BADPARAM},
    {"NotAKeyFrame", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 0, 1, 0, AVIERR_UNSUPPORTED},
    {"OtherFlagsOnly", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 0, 1, ~AVIIF_KEYFRAME, AVIERR_UNSUPPORTED},
    {"FlagsBeforeTheWriter", "SHOT0010.TGA", kCreateWrite, Held::ThirtyTwoBit, 0, 0, 1, 0, AVIERR_UNSUPPORTED},
    {"WriterLast", "SHOT0010.TGA", kCreateWrite, Held::ThirtyTwoBit, 0, 0, 1, AVIIF_KEYFRAME, AVIERR_BADFORMAT},
    {"AllPass", "SHOT0010.TGA", kCreateWrite, Held::Good, 0, 0, 1, AVIIF_KEYFRAME, S_OK},
    {"AllPassReadWrite", "SHOT0010.TGA", OF_READWRITE, Held::Good, 2, 2, 1, AVIIF_KEYFRAME | 0x1, S_OK},
    {"LastNumberOfTheField", "SHOT9999.TGA", kCreateWrite, Held::Good, 0, -1, 1, AVIIF_KEYFRAME, S_OK},
};

class WriteCheckOrder : public StreamWrite, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(WriteCheckOrder, FirstFailingCheckDecidesAndTouchesNothing) {
    const OrderCase& c = GetParam();
    Create(c.series, c.mode);
    SetLength(c.length);
    DibFrame frame = MakeFrame(24, 2, 2);
    if (c.held != Held::None) {
        DibFrame format = frame;
        // SetFormat takes 32 bits and the frame writer does not, which gives a case that passes
        // the earlier checks and fails at the last step.
        if (c.held == Held::ThirtyTwoBit) reinterpret_cast<BITMAPINFOHEADER*>(format.format.data())->biBitCount = 32;
        State().uOpenMode = OF_WRITE;  // as a format loaded by a read would be held
        ASSERT_EQ(SetFormat(format), S_OK);
        State().uOpenMode = c.mode;
    }
    // Taken after SetFormat, which changes the frame size in both records.
    Bytes before = Snapshot();

    samples = bytes = kUntouched;
    EXPECT_EQ(stream->Write(c.start, c.samples, frame.rows.data(), frame.RowsSize(), c.flags, &samples, &bytes),
              c.expected);
    if (c.expected != S_OK) {
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(samples, kUntouched);
        EXPECT_EQ(bytes, kUntouched);
        // A refused write must not leave even an empty file behind.
        EXPECT_TRUE(ListFolder(dir.Path()).empty());
    } else {
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, frame.RowsSize());
        EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, WriteCheckOrder, ::testing::ValuesIn(kOrderCases), LabelOf());

// ---- the stream grows ----------------------------------------------------------------

TEST_F(StreamWrite, AppendsNumberTheFramesAndLengthensBothRecords) {
    ASSERT_EQ(SetFormat(MakeFrame(16, 3, 2)), S_OK);
    // The last argument makes the pictures differ, so a frame written under another's number would
    // not match.
    for (LONG i = 0; i < 3; ++i) {
        DibFrame frame = MakeFrame(16, 3, 2, 0, int(i));
        ASSERT_EQ(Write(-1, frame), S_OK);
        EXPECT_EQ(State().sinfo.dwLength, DWORD(i + 1));
        EXPECT_EQ(State().finfo.dwLength, DWORD(i + 1));
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, frame.RowsSize());
        EXPECT_EQ(ReadFileBytes(dir.File("SHOT00" + std::to_string(10 + i) + ".TGA")), ExpectedTga(frame));
    }
    EXPECT_EQ(ListFolder(dir.Path()).size(), 3u);
}

TEST_F(StreamWrite, ReplacingAFrameKeepsTheLength) {
    ASSERT_EQ(SetFormat(MakeFrame(24, 2, 2)), S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(-1, MakeFrame(24, 2, 2, 0, i)), S_OK);
    DibFrame replacement = MakeFrame(24, 2, 2, 0, 9);
    // Index 1 is below the length of 3, so SHOT0011.TGA is replaced and nothing is added.
    ASSERT_EQ(Write(1, replacement), S_OK);
    EXPECT_EQ(State().sinfo.dwLength, 3u);
    EXPECT_EQ(State().finfo.dwLength, 3u);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0011.TGA")), ExpectedTga(replacement));
    EXPECT_EQ(ListFolder(dir.Path()).size(), 3u);
}

// Both records' buffer sizes follow the largest buffer written; the one that
// CreateStream copied is replaced by the first write.
TEST_F(StreamWrite, BufferSizesFollowTheLargestBufferWritten) {
    DibFrame frame = MakeFrame(24, 2, 2);  // 16 bytes of rows
    ASSERT_EQ(SetFormat(frame), S_OK);
    struct Step {
        LONG cbBuffer;
        DWORD after;
    };
    // The 999 from CreateStream gives way to 48 on the first write although it is larger. After
    // that the value can rise but not fall: 16 keeps 48, 100 raises it, and 64 keeps 100.
    const Step steps[] = {{48, 48}, {16, 48}, {100, 100}, {64, 100}};
    for (const Step& step : steps) {
        Bytes rows(std::size_t(step.cbBuffer), 7);
        samples = bytes = kUntouched;
        ASSERT_EQ(stream->Write(-1, 1, rows.data(), step.cbBuffer, AVIIF_KEYFRAME, &samples, &bytes), S_OK);
        EXPECT_EQ(bytes, step.cbBuffer);  // the caller's size, not the file's
        EXPECT_EQ(State().finfo.dwSuggestedBufferSize, step.after);
        EXPECT_EQ(State().sinfo.dwSuggestedBufferSize, step.after);
    }
}

TEST_F(StreamWrite, OutParametersMayBeNull) {
    DibFrame frame = MakeFrame(24, 2, 2);
    ASSERT_EQ(SetFormat(frame), S_OK);
    EXPECT_EQ(stream->Write(-1, 1, frame.rows.data(), frame.RowsSize(), AVIIF_KEYFRAME, nullptr, nullptr), S_OK);
    EXPECT_EQ(State().sinfo.dwLength, 1u);
}

// ---- the digit field bounds the series -----------------------------------------------------

TEST_F(StreamWrite, FourDigitSeriesFromTenEndsAtIndex9989) {
    DibFrame frame = MakeFrame(24, 1, 1);
    ASSERT_EQ(SetFormat(frame), S_OK);
    SetLength(9989);  // indices 0 to 9988 written before
    // -1 appends at index 9989, which is number 10 + 9989 = 9999, the last that four digits hold.
    // The next would be 10000, and it is refused whether asked for by -1 or by 9990.
    ASSERT_EQ(Write(-1, frame), S_OK);
    EXPECT_TRUE(writetest::FileExists(dir.File("SHOT9999.TGA")));
    EXPECT_EQ(State().sinfo.dwLength, 9990u);
    Bytes before = Snapshot();
    EXPECT_EQ(Write(-1, frame), AVIERR_FILEWRITE);
    EXPECT_EQ(Write(9990, frame), AVIERR_FILEWRITE);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
    EXPECT_EQ(Write(9989, frame), S_OK);  // the last frame can still be replaced
}

TEST_F(StreamWrite, DigitlessSeriesTakesIndexZeroOnly) {
    // Replaces the record SetUp made. Without digits in the name there is a single file name, so
    // index 0 can be written and rewritten while index 1 has none.
    Create("SCENE.TGA", kCreateWrite);
    DibFrame frame = MakeFrame(24, 1, 1);
    ASSERT_EQ(SetFormat(frame), S_OK);
    ASSERT_EQ(Write(-1, frame), S_OK);
    EXPECT_EQ(Write(-1, frame), AVIERR_FILEWRITE);
    EXPECT_EQ(Write(0, MakeFrame(24, 1, 1, 0, 5)), S_OK);
    EXPECT_EQ(State().sinfo.dwLength, 1u);
    writetest::Listing listing = ListFolder(dir.Path());
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing["SCENE.TGA"], ExpectedTga(MakeFrame(24, 1, 1, 0, 5)));
}

// ---- failures in the frame writer ------------------------------------------------------

struct WriterFailureCase {
    const char* label;
    FAULTKIND kind;
    LONG nth, shortBy;
    LONG cbShort;  // bytes taken off the caller's buffer size
    HRESULT expected;
};

// 18 header bytes, 3 x 3 of colour map and 2 x 5 of pixels make the 37. Short by 30 ends at 7, in
// the header; by 17 at 20, in the map; by 3 at 34, in the last row. FAULT_KINDS arms nothing, for
// the case whose buffer is one byte too small.
const WriterFailureCase kWriterFailures[] = {
    // The frame's 37 bytes (header, 3 colour-map entries, 2 rows) go out in one request.
    {"WriteFails", FAULT_WRITE, 1, 0, 0, AVIERR_FILEWRITE},
    {"EndsInTheHeader", FAULT_WRITE, 1, 30, 0, AVIERR_FILEWRITE},
    {"EndsInTheColourMap", FAULT_WRITE, 1, 17, 0, AVIERR_FILEWRITE},
    {"LastRowShort", FAULT_WRITE, 1, 3, 0, AVIERR_FILEWRITE},
    {"FlushFails", FAULT_FLUSH, 1, 0, 0, AVIERR_FILEWRITE},
    {"BufferTooSmall", FAULT_KINDS, 0, 0, 1, AVIERR_BADPARAM},
};

class WriterFailure : public StreamWrite, public ::testing::WithParamInterface<WriterFailureCase> {};

TEST_P(WriterFailure, KeepsThePreviousFileTheLengthAndTheBufferSizes) {
    const WriterFailureCase& c = GetParam();
    DibFrame first = MakeFrame(8, 5, 2, 3, 1);
    ASSERT_EQ(SetFormat(first), S_OK);
    ASSERT_EQ(Write(-1, first), S_OK);
    // The listing maps names to contents, so the comparison below catches a damaged old file as
    // well as a leftover from the failed write.
    writetest::Listing before = ListFolder(dir.Path());
    Bytes state = Snapshot();

    DibFrame second = MakeFrame(8, 5, 2, 3, 2);
    if (c.kind != FAULT_KINDS) ArmFault(c.kind, c.nth, c.shortBy);
    samples = bytes = kUntouched;
    // An 8-bit row of 5 pixels is padded to 8 bytes, but the last row may lack its padding: 8 + 5
    // = 13 bytes are enough, and 12 are refused.
    EXPECT_EQ(stream->Write(0, 1, second.rows.data(), (2 - 1) * 8 + 5 - c.cbShort, AVIIF_KEYFRAME, &samples, &bytes),
              c.expected);
    EXPECT_EQ(ListFolder(dir.Path()), before);
    EXPECT_EQ(Snapshot(), state);
    EXPECT_EQ(samples, kUntouched);
    EXPECT_EQ(bytes, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Faults, WriterFailure, ::testing::ValuesIn(kWriterFailures), LabelOf());

// ---- the loaded frame ----------------------------------------------------------------------

TEST_F(StreamWrite, ReplacingTheLoadedFrameMakesTheNextReadSeeTheNewFile) {
    DibFrame first = MakeFrame(24, 3, 2, 0, 1), other = MakeFrame(24, 3, 2, 0, 2), replacement = MakeFrame(24, 3, 2, 0, 3);
    ASSERT_EQ(SetFormat(first), S_OK);
    ASSERT_EQ(Write(-1, first), S_OK);
    ASSERT_EQ(Write(-1, other), S_OK);
    ASSERT_EQ(LoadFrame(&State(), 0), S_OK);
    ASSERT_EQ(State().lLoadedFrame, 0);

    ASSERT_EQ(Write(1, other), S_OK);  // another frame: the mark stays
    EXPECT_EQ(State().lLoadedFrame, 0);
    // The loaded pixels no longer match the file, so the mark goes to -1, for none loaded; left at
    // 0, the Read below could hand back the old picture.
    ASSERT_EQ(Write(0, replacement), S_OK);
    EXPECT_EQ(State().lLoadedFrame, -1);

    Bytes got(replacement.rows.size());
    LONG cbRead = 0, cRead = 0;
    ASSERT_EQ(stream->Read(0, 1, got.data(), LONG(got.size()), &cbRead, &cRead), S_OK);
    ASSERT_EQ(cbRead, LONG(got.size()));
    // Three 24-bit pixels fill 9 of a row's 12 bytes. The other 3 are padding, which a TGA file
    // does not carry, so they are not compared.
    for (std::size_t y = 0; y < 2; ++y)
        EXPECT_EQ(0, std::memcmp(got.data() + y * 12, replacement.rows.data() + y * 12, 9)) << "row " << y;
}

}  // namespace
