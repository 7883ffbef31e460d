// tga_writer_test.cpp: the frame writer on a hand-filled handler state: header
// fields and exact file bytes, refusals that leave the folder untouched, whole
// replacement under write faults, and frames read back through the loader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "module/handler_state.h"
#include "platform/faults.h"
#include "support/case_label.h"
#include "support/loaded_frame.h"
#include "support/write_fixture.h"
#include "tga/frame_loader.h"
#include "tga/frame_writer.h"
#include "tga/tga_layout.h"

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

// A handler state set up as Open leaves it for a series, with a format held.
class FrameWriter : public ::testing::Test {
protected:
    // The state is cleared before the name is parsed into it; the other order would lose the
    // series. The first frame number is 10, so index 0 means SHOT0010.TGA in the temporary folder.
    void SetUp() override {
        ClearHandlerState(&state, nullptr);
        UseSeries("SHOT0010.TGA");
    }
    // Disarming here covers tests that a failed ASSERT ends early, so that an armed fault does not
    // reach the next test.
    void TearDown() override {
        DisarmFaults();
        ReleaseHandlerBlocks(&state);
    }

    // Only parses the name into the template, first number and last number held in the state. The
    // file and even its folder need not exist, and a test may call it again to switch to another
    // series.
    void UseSeries(const std::string& name) {
        ASSERT_TRUE(ParseSequenceName(dir.File(name).c_str(), &state.achTemplate, &state.lFirstFrame, &state.lMaxFrame));
    }

    // Puts cb bytes of format (at least one) into a locked block, as SetFormat does.
    void HoldFormat(const Bytes& format, LONG cb = -1) {
        // A negative size stands for the whole format. An explicit smaller size stores a block
        // that is cut short.
        if (cb < 0) cb = LONG(format.size());
        // Write comes through here for every frame, so the block of the previous frame must be
        // released before its pointer is overwritten.
        ReleaseFormatBlock(&state);
        HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, DWORD(cb));
        ASSERT_NE(hMem, nullptr);
        void* p = GlobalLock(hMem);
        std::memcpy(p, format.data(), std::size_t(cb));
        // The block stays locked while lpFormat points into it.
        state.lpFormat = static_cast<BITMAPINFOHEADER*>(p);
        state.cbFormat = state.cbFormatAlloc = cb;
    }

    // Holds the frame's own format first, because WriteFrame takes the format from the state and
    // only the rows as arguments. Tests that need a wrong size or null rows call WriteFrame
    // themselves.
    HRESULT Write(LONG n, const DibFrame& frame) {
        HoldFormat(frame.format);
        return WriteFrame(&state, n, RowsOf(frame), frame.RowsSize());
    }

    // The frame's rows; a frame without pixels still comes with a buffer.
    const BYTE* RowsOf(const DibFrame& frame) {
        // The data pointer of an empty vector may be null, and WriteFrame refuses null rows with
        // AVIERR_BADPARAM even at height 0. The static byte gives such frames a valid address.
        static const BYTE bNoRows = 0;
        return frame.rows.empty() ? &bNoRows : frame.rows.data();
    }

    TempDir dir;
    HANDLERSTATE state;
};

// A file shorter than a header yields all zero fields instead of a read past its end.
TGAHEADER HeaderOf(const Bytes& file) {
    TGAHEADER hdr{};
    if (file.size() >= sizeof hdr) std::memcpy(&hdr, file.data(), sizeof hdr);
    return hdr;
}

// ---- what a frame becomes ------------------------------------------------------

struct LayoutCase {
    const char* label;
    int bits, width, height;
    // Zero at 8 bits means the full 256 colours, as in a DIB header.
    DWORD clrUsed;
    BYTE mapType, imageType;
    WORD mapLength;
    BYTE mapEntrySize;
    WORD wWidth, wHeight;
    BYTE descriptor;
    std::size_t fileSize;
};

// The sizes are spelled as 18 header bytes, 3 bytes per colour map entry and the rows. File rows
// carry no padding: Mapped16Padded is 3 pixels wide on a stride of 4, yet its rows add 9 bytes,
// not 12. A negative height is written as its absolute value with the top-to-bottom bit set. The
// last two cases sit at 65535, the largest value a 16-bit field holds.
const LayoutCase kLayoutCases[] = {
    {"Mapped256", 8, 4, 2, 0, 1, 1, 256, 24, 4, 2, 0, 18 + 768 + 8},
    {"Mapped16Padded", 8, 3, 3, 16, 1, 1, 16, 24, 3, 3, 0, 18 + 48 + 9},
    {"Mapped640x480", 8, 640, 480, 0, 1, 1, 256, 24, 640, 480, 0, 18 + 768 + 307200},
    {"Mapped256Used", 8, 1, 1, 256, 1, 1, 256, 24, 1, 1, 0, 18 + 768 + 1},
    {"Word3Wide", 16, 3, 2, 0, 0, 2, 0, 0, 3, 2, 0, 18 + 2 * 6},
    {"Triple3Wide", 24, 3, 2, 0, 0, 2, 0, 0, 3, 2, 0, 18 + 2 * 9},
    {"Triple4Wide", 24, 4, 1, 0, 0, 2, 0, 0, 4, 1, 0, 18 + 12},
    {"MappedHeight0", 8, 5, 0, 0, 1, 1, 256, 24, 5, 0, 0, 18 + 768},
    {"TripleHeight0", 24, 5, 0, 0, 0, 2, 0, 0, 5, 0, 0, 18},
    {"Width0", 24, 0, 3, 0, 0, 2, 0, 0, 0, 3, 0, 18},
    {"TopDownTriple", 24, 3, -3, 0, 0, 2, 0, 0, 3, 3, TGA_TOPTOBOTTOM, 18 + 27},
    {"TopDownMapped", 8, 2, -2, 2, 1, 1, 2, 24, 2, 2, TGA_TOPTOBOTTOM, 18 + 6 + 4},
    {"TopDownWordTallest", 16, 1, -65535, 0, 0, 2, 0, 0, 1, 65535, TGA_TOPTOBOTTOM, 18 + 2 * 65535},
    {"MappedWidest", 8, 65535, 1, 1, 1, 1, 1, 24, 65535, 1, 0, 18 + 3 + 65535},
};

class FrameLayout : public FrameWriter, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FrameLayout, HeaderFieldsAndBytesFollowTheFormat) {
    const LayoutCase& c = GetParam();
    DibFrame frame = MakeFrame(c.bits, c.width, c.height, c.clrUsed);
    ASSERT_EQ(Write(0, frame), S_OK);

    Bytes file = ReadFileBytes(dir.File("SHOT0010.TGA"));
    // Stops at a wrong size, so the field checks below never run on a truncated file.
    ASSERT_EQ(file.size(), c.fileSize);
    TGAHEADER hdr = HeaderOf(file);
    EXPECT_EQ(hdr.bIdLength, 0);
    EXPECT_EQ(hdr.bColorMapType, c.mapType);
    EXPECT_EQ(hdr.bImageType, c.imageType);
    EXPECT_EQ(WORD(hdr.wColorMapFirst), 0);
    EXPECT_EQ(WORD(hdr.wColorMapLength), c.mapLength);
    EXPECT_EQ(hdr.bColorMapEntrySize, c.mapEntrySize);
    EXPECT_EQ(WORD(hdr.wXOrigin), 0);
    EXPECT_EQ(WORD(hdr.wYOrigin), 0);
    EXPECT_EQ(WORD(hdr.wWidth), c.wWidth);
    EXPECT_EQ(WORD(hdr.wHeight), c.wHeight);
    EXPECT_EQ(hdr.bPixelDepth, c.bits);
    EXPECT_EQ(hdr.bDescriptor, c.descriptor);
    // Covers the colour map and pixels as well; the separate field checks above make a wrong
    // header easier to read.
    EXPECT_EQ(file, ExpectedTga(frame));
}

INSTANTIATE_TEST_SUITE_P(Depths, FrameLayout, ::testing::ValuesIn(kLayoutCases),
                         LabelOf());

// Files spelled out byte for byte, which also pins the reference encoder above.
struct LiteralCase {
    const char* label;
    int bits, width, height;
    DWORD clrUsed;
    Bytes file;
};

// In Mapped2x1 the length field is 2 and the entry size 24, so six map bytes come between the
// header and the two pixels. In WordTopDown1x2 each 2-byte row sits on a 4-byte stride in memory,
// and the file holds the two rows back to back in memory order, with height 2 and descriptor 0x20.
const LiteralCase kLiteralCases[] = {
    {"Triple1x1", 24, 1, 1, 0,
     {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, /* pixel */ 1, 4, 7}},
    {"Mapped2x1", 8, 2, 1, 2,
     {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0, /* map */ 1, 2, 3, 4, 7, 10, /* pixels */ 1, 4}},
    {"WordTopDown1x2", 16, 1, -2, 0,
     {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 16, 0x20, /* rows */ 1, 4, 18, 21}},
};

class LiteralFrame : public FrameWriter, public ::testing::WithParamInterface<LiteralCase> {};

TEST_P(LiteralFrame, FileHoldsExactlyTheseBytes) {
    const LiteralCase& c = GetParam();
    ASSERT_EQ(Write(0, MakeFrame(c.bits, c.width, c.height, c.clrUsed)), S_OK);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0010.TGA")), c.file);
}

INSTANTIATE_TEST_SUITE_P(Small, LiteralFrame, ::testing::ValuesIn(kLiteralCases),
                         LabelOf());

// Three pixels at 24 bits take 9 bytes on a stride of 12. Only the first two rows need their
// padding, so 2 * 12 + 9 = 33 bytes must be accepted where the padded rows take 36.
TEST_F(FrameWriter, BufferOfExactlyTheRowsNeededSuffices) {
    DibFrame frame = MakeFrame(24, 3, 3);
    Bytes exact(frame.rows.begin(), frame.rows.begin() + (3 - 1) * 12 + 9);  // no padding after the last row
    HoldFormat(frame.format);
    ASSERT_EQ(WriteFrame(&state, 0, exact.data(), LONG(exact.size())), S_OK);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0010.TGA")), ExpectedTga(frame));
}

// The series starts at 10, so index 2 becomes number 12. The listing must hold that one file,
// which also rules out a leftover temporary.
TEST_F(FrameWriter, FrameIndexPicksTheNumberedFile) {
    ASSERT_EQ(Write(2, MakeFrame(24, 2, 2)), S_OK);
    writetest::Listing listing = ListFolder(dir.Path());
    EXPECT_EQ(listing.count("SHOT0012.TGA"), 1u);
    EXPECT_EQ(listing.size(), 1u);
}

// ---- the name check ------------------------------------------------------------

struct NameCase {
    const char* opened;
    HRESULT expected;
};

// The ending is compared without regard to case and must close the name: in SHOT0007.TGA.BAK the
// .TGA stands in the middle and is refused.
const NameCase kNameCases[] = {
    {"SHOT0007.tga", S_OK},          {"SHOT0007.TGA", S_OK},         {"shot0007.TgA", S_OK},
    {"SHOT0007.BMP", AVIERR_BADFORMAT}, {"SHOT0007.TG", AVIERR_BADFORMAT}, {"SHOT0007", AVIERR_BADFORMAT},
    {"SHOT0007.TGA.BAK", AVIERR_BADFORMAT},
};

class FrameName : public FrameWriter, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FrameName, OnlyNamesEndingInTgaAreWrittenAndRefusalsCreateNothing) {
    UseSeries(GetParam().opened);
    EXPECT_EQ(Write(0, MakeFrame(24, 2, 2)), GetParam().expected);
    writetest::Listing listing = ListFolder(dir.Path());
    if (GetParam().expected == S_OK) {
        EXPECT_EQ(listing.size(), 1u);
        // Index 0 gives back the opened name, with its leading zeros and the letter case of its
        // ending.
        EXPECT_EQ(listing.count(GetParam().opened), 1u);
    } else {
        EXPECT_TRUE(listing.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Names, FrameName, ::testing::ValuesIn(kNameCases));

TEST_F(FrameWriter, NameTooLongForTheBufferIsAWriteFailure) {
    // 259 characters ending in a one-digit field: index 1 needs a 260th.
    std::string opened = std::string(259 - 5, 'A') + "9.TGA";
    // Parsed without the temporary folder in front, so that the length is exactly 259 wherever
    // that folder lies. Index 1 turns 9 into 10, which adds the extra digit.
    ASSERT_TRUE(ParseSequenceName(opened.c_str(), &state.achTemplate, &state.lFirstFrame, &state.lMaxFrame));
    EXPECT_EQ(Write(1, MakeFrame(24, 1, 1)), AVIERR_FILEWRITE);
}

// ---- refusals: nothing created, nothing truncated -------------------------------

enum class Rows { Full, Null, OneShort, Negative };

struct RefusalCase {
    const char* label;
    // A function rather than a frame, so each frame, some of them 65536 pixels long, is built when
    // its own case runs.
    std::function<DibFrame()> make;
    Rows rows;
    HRESULT expected;
};

// The 64 zero bytes are exactly two rows of 8 pixels at 32 bits and more than enough at 1 or 4
// bits, so the refusal comes from the depth and not from short rows.
DibFrame Depth(int bits, int paletteEntries) {
    return DibFrame{writetest::MakeFormat(bits, 8, 2, 0, paletteEntries), Bytes(64, 0)};
}

// The number of colours claimed and the number of palette entries present are set apart, so a
// format can promise more entries than its block holds.
DibFrame MappedWithPalette(DWORD clrUsed, int paletteEntries) {
    return DibFrame{writetest::MakeFormat(8, 2, 1, clrUsed, paletteEntries), writetest::MakeRows(8, 2, 1)};
}

// Some cases fix the order of the checks. CompressedWithNoRows is wrong in two ways and must
// report the format, so the format is judged before the rows. TooLargeToAddress has both sides
// within 16 bits, but a stride of 196608 times 65535 rows is about 12.9 billion bytes, beyond a
// 32-bit size; it reports AVIERR_MEMORY although the 16 bytes supplied are far too few as well.
const RefusalCase kRefusalCases[] = {
    {"Compressed", [] { return WithHeader(MakeFrame(24, 3, 2), [](auto& bi) { bi.biCompression = 1; }); },
     Rows::Full, AVIERR_BADFORMAT},
    {"OneBit", [] { return Depth(1, 2); }, Rows::Full, AVIERR_BADFORMAT},
    {"FourBit", [] { return Depth(4, 16); }, Rows::Full, AVIERR_BADFORMAT},
    {"ThirtyTwoBit", [] { return Depth(32, 0); }, Rows::Full, AVIERR_BADFORMAT},
    {"Width65536", [] { return MakeFrame(8, 65536, 1, 1); }, Rows::Full, AVIERR_BADFORMAT},
    {"Height65536", [] { return MakeFrame(24, 1, 65536); }, Rows::Full, AVIERR_BADFORMAT},
    {"TopDown65536", [] { return MakeFrame(24, 1, -65536); }, Rows::Full, AVIERR_BADFORMAT},
    {"NegativeWidth", [] { return WithHeader(MakeFrame(24, 1, 1), [](auto& bi) { bi.biWidth = -1; }); },
     Rows::Full, AVIERR_BADFORMAT},
    {"ClrUsed257", [] { return MappedWithPalette(257, 257); }, Rows::Full, AVIERR_BADFORMAT},
    {"PaletteShortOf256", [] { return MappedWithPalette(0, 255); }, Rows::Full, AVIERR_BADFORMAT},
    {"PaletteShortOf16", [] { return MappedWithPalette(16, 15); }, Rows::Full, AVIERR_BADFORMAT},
    {"CompressedWithNoRows", [] { return WithHeader(MakeFrame(24, 3, 2), [](auto& bi) { bi.biCompression = 3; }); },
     Rows::Null, AVIERR_BADFORMAT},
    {"TooLargeToAddress", [] { return DibFrame{writetest::MakeFormat(24, 65535, 65535, 0, 0), Bytes(16, 0)}; },
     Rows::Full, AVIERR_MEMORY},
    {"NullRows", [] { return MakeFrame(24, 3, 3); }, Rows::Null, AVIERR_BADPARAM},
    {"NullRowsHeight0", [] { return MakeFrame(24, 3, 0); }, Rows::Null, AVIERR_BADPARAM},
    {"RowsOneByteShort", [] { return MakeFrame(24, 3, 3); }, Rows::OneShort, AVIERR_BADPARAM},
    {"MappedRowsOneByteShort", [] { return MakeFrame(8, 5, 4, 0); }, Rows::OneShort, AVIERR_BADPARAM},
    {"NegativeBufferSize", [] { return MakeFrame(24, 1, 0); }, Rows::Negative, AVIERR_BADPARAM},
};

class FrameRefusal : public FrameWriter, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FrameRefusal, LeavesTheFolderExactlyAsItWas) {
    const RefusalCase& c = GetParam();
    // An old frame stands under the target name, so a writer that opened or truncated it before
    // its checks would change the listing.
    writetest::WriteFileBytes(dir.File("SHOT0010.TGA"), {'o', 'l', 'd', ' ', 'f', 'r', 'a', 'm', 'e'});
    writetest::Listing before = ListFolder(dir.Path());
    DibFrame frame = c.make();
    HoldFormat(frame.format);

    const BYTE* lpRows = c.rows == Rows::Null ? nullptr : frame.rows.data();
    LONG cbRows = frame.RowsSize();
    if (c.rows == Rows::Negative) cbRows = -1;
    // For 3 by 3 at 24 bits the rows take 36 bytes. Removing the 3 padding bytes and one more
    // leaves 32, one below the 33 that are just enough.
    if (c.rows == Rows::OneShort) {  // the last row without its padding, less one byte
        const BITMAPINFOHEADER& bi = frame.Header();
        cbRows -= LONG(writetest::DibStride(bi.biWidth, bi.biBitCount)) - bi.biWidth * (bi.biBitCount / 8) + 1;
    }

    EXPECT_EQ(WriteFrame(&state, 0, lpRows, cbRows), c.expected);
    // The listing maps names to contents, so this catches an altered old frame as well as an extra
    // file.
    EXPECT_EQ(ListFolder(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameRefusal, ::testing::ValuesIn(kRefusalCases),
                         LabelOf());

TEST_F(FrameWriter, FormatBlockShorterThanAHeaderIsRefused) {
    DibFrame frame = MakeFrame(24, 2, 2);
    // 39 is one byte less than a BITMAPINFOHEADER, so the block cannot hold even the fixed fields.
    HoldFormat(frame.format, 39);
    EXPECT_EQ(WriteFrame(&state, 0, frame.rows.data(), frame.RowsSize()), AVIERR_BADFORMAT);
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// ---- the loaded frame ------------------------------------------------------------

struct LoadedCase {
    // The index marked as loaded before the write and the index written; -1 means that no frame is
    // loaded.
    LONG loaded, written;
    bool refused;  // the write fails its format check
    LONG after;
};

// The mark goes when the two indexes match, even if the write is then refused, and stays when they
// differ. In the last case frame 0 stays marked through a refused write of frame 3, so 0 counts as
// a real index and not as empty.
const LoadedCase kLoadedCases[] = {
    {3, 3, false, -1}, {2, 3, false, 2}, {-1, 0, false, -1}, {3, 3, true, -1}, {0, 3, true, 0},
};

class LoadedFrameMark : public FrameWriter, public ::testing::WithParamInterface<LoadedCase> {};

TEST_P(LoadedFrameMark, WritingTheLoadedFrameClearsTheMarkWhateverTheOutcome) {
    const LoadedCase& c = GetParam();
    DibFrame frame = MakeFrame(24, 2, 2);
    // Changing just the bit count to 32 is enough to fail the format check.
    if (c.refused) frame = WithHeader(frame, [](auto& bi) { bi.biBitCount = 32; });
    // Set by hand, with no frame actually loaded, since only the index is under test.
    state.lLoadedFrame = c.loaded;
    EXPECT_EQ(Write(c.written, frame), c.refused ? AVIERR_BADFORMAT : S_OK);
    EXPECT_EQ(state.lLoadedFrame, c.after);
}

INSTANTIATE_TEST_SUITE_P(Marks, LoadedFrameMark, ::testing::ValuesIn(kLoadedCases));

// ---- whole replacement -------------------------------------------------------------

TEST_F(FrameWriter, ReplacesAnExistingFrameWholeAndLeavesNoTemporaryFile) {
    // The first frame is much the larger, 18 + 768 + 35 = 821 bytes against 36 for the second.
    // Writing over the old file in place would leave a tail that the comparison below reveals.
    ASSERT_EQ(Write(0, MakeFrame(8, 7, 5, 0, 1)), S_OK);
    DibFrame second = MakeFrame(24, 3, 2, 0, 2);
    ASSERT_EQ(Write(0, second), S_OK);
    writetest::Listing listing = ListFolder(dir.Path());
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing["SHOT0010.TGA"], ExpectedTga(second));
}

TEST_F(FrameWriter, NewFileGetsTheModeOfAnyCreatedFile) {
    ASSERT_EQ(Write(0, MakeFrame(24, 1, 1)), S_OK);
    std::string plain = dir.File("plain");
    // Creating a file with 0666 lets the process's umask decide the final mode, so this file shows
    // what an ordinary one gets. A temporary file renamed into place keeps the mode it was created
    // with, so the writer has to arrive at the same bits.
    int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat stFrame {}, stPlain {};
    ASSERT_EQ(::stat(dir.File("SHOT0010.TGA").c_str(), &stFrame), 0);
    ASSERT_EQ(::stat(plain.c_str(), &stPlain), 0);
    EXPECT_EQ(stFrame.st_mode, stPlain.st_mode);
}

// Every write request the frame takes, failed outright or cut short at each of
// its last bytes (at every byte of a small frame's one request), and the flush:
// the code is a write failure, the previous file (or its absence) stays.
struct FaultFrameCase {
    const char* label;
    int bits, width, height;
    DWORD clrUsed;
    // The number of write requests one frame takes. The test counts them first and stops if the
    // number differs, so a change in how pieces are gathered must be carried over here.
    LONG cWrites;
};

// TallPadded has 600 rows that padding keeps apart in memory; with the header and the colour map
// that makes 602 pieces, spread over 3 requests. Rows without padding lie back to back in the
// buffer.
const FaultFrameCase kFaultFrames[] = {
    {"PaddedMapped", 8, 3, 3, 4, 1},  // header, colour map and the rows gathered into one request
    {"UnpaddedTriple", 24, 4, 3, 0, 1},
    {"UnpaddedWord", 16, 2, 5, 0, 1},
    {"TallPadded", 8, 1, 600, 2, 3},  // 602 pieces: more than one request holds
};

// The PaddedMapped file is 18 + 12 + 9 = 39 bytes, so cuts of 1 to 40 reach every byte of its
// single request.
constexpr LONG cbCutsMax = 40;  // cuts tried at the end of each request

class WriteFault : public FrameWriter, public ::testing::WithParamInterface<FaultFrameCase> {};

TEST_P(WriteFault, EveryWriteFaultLeavesThePreviousFileWhole) {
    const FaultFrameCase& c = GetParam();
    DibFrame frame = MakeFrame(c.bits, c.width, c.height, c.clrUsed);
    // An occurrence of 0 makes nothing fail and only counts how often the point is reached.
    ArmFault(FAULT_WRITE, 0);  // count the fault points of one frame
    ArmFault(FAULT_FLUSH, 0);
    // Index 5 writes SHOT0015.TGA, apart from the SHOT0010.TGA used below. It stays in the folder
    // and so appears in both listings of each round.
    ASSERT_EQ(Write(5, frame), S_OK);
    LONG cWrites = CountFaultPoints(FAULT_WRITE);
    ASSERT_EQ(cWrites, c.cWrites);
    ASSERT_EQ(CountFaultPoints(FAULT_FLUSH), 1);

    // nth picks the request and shortBy how many bytes it falls short; 0 makes the request fail
    // outright.
    struct Fault {
        FAULTKIND kind;
        LONG nth, shortBy;
    };
    std::vector<Fault> faults;
    for (LONG nth = 1; nth <= cWrites; ++nth)
        for (LONG shortBy = 0; shortBy <= cbCutsMax; ++shortBy) faults.push_back({FAULT_WRITE, nth, shortBy});
    // By the time of the flush all the bytes have been handed over, yet a failure there must still
    // keep the new file from taking the old one's place.
    faults.push_back({FAULT_FLUSH, 1, 0});

    for (bool fPrevious : {true, false}) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(testing::Message() << "previous " << fPrevious << " kind " << f.kind << " nth " << f.nth
                                            << " short by " << f.shortBy);
            std::string name = dir.File("SHOT0010.TGA");
            // Starts every round from the same folder, whatever the round before left; removing a
            // name that does not exist is not an error.
            std::filesystem::remove(name);
            if (fPrevious) writetest::WriteFileBytes(name, {'p', 'r', 'e', 'v'});
            writetest::Listing before = ListFolder(dir.Path());
            HoldFormat(frame.format);
            // Armed after the listing and the format are in place and disarmed before the second
            // listing, so that WriteFrame is the only call made under the fault.
            ArmFault(f.kind, f.nth, f.shortBy);
            EXPECT_EQ(WriteFrame(&state, 0, frame.rows.data(), frame.RowsSize()), AVIERR_FILEWRITE);
            DisarmFaults();
            // Equality also means that no temporary file remains, and that a frame which did not
            // exist before has not appeared.
            EXPECT_EQ(ListFolder(dir.Path()), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, WriteFault, ::testing::ValuesIn(kFaultFrames), LabelOf());

TEST_F(FrameWriter, MissingFolderCannotBeCreatedIn) {
    // The name parses although the folder is absent; the failure comes when the file is to be
    // created, and the writer must not create the folder.
    UseSeries("absent/SHOT0010.TGA");
    EXPECT_EQ(Write(0, MakeFrame(24, 1, 1)), AVIERR_FILEOPEN);
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST_F(FrameWriter, FolderInTheFramesPlaceIsLeftAloneAndNoTemporaryRemains) {
    std::filesystem::create_directory(dir.File("SHOT0010.TGA"));
    // A file inside makes the folder non-empty, and its bytes are read again at the end to show
    // that the contents survived too.
    writetest::WriteFileBytes(dir.File("SHOT0010.TGA") + "/inside", {1, 2, 3});
    writetest::Listing before = ListFolder(dir.Path());
    EXPECT_EQ(Write(0, MakeFrame(24, 1, 1)), AVIERR_FILEOPEN);
    EXPECT_EQ(ListFolder(dir.Path()), before);
    EXPECT_EQ(ReadFileBytes(dir.File("SHOT0010.TGA") + "/inside"), Bytes({1, 2, 3}));
}

// ---- the encoder on its own ------------------------------------------------------------

TEST_F(FrameWriter, WriteTgaRefusesACompressedFormatBeforeWritingAByte) {
    DibFrame frame = WithHeader(MakeFrame(24, 2, 2), [](auto& bi) { bi.biCompression = 1; });
    HoldFormat(frame.format);
    std::string name = dir.File("direct.tga");
    HMMIO hmmio = mmioOpen(name.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
    ASSERT_NE(hmmio, nullptr);
    // Called without WriteFrame in front, so the encoder has to make the format check itself.
    EXPECT_EQ(WriteTga(&state, hmmio, frame.rows.data()), AVIERR_BADFORMAT);
    // Closed before reading back, since bytes still held in the I/O buffer would not show in the
    // file.
    mmioClose(hmmio, 0);
    EXPECT_TRUE(ReadFileBytes(name).empty());
}

TEST_F(FrameWriter, WriteTgaLeavesItsFileOpen) {
    DibFrame frame = MakeFrame(16, 3, 2);
    HoldFormat(frame.format);
    std::string name = dir.File("direct.tga");
    HMMIO hmmio = mmioOpen(name.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
    ASSERT_NE(hmmio, nullptr);
    ASSERT_EQ(WriteTga(&state, hmmio, frame.rows.data()), S_OK);
    const BYTE bTrailer = 0x5A;
    // One more byte written through the same handle shows that the encoder left it open and
    // standing at the end of its data, where the trailer is then expected.
    EXPECT_EQ(mmioWrite(hmmio, &bTrailer, 1), 1);
    mmioClose(hmmio, 0);
    Bytes expected = ExpectedTga(frame);
    expected.push_back(bTrailer);
    EXPECT_EQ(ReadFileBytes(name), expected);
}

// ---- written frames read back ----------------------------------------------------------

struct RoundTripCase {
    const char* label;
    int bits, width, height;
    DWORD clrUsed;
};

// Several widths leave padding in memory, such as 5 pixels at 24 bits with 15 bytes on a stride of
// 16, so the writer has to drop it and the loader to put it back. Both top-down cases come back
// with their rows reversed.
const RoundTripCase kRoundTripCases[] = {
    {"Mapped256", 8, 5, 3, 0},      {"Mapped16", 8, 6, 2, 16},    {"Word", 16, 3, 4, 0},
    {"Triple", 24, 5, 3, 0},        {"TopDownTriple", 24, 3, -4, 0}, {"TopDownMapped", 8, 7, -3, 2},
};

class WrittenFrameReadBack : public FrameWriter, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(WrittenFrameReadBack, LoaderDeliversTheRowsAndPaletteWritten) {
    const RoundTripCase& c = GetParam();
    DibFrame frame = MakeFrame(c.bits, c.width, c.height, c.clrUsed, 3);
    ASSERT_EQ(Write(0, frame), S_OK);
    // Loading replaces the description in the state: a frame written with height -4 is now held
    // with height 4, so the checks below look at the loader's format and not at the one Write put
    // there.
    ASSERT_EQ(LoadFrame(&state, 0), S_OK);

    int cRows = c.height < 0 ? -c.height : c.height;
    EXPECT_EQ(state.lpFormat->biWidth, c.width);
    EXPECT_EQ(state.lpFormat->biHeight, cRows);  // delivered bottom-up
    EXPECT_EQ(state.lpFormat->biBitCount, c.bits);
    std::uint32_t stride = writetest::DibStride(c.width, c.bits);
    // Pixel bytes of a row without padding. The file does not store the padding, so its value
    // after loading is not compared.
    std::size_t cbRow = std::size_t(c.width) * std::size_t(c.bits / 8);
    Bytes dib = tgatest::LoadedDib(state);
    for (int y = 0; y < cRows; ++y) {
        // For a height of -4, delivered row 0 is the bottom row and matches row 3 of the buffer
        // that was written.
        int source = c.height < 0 ? cRows - 1 - y : y;
        EXPECT_EQ(0, std::memcmp(dib.data() + std::size_t(y) * stride,
                                 frame.rows.data() + std::size_t(source) * stride, cbRow))
            << "row " << y;
    }
    int entries = c.bits == 8 ? (c.clrUsed == 0 ? 256 : int(c.clrUsed)) : 0;
    const BYTE* loaded = reinterpret_cast<const BYTE*>(state.lpFormat) + sizeof(BITMAPINFOHEADER);
    const BYTE* given = frame.format.data() + sizeof(BITMAPINFOHEADER);
    // Only three of the four bytes of an entry are compared, because the colour map in the file
    // has no place for the fourth.
    for (int i = 0; i < entries; ++i)
        EXPECT_EQ(0, std::memcmp(loaded + 4 * i, given + 4 * i, 3)) << "palette entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Depths, WrittenFrameReadBack, ::testing::ValuesIn(kRoundTripCases),
                         LabelOf());

}  // namespace
