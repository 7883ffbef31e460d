// tga_loader_test.cpp: loading frames from TGA files on disk: pictures of every
// size, depth (grey and alpha included), origin and coding against a reference, palettes and colour maps,
// the cache, block reuse, and every failure with its code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/faults.h"
#include "support/loaded_frame.h"
#include "support/temp_folder.h"
#include "support/tga_builder.h"
#include "tga/frame_loader.h"

using testsupport::CountOpenDescriptors;
using tgatest::Bytes;
using tgatest::LoadedDib;
using tgatest::PackedBit;
using tgatest::TgaBuilder;

namespace {

// A series shot0000.tga, shot0001.tga, ... in a fresh directory, and a handler
// state whose template names it.
class TgaLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        ClearHandlerState(&state, nullptr);
        UseSeries(0);
        DisarmFaults();
    }
    void TearDown() override {
        DisarmFaults();
        ReleaseHandlerBlocks(&state);
    }

    // Takes the number in the file name, not a frame index; WriteFrame adds the series' first
    // number to an index to get it.
    std::string FramePath(DWORD number) const {
        char ach[32];
        std::snprintf(ach, sizeof ach, "shot%04u.tga", unsigned(number));
        return dir.File(ach);
    }
    // The template, first number and last number are parsed from a real path, so UseSeries(5)
    // makes index 0 stand for shot0005.tga.
    void UseSeries(DWORD lFirst) {
        ASSERT_TRUE(ParseSequenceName(FramePath(lFirst).c_str(), &state.achTemplate, &state.lFirstFrame, &state.lMaxFrame));
    }
    void WriteFrame(LONG index, const Bytes& bytes) {
        tgatest::WriteFileBytes(FramePath(state.lFirstFrame + DWORD(index)), bytes);
    }
    // Writes a frame's file and decodes it, whatever frame was loaded before.
    HRESULT Load(const Bytes& bytes, LONG index = 0) {
        WriteFrame(index, bytes);
        // LoadFrame answers a repeated index from its cache without opening the file, so the
        // cached index is cleared to make the newly written bytes count.
        state.lLoadedFrame = -1;
        return LoadFrame(&state, index);
    }
    // Loads a good frame at index 1, so a failure after it shows in lLoadedFrame.
    void LoadGoodFrame() {
        // Four pixels of three bytes make the 12 data bytes. The frame goes to index 1, which
        // leaves the file of index 0 to the test.
        TgaBuilder b(TGA_TYPE_TRUECOLOR, 2, 2, 24);
        b.Data(Bytes(12, 0x33));
        ASSERT_EQ(Load(b.Build(), 1), S_OK);
        ASSERT_EQ(state.lLoadedFrame, 1);
    }

    // The reference points into the format block, which a later load may rewrite or replace; copy
    // the header to compare it across loads.
    const BITMAPINFOHEADER& Bih() const { return *state.lpFormat; }
    const RGBQUAD* Palette() const { return reinterpret_cast<const RGBQUAD*>(state.lpFormat + 1); }
    // An empty picture of height 0 would divide by zero, so 1 takes its place and the stride comes
    // out as 0.
    DWORD Stride() const { return Bih().biSizeImage / DWORD(Bih().biHeight == 0 ? 1 : Bih().biHeight); }
    // The first cb bytes of DIB row r as the host receives it.
    Bytes DibRow(LONG r, DWORD cb) const {
        Bytes dib = LoadedDib(state);
        const BYTE* p = dib.data() + DWORD(r) * Stride();
        return Bytes(p, p + cb);
    }

    testsupport::TempFolder dir{"loader"};
    HANDLERSTATE state;
};

// ---- pictures: size x depth x origin x coding against a reference ------------------

// A picture in file units, top row first, left to right; 1-bit rows packed, their
// unused low bits set to catch a decoder that takes them for pixels.
struct Picture {
    int width, height, depth;
    std::vector<Bytes> rows;
    // Depth 16 alone cannot tell these pixels from 16-bit colour, which keeps both its bytes in
    // the DIB.
    bool fGreyAlpha = false;  // 16-bit pixels of a grey-level file: grey byte, alpha byte
};

Picture MakePicture(int width, int height, int depth, unsigned seed) {
    Picture pic{width, height, depth, {}};
    int cbUnit = tgatest::FileUnitBytes(depth);
    int cUnits = tgatest::RowUnits(depth, width);
    std::srand(seed);
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < cUnits; ++x) {
            // In row 0, units 0 to 2 are equal, 3 to 11 are noise and 12 to 14 are equal again;
            // each further row shifts the pattern by three units. Unit 0 takes the fixed value in
            // every row, because run is then 0 on either branch. The mix gives a run-length
            // encoder both repeated and differing values.
            int run = (x / 3 + y) % 4 == 0 ? 0 : x;  // runs of equal values and noise
            for (int k = 0; k < cbUnit; ++k) row.push_back(BYTE(run == 0 ? 0x5A + k : std::rand()));
        }
        // Width 10 uses two bits of its second byte, so 0xFF >> 2 = 0x3F sets the six bits behind
        // them. A width of 0 does not get here, which matters because its row has no last byte.
        if (depth == 1 && width % 8 != 0) row.back() |= BYTE(0xFF >> (width % 8));
        pic.rows.push_back(row);
    }
    return pic;
}

// The row as a right-to-left file stores it.
Bytes ReverseRow(const Bytes& row, int depth, int width) {
    // Whole pixels change places while the bytes inside each keep their order, so a blue-green-red
    // pixel stays one.
    if (depth != 1) {
        int cb = tgatest::FileUnitBytes(depth);
        Bytes out;
        for (int x = width - 1; x >= 0; --x) out.insert(out.end(), row.begin() + x * cb, row.begin() + (x + 1) * cb);
        return out;
    }
    // Packed pixels have to be moved bit by bit, since reversing bytes would leave each group of
    // eight in its old order. At width 10, pixel 9 moves from byte 1 to the top bit of byte 0. The
    // unused low bits come out as 0 here, unlike those MakePicture sets.
    Bytes out(row.size(), 0);
    for (int x = 0; x < width; ++x)
        if (PackedBit(row, width - 1 - x)) out[std::size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
    return out;
}

Bytes EncodePicture(const Picture& pic, BYTE bImageType, BYTE bDescriptor) {
    TgaBuilder b(bImageType, pic.width, pic.height, BYTE(pic.depth), bDescriptor);
    for (int i = 0; i < pic.height; ++i) {
        // Without the top-to-bottom bit a file stores its lowest row first: at height 3, the first
        // row written is picture row 2.
        int y = (bDescriptor & TGA_TOPTOBOTTOM) ? i : pic.height - 1 - i;
        b.Row((bDescriptor & TGA_RIGHTTOLEFT) ? ReverseRow(pic.rows[std::size_t(y)], pic.depth, pic.width)
                                               : pic.rows[std::size_t(y)]);
    }
    return b.Build();
}

// The DIB pixel bytes of picture row y: alpha dropped, 1-bit pixels widened.
Bytes ExpectedDibRow(const Picture& pic, int y) {
    // The result holds pixel bytes only, without the padding to a 4-byte boundary, so callers
    // compare as many bytes as it has. Depths 15, 16 and 24 pass through unchanged.
    const Bytes& row = pic.rows[std::size_t(y)];
    Bytes out;
    if (pic.depth == 1) {
        for (int x = 0; x < pic.width; ++x) out.push_back(BYTE(PackedBit(row, x)));
    } else if (pic.depth == 32) {
        // Three of every four bytes are kept, which drops the alpha stored last in each pixel.
        for (int x = 0; x < pic.width; ++x) out.insert(out.end(), row.begin() + x * 4, row.begin() + x * 4 + 3);
    } else if (pic.fGreyAlpha) {
        for (int x = 0; x < pic.width; ++x) out.push_back(row[std::size_t(2 * x)]);
    } else {
        out = row;
    }
    return out;
}

// Depths 1 and 8 give 8, 15 and 16 give 16, 24 and 32 give 24. Grey with alpha breaks this rule
// and is handled in PixelKind::BitCount.
WORD DibBitCount(int depth) { return depth <= 8 ? 8 : depth <= 16 ? 16 : 24; }

// A pixel layout: a depth and the raw image type its files carry. Grey-level
// files of 16 bits hold grey and alpha and decode as 8-bit grey.
struct PixelKind {
    int depth;
    BYTE bRawType;
    bool GreyAlpha() const { return depth == 16 && bRawType == TGA_TYPE_GREY; }
    WORD BitCount() const { return GreyAlpha() ? 8 : DibBitCount(depth); }
    // The 40-byte header is followed by 2 or 256 palette entries of 4 bytes, making 48 or 1064, or
    // by none. Depth 1 must be tested first, because its BitCount is 8 as well.
    LONG FormatBytes() const { return depth == 1 ? 48 : BitCount() == 8 ? 1064 : 40; }
};
// Google Test finds this function by the argument's type and uses it to print failing parameters;
// the traces below call it through PrintToString.
void PrintTo(const PixelKind& k, std::ostream* os) { *os << "depth " << k.depth << " type " << int(k.bRawType); }

// Depth 16 yields true colour here, so grey with alpha has to be asked for as kGreyAlpha.
PixelKind KindOf(int depth) {
    return {depth, depth == 8 ? TGA_TYPE_GREY : depth == 1 ? TGA_TYPE_MAPPED : TGA_TYPE_TRUECOLOR};
}
const PixelKind kGreyAlpha{16, TGA_TYPE_GREY};

Picture MakeKindPicture(int width, int height, const PixelKind& kind, unsigned seed) {
    Picture pic = MakePicture(width, height, kind.depth, seed);
    pic.fGreyAlpha = kind.GreyAlpha();
    return pic;
}

using PictureParam = std::tuple<std::pair<int, int>, PixelKind, BYTE, bool>;

// TgaLoaderTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TgaPictureTest : public TgaLoaderTest, public ::testing::WithParamInterface<PictureParam> {};

TEST_P(TgaPictureTest, DecodesLikeTheReference) {
    auto [size, kind, bDescriptor, fRunLength] = GetParam();
    auto [width, height] = size;
    int depth = kind.depth;
    // The seed leaves out origin and coding, so the raw and run-length files of one size and
    // depth, in all four origins, carry the same picture and a failure can be compared with its
    // neighbours.
    Picture pic = MakeKindPicture(width, height, kind, unsigned(width * 31 + height * 7 + depth));
    BYTE type = kind.bRawType;
    if (fRunLength) type = BYTE(type + TGA_TYPE_RLE);
    ASSERT_EQ(Load(EncodePicture(pic, type, bDescriptor)), S_OK);
    EXPECT_EQ(state.lLoadedFrame, 0);
    EXPECT_EQ(Bih().biSize, 40u);
    EXPECT_EQ(Bih().biWidth, width);
    EXPECT_EQ(Bih().biHeight, height);
    EXPECT_EQ(Bih().biPlanes, 1);
    EXPECT_EQ(Bih().biBitCount, kind.BitCount());
    EXPECT_EQ(Bih().biCompression, BI_RGB);
    // The stride is worked out here rather than with ComputeDibStride, so that a mistake there
    // cannot hide itself. Three pixels of 24 bits give (72 + 31) / 32 * 4 = 12.
    DWORD cbStride = (DWORD(width) * kind.BitCount() + 31) / 32 * 4;
    EXPECT_EQ(Bih().biSizeImage, cbStride * DWORD(height));
    EXPECT_EQ(state.cbFrameData, LONG(cbStride * DWORD(height)));
    EXPECT_EQ(state.cbFormat, kind.FormatBytes());
    Bytes dib = LoadedDib(state);
    for (int r = 0; r < height; ++r) {
        // DIB rows run from the bottom up whatever the file's origin, so row 0 is compared with
        // the last picture row.
        Bytes expected = ExpectedDibRow(pic, height - 1 - r);
        const BYTE* p = dib.data() + DWORD(r) * cbStride;
        ASSERT_EQ(Bytes(p, p + expected.size()), expected) << "DIB row " << r;
    }
}

// Widths 130 and 300 are more than the 128 values one packet can carry, so their rows need several
// packets. Widths 1, 3, 5, 10 and 17 leave partly used bytes at 1 bit and padding at several
// depths, and the last two sizes have no pixels. Nine sizes, seven kinds, four origins and two
// codings make 504 loads.
INSTANTIATE_TEST_SUITE_P(TgaPictures, TgaPictureTest,
                         ::testing::Combine(::testing::Values(std::pair{1, 1}, std::pair{3, 2}, std::pair{5, 3},
                                                              std::pair{10, 4}, std::pair{17, 2}, std::pair{130, 3},
                                                              std::pair{300, 2}, std::pair{0, 3}, std::pair{4, 0}),
                                            ::testing::Values(KindOf(1), KindOf(8), KindOf(15), KindOf(16),
                                                              KindOf(24), KindOf(32), kGreyAlpha),
                                            ::testing::Values(BYTE(0), TGA_RIGHTTOLEFT, TGA_TOPTOBOTTOM,
                                                              BYTE(TGA_RIGHTTOLEFT | TGA_TOPTOBOTTOM)),
                                            ::testing::Bool()));

// ---- twins that must decode alike ------------------------------------------------------

TEST_F(TgaLoaderTest, TwinsDecodeAlike) {
    struct Twin {
        const char* name;
        int depthA, depthB;
        BYTE typeA, typeB;
    };
    const Twin twins[] = {
        {"raw and run-length, 24 bits", 24, 24, TGA_TYPE_TRUECOLOR, TGA_TYPE_RLE_TRUECOLOR},
        {"raw and run-length, 8 bits", 8, 8, TGA_TYPE_GREY, TGA_TYPE_RLE_GREY},
        {"raw and run-length, 1 bit", 1, 1, TGA_TYPE_MAPPED, TGA_TYPE_RLE_MAPPED},
        {"15 and 16 bits, bit 15 clear", 15, 16, TGA_TYPE_TRUECOLOR, TGA_TYPE_TRUECOLOR},
        {"24 and 32 bits", 24, 32, TGA_TYPE_TRUECOLOR, TGA_TYPE_RLE_TRUECOLOR},
        {"8-bit grey and 16-bit grey and alpha", 8, 16, TGA_TYPE_GREY, TGA_TYPE_RLE_GREY},
    };
    for (const Twin& t : twins) {
        SCOPED_TRACE(t.name);
        Picture a = MakePicture(13, 5, t.depthA, 99);
        // The copy is taken before the loops below change either picture, so each twin has to be
        // given its matching rows afterwards.
        Picture b = a;
        b.depth = t.depthB;
        // Bit 15 is the top bit of the second byte of each little-endian pixel. It is cleared so
        // that a 15-bit and a 16-bit file can hold exactly the same bytes.
        for (Bytes& row : a.rows)
            if (t.depthA == 16 || t.depthA == 15)
                for (std::size_t i = 1; i < row.size(); i += 2) row[i] &= 0x7F;
        if (t.depthB == 32) {
            for (Bytes& row : b.rows) {
                Bytes wide;
                // The fourth byte is a fixed non-zero alpha, which would show up in the pixels if
                // it were not dropped.
                for (std::size_t i = 0; i < row.size(); i += 3) wide.insert(wide.end(), {row[i], row[i + 1], row[i + 2], 0x77});
                row = wide;
            }
        }
        if (t.depthB == 16 && t.depthA == 8) {
            for (Bytes& row : b.rows) {
                Bytes wide;
                // An XOR with a non-zero constant makes alpha differ from grey in every pixel, so
                // a decoder that picks the wrong byte cannot pass by chance.
                for (BYTE v : row) wide.insert(wide.end(), {v, BYTE(v ^ 0xA5)});  // grey, then alpha
                row = wide;
            }
        } else if (t.depthB == 16) {
            // The masking above touched only the first picture, so its rows are copied over again.
            b.rows = a.rows;
        }
        ASSERT_EQ(Load(EncodePicture(a, t.typeA, TGA_TOPTOBOTTOM), 0), S_OK);
        Bytes pixelsA = LoadedDib(state);
        // The header is copied by value, because the second load may write into the same format
        // block.
        BITMAPINFOHEADER bihA = Bih();
        ASSERT_EQ(Load(EncodePicture(b, t.typeB, TGA_TOPTOBOTTOM), 1), S_OK);
        EXPECT_EQ(std::memcmp(&bihA, &Bih(), sizeof bihA), 0);
        // Only pixel bytes are compared, 39 of them for 13 pixels of 24 bits; padding has a test
        // of its own near the end.
        DWORD cbRow = DWORD(ExpectedDibRow(a, 0).size());
        for (LONG r = 0; r < 5; ++r) EXPECT_EQ(Bytes(pixelsA.begin() + r * Stride(), pixelsA.begin() + r * Stride() + cbRow),
                                               DibRow(r, cbRow)) << "row " << r;
    }
}

// The memory file is an optimisation: without its block the disk file gives the
// same frame. Fresh state: allocations are format, frame pixels, memory file.
TEST_F(TgaLoaderTest, WithoutTheMemoryFileTheDiskFileGivesTheSameFrame) {
    for (const PixelKind& kind : {KindOf(8), KindOf(16), kGreyAlpha, KindOf(24), KindOf(32)}) {
        for (BYTE bDescriptor : {BYTE(0), TGA_TOPTOBOTTOM, BYTE(TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT)}) {
            SCOPED_TRACE(testing::PrintToString(kind) + " descriptor " + std::to_string(bDescriptor));
            Bytes file = EncodePicture(MakeKindPicture(21, 6, kind, 5), BYTE(kind.bRawType | TGA_TYPE_RLE), bDescriptor);
            // With blocks left over from the previous round fewer requests would be made, and the
            // third would no longer be the memory file.
            ReleaseHandlerBlocks(&state);
            ASSERT_EQ(Load(file, 0), S_OK);
            Bytes withMemory = LoadedDib(state);
            ReleaseHandlerBlocks(&state);
            ArmFault(FAULT_MEMORY, 3);
            ASSERT_EQ(Load(file, 0), S_OK);
            EXPECT_GE(CountFaultPoints(FAULT_MEMORY), 3) << "the memory-file block was asked for and refused";
            EXPECT_EQ(LoadedDib(state), withMemory);
        }
    }
}

// Raw rows need no memory file: they go from the disk file straight into the
// pixel block in one request, as the file stores them, and reach the host as
// their run-length twins do. Fresh state: format, frame pixels.
TEST_F(TgaLoaderTest, RawRowsAskForNoMemoryFile) {
    for (const PixelKind& kind : {KindOf(8), KindOf(16), kGreyAlpha, KindOf(24), KindOf(32)}) {
        // Width 21 leaves padding at every DIB depth used here, such as 63 bytes in a 64-byte row
        // at 24 bits. Width 24 leaves none: its rows are 24, 48 or 72 bytes.
        for (int width : {21, 24}) {
            for (BYTE bDescriptor : {BYTE(0), TGA_TOPTOBOTTOM, TGA_RIGHTTOLEFT}) {
                SCOPED_TRACE(testing::PrintToString(kind) + " width " + std::to_string(width) + " descriptor " +
                             std::to_string(bDescriptor));
                Picture pic = MakeKindPicture(width, 6, kind, 7);
                BYTE bRaw = kind.bRawType;
                ReleaseHandlerBlocks(&state);
                ASSERT_EQ(Load(EncodePicture(pic, BYTE(bRaw | TGA_TYPE_RLE), bDescriptor), 0), S_OK);
                Bytes twin = LoadedDib(state);
                // The run-length twin has already allocated blocks and been counted, so both the
                // blocks and the counters start afresh before the raw load is measured.
                ReleaseHandlerBlocks(&state);
                DisarmFaults();
                ASSERT_EQ(Load(EncodePicture(pic, bRaw, bDescriptor), 0), S_OK);
                EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), 2) << "format and frame pixel blocks only";
                // The width in DIB bytes, without padding: 21 pixels give 63 bytes at 24 bits and
                // 21 for grey with alpha, whose BitCount is 8.
                DWORD cbRow = DWORD(width * kind.BitCount() / 8);
                for (LONG r = 0; r < 6; ++r)
                    EXPECT_EQ(DibRow(r, cbRow), Bytes(twin.begin() + r * Stride(), twin.begin() + r * Stride() + cbRow))
                        << "row " << r;
            }
        }
    }
}

// Raw rows that lose a byte of each pixel (32-bit, grey and alpha) are held as
// the file stores them, in a frame pixel block as large as the stored pixels,
// and lose the byte on their way to the host: rows of every length, no buffer
// and no memory file. Fresh state: the memory requests are format, frame pixels.
TEST_F(TgaLoaderTest, RowsLosingTheirAlphaAreHeldAsStored) {
    struct Case {
        PixelKind kind;
        int width;
    };
    // The stored rows lie just below and above 8192 bytes, 8188 and 8196 at 32 bits, 8190 and 8194
    // for grey with alpha, and go on to much longer ones. Width 65535 is the largest a 16-bit
    // header field can hold.
    const Case cases[] = {{KindOf(32), 2047},  {KindOf(32), 2049},  {KindOf(32), 20000}, {KindOf(32), 32769},
                          {kGreyAlpha, 4095},  {kGreyAlpha, 4097},  {kGreyAlpha, 40001}, {kGreyAlpha, 65535}};
    for (const Case& c : cases) {
        for (BYTE bDescriptor : {BYTE(0), BYTE(TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT)}) {
            SCOPED_TRACE(testing::PrintToString(c.kind) + " width " + std::to_string(c.width) + " descriptor " +
                         std::to_string(bDescriptor));
            Picture pic = MakeKindPicture(c.width, 3, c.kind, unsigned(c.width));
            ReleaseHandlerBlocks(&state);
            DisarmFaults();
            ASSERT_EQ(Load(EncodePicture(pic, c.kind.bRawType, bDescriptor)), S_OK);
            EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), 2) << "format and frame pixels only";
            // The capacity follows the stored pixels, not the DIB: width 2047 at 32 bits takes
            // 2047 * 3 * 4 = 24564 bytes, although its three DIB rows need only 6144 each.
            EXPECT_EQ(state.cbFrameDataAlloc, c.width * 3 * tgatest::FileUnitBytes(c.kind.depth));
            for (int r = 0; r < 3; ++r) {
                Bytes expected = ExpectedDibRow(pic, 2 - r);
                ASSERT_EQ(DibRow(r, DWORD(expected.size())), expected) << "DIB row " << r;
            }
        }
    }
}

// The memory file holds no more than the pixel data can occupy; the worst case
// must still fit: one packet per unit, the last one carrying 128 values.
TEST_F(TgaLoaderTest, WorstCaseRunLengthRowsStillDecode) {
    struct Case {
        const char* name;
        int width, depth;
    };
    const Case cases[] = {{"width 3, 24 bits", 3, 24}, {"width 1, 32 bits", 1, 32}, {"width 0, 8 bits", 0, 8},
                          {"width 20, 1 bit", 20, 1}, {"width 129, 16 bits", 129, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int cbUnit = tgatest::FileUnitBytes(c.depth), cUnits = tgatest::RowUnits(c.depth, c.width);
        TgaBuilder b(TGA_TYPE_RLE_TRUECOLOR, c.width, 2, BYTE(c.depth));
        Bytes value(std::size_t(cbUnit), 0x42);
        for (int row = 0; row < 2; ++row) {
            // One packet for each unit but the last makes the coding as long as possible. A row of
            // three 24-bit pixels becomes two packets of 4 bytes and one of 1 + 128 * 3 = 385, 393
            // bytes for 9 bytes of pixels.
            for (int u = 0; u + 1 < cUnits; ++u) tgatest::PutRawPacket(b.pixels, value, cbUnit);
            Bytes last;
            for (int k = 0; k < 128; ++k) last.insert(last.end(), value.begin(), value.end());
            // The packets are put together by hand, as the layout itself is under test. The last
            // one carries 128 values where at most one is still needed, so the decoder must step
            // over the surplus before the next row starts. Width 0 gets this packet too.
            tgatest::PutRawPacket(b.pixels, last, cbUnit);
        }
        b.hdr.bImageType = c.depth == 1 ? TGA_TYPE_RLE_MAPPED : TGA_TYPE_RLE_TRUECOLOR;
        ASSERT_EQ(Load(b.Build()), S_OK);
        Bytes dib = LoadedDib(state);
        // Even a single 32-bit pixel leaves three bytes in its row, so byte 1 exists for every
        // width above 0. Width 0 has no byte to look at and is judged by the load's result alone.
        if (c.width > 0 && c.depth != 1) {
            EXPECT_EQ(dib[Stride() + 1], 0x42);
        }
        if (c.depth == 1) {
            EXPECT_EQ(dib[Stride() + 17], 1);  // 0x42 is 01000010: pixels 17 and 22 of the row
            EXPECT_EQ(dib[Stride() + 19], 0);
        }
    }
}

// ---- header, ID field, geometry ------------------------------------------------------

TEST_F(TgaLoaderTest, GeometryOfTheDib) {
    struct Case {
        int width, height, depth;
        LONG cbStride;
    };
    // One-bit rows are measured after widening, so 20 pixels take 20 bytes. Seven 32-bit pixels
    // are counted at three bytes each, 21 rounded up to 24.
    const Case cases[] = {{3, 2, 24, 12}, {5, 2, 8, 8}, {20, 2, 1, 20}, {7, 1, 16, 16}, {7, 1, 32, 24}, {1, 1, 15, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        Picture pic = MakePicture(c.width, c.height, c.depth, 1);
        ASSERT_EQ(Load(EncodePicture(pic, c.depth == 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUECOLOR, 0)), S_OK);
        EXPECT_EQ(LONG(Bih().biSizeImage), c.cbStride * c.height);
    }
}

TEST_F(TgaLoaderTest, ImageIdIsSkipped) {
    TgaBuilder b(TGA_TYPE_GREY, 2, 1, 8);
    b.Id(Bytes(200, 0xEE)).Data({7, 9});
    Bytes file = b.Build();
    ASSERT_EQ(file[0], 200);
    // The 18 header bytes, 200 ID bytes and 2 pixels make 220. Checking this first shows that the
    // file really carries the ID the loader has to skip.
    ASSERT_EQ(file.size(), 220u);
    ASSERT_EQ(Load(file), S_OK);
    EXPECT_EQ(DibRow(0, 2), (Bytes{7, 9}));
}

TEST_F(TgaLoaderTest, IgnoredHeaderFieldsChangeNothing) {
    TgaBuilder b(TGA_TYPE_TRUECOLOR, 1, 1, 24, 0xCF);  // descriptor bits other than 4 and 5
    b.hdr.wXOrigin = 1234;
    b.hdr.wYOrigin = 999;
    b.Data({1, 2, 3});
    ASSERT_EQ(Load(b.Build()), S_OK);
    EXPECT_EQ(DibRow(0, 3), (Bytes{1, 2, 3}));
}

TEST_F(TgaLoaderTest, ThirtyTwoBitPixelLosesItsAlpha) {
    TgaBuilder b(TGA_TYPE_TRUECOLOR, 1, 1, 32);
    b.Data({0x10, 0x20, 0x30, 0x40});
    ASSERT_EQ(Load(b.Build()), S_OK);
    // The fourth byte read is row padding, since the 3-byte pixel sits in a 4-byte row; a 0x40
    // there would be the stored alpha.
    EXPECT_EQ(DibRow(0, 4), (Bytes{0x10, 0x20, 0x30, 0}));
}

// ---- palettes and colour maps ------------------------------------------------------------

Bytes Entries24(int count, int seed) {
    // Entries are written blue, green, red, and each value is cut to a byte: with seed 1, entry 1
    // is 2, 4, 254 and entry 300 has blue 301 - 256 = 45.
    Bytes out;
    for (int i = 0; i < count; ++i) tgatest::PutBgr(out, BYTE(i + seed), BYTE(i * 3 + seed), BYTE(255 - i));
    return out;
}

// Computes what Entries24 writes for entry i; the two formulas must change together.
RGBQUAD Rgb24(int i, int seed) { return RGBQUAD{BYTE(i + seed), BYTE(i * 3 + seed), BYTE(255 - i), 0}; }

void ExpectPalette(const RGBQUAD* p, int slot, RGBQUAD want) {
    EXPECT_EQ(p[slot].rgbBlue, want.rgbBlue) << "slot " << slot;
    EXPECT_EQ(p[slot].rgbGreen, want.rgbGreen) << "slot " << slot;
    EXPECT_EQ(p[slot].rgbRed, want.rgbRed) << "slot " << slot;
    EXPECT_EQ(p[slot].rgbReserved, 0) << "slot " << slot;
}

// Colour maps placed at wColorMapFirst; slots no entry reaches are 0, and the
// pixel data start right after the map.
TEST_F(TgaLoaderTest, ColourMapFillsSlotsFromItsFirst) {
    struct Case {
        int first, length;
        BYTE bMapType;
        BYTE bImageType;
    };
    // A map of 10 starting at slot 250 fills slots 250 to 255 and loses its last four entries, and
    // one starting at 300 reaches no slot. A map of length 0 still counts as a map, so it gives
    // zeros and not the grey ramp. Map types 128 and 255 are accepted like 1, and an 8-bit grey
    // file uses its map as well.
    const Case cases[] = {{0, 256, 1, TGA_TYPE_MAPPED},  {16, 240, 1, TGA_TYPE_MAPPED}, {250, 10, 1, TGA_TYPE_MAPPED},
                          {0, 300, 1, TGA_TYPE_MAPPED},  {5, 3, 128, TGA_TYPE_MAPPED},  {0, 4, 255, TGA_TYPE_RLE_MAPPED},
                          {1, 2, 1, TGA_TYPE_GREY},      {300, 5, 1, TGA_TYPE_MAPPED},  {0, 0, 1, TGA_TYPE_MAPPED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " length " << c.length << " type " << int(c.bImageType));
        TgaBuilder b(c.bImageType, 2, 1, 8);
        b.ColorMap(c.first, 24, Entries24(c.length, 1), c.bMapType);
        b.Row({0xAB, 0xCD});
        ASSERT_EQ(Load(b.Build()), S_OK);
        EXPECT_EQ(state.cbFormat, 1064);
        for (int slot = 0; slot < 256; ++slot) {
            int k = slot - c.first;
            ExpectPalette(Palette(), slot, k >= 0 && k < c.length ? Rgb24(k, 1) : RGBQUAD{0, 0, 0, 0});
        }
        // A map of 300 entries takes 900 bytes, but only 768 can reach the palette. The pixels
        // come out right only if the remaining 132 are skipped as well.
        EXPECT_EQ(DibRow(0, 2), (Bytes{0xAB, 0xCD}));
    }
}

TEST_F(TgaLoaderTest, SixteenAndFifteenBitColourMapEntries) {
    struct Case {
        int entrySize;
        WORD entry;
        RGBQUAD want;
    };
    // Each 5-bit value is moved up by three bits, so 31 becomes 248 and not 255. Red 1, green 2,
    // blue 3 become 8, 16 and 24, listed in RGBQUAD order with blue first.
    const Case cases[] = {
        {16, tgatest::Rgb555(31, 0, 31), {248, 0, 248, 0}},
        {16, WORD(0x8000 | tgatest::Rgb555(31, 0, 31)), {248, 0, 248, 0}},  // bit 15 makes no difference
        {15, tgatest::Rgb555(1, 2, 3), {24, 16, 8, 0}},
        {15, 0xFFFF, {248, 248, 248, 0}},
        {16, tgatest::Rgb555(0, 31, 0), {0, 248, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entrySize << "-bit entry " << std::hex << c.entry);
        Bytes entries;
        // Ten equal entries starting at slot 10 should fill slots 10 to 19 and leave the slots on
        // both sides at 0.
        for (int i = 0; i < 10; ++i) tgatest::PutWord(entries, c.entry);
        TgaBuilder b(TGA_TYPE_MAPPED, 1, 1, 8);
        b.ColorMap(10, c.entrySize, entries);
        b.Row({0x11});
        ASSERT_EQ(Load(b.Build()), S_OK);
        for (int slot = 0; slot < 256; ++slot)
            ExpectPalette(Palette(), slot, slot >= 10 && slot < 20 ? c.want : RGBQUAD{0, 0, 0, 0});
        EXPECT_EQ(DibRow(0, 1), (Bytes{0x11}));
    }
}

// Files whose palette does not come from a colour map: the map a header declares
// is skipped whole, its bytes never taken for pixels.
TEST_F(TgaLoaderTest, PaletteRulesWithoutAColourMapRead) {
    enum PaletteKind { kGrey, kBlackWhite, kNone };
    struct Case {
        const char* name;
        BYTE bImageType, bPixelDepth, bMapType, bEntrySize;
        PaletteKind palette;
    };
    // Entry sizes such as 7 and 32 pass here because the map is only stepped over; the failure
    // table below shows 32 refused where an 8-bit file would use the map. Depth 16 has a palette
    // only with a grey type, and depth 1 gets black and white under each type listed.
    const Case cases[] = {
        {"8-bit true-colour type with a map: grey ramp", TGA_TYPE_TRUECOLOR, 8, 1, 24, kGrey},
        {"8-bit run-length true-colour type with a map: grey ramp", TGA_TYPE_RLE_TRUECOLOR, 8, 1, 16, kGrey},
        {"8-bit grey file without a map: grey ramp", TGA_TYPE_GREY, 8, 0, 0, kGrey},
        {"8-bit run-length grey file without a map: grey ramp", TGA_TYPE_RLE_GREY, 8, 0, 0, kGrey},
        {"8-bit mapped type without a map: grey ramp", TGA_TYPE_MAPPED, 8, 0, 24, kGrey},
        {"1-bit file with a map: black and white", TGA_TYPE_MAPPED, 1, 1, 24, kBlackWhite},
        {"1-bit file without a map: black and white", TGA_TYPE_GREY, 1, 0, 0, kBlackWhite},
        {"1-bit file with a 32-bit map", TGA_TYPE_RLE_MAPPED, 1, 128, 32, kBlackWhite},
        {"24-bit file with a map: no palette", TGA_TYPE_TRUECOLOR, 24, 1, 24, kNone},
        {"16-bit file with a 32-bit map", TGA_TYPE_RLE_TRUECOLOR, 16, 1, 32, kNone},
        {"24-bit file with a map of odd entry size", TGA_TYPE_TRUECOLOR, 24, 1, 7, kNone},
        {"16-bit grey-and-alpha file: grey ramp", TGA_TYPE_GREY, 16, 0, 0, kGrey},
        {"16-bit grey-and-alpha file with a map: grey ramp, the map skipped", TGA_TYPE_GREY, 16, 1, 24, kGrey},
        {"16-bit run-length grey-and-alpha file with a map", TGA_TYPE_RLE_GREY, 16, 1, 16, kGrey},
        {"16-bit mapped type with a map: no palette", TGA_TYPE_MAPPED, 16, 1, 24, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fill the format block with a previous frame's palette first.
        TgaBuilder prev(TGA_TYPE_MAPPED, 1, 1, 8);
        // The 768 bytes give all 256 slots the colour 0xC7, so an entry the next load fails to
        // write would stand out.
        prev.ColorMap(0, 24, Bytes(768, 0xC7)).Row({0});
        ASSERT_EQ(Load(prev.Build(), 1), S_OK);

        TgaBuilder b(c.bImageType, 8, 1, c.bPixelDepth);
        // Seven entries are rounded up to whole bytes each: size 7 takes 1 byte, 16 takes 2 and 24
        // takes 3. The 0xEE filling differs from the 0x01 pixels that follow, so a wrong start of
        // the pixel data is noticed.
        if (c.bMapType != 0) b.ColorMap(0, c.bEntrySize, Bytes(std::size_t(7 * ((c.bEntrySize + 7) / 8)), 0xEE), c.bMapType);
        Bytes row(std::size_t(tgatest::RowUnits(c.bPixelDepth, 8) * tgatest::FileUnitBytes(c.bPixelDepth)), 0x01);
        b.Row(row);
        ASSERT_EQ(Load(b.Build()), S_OK);
        // At 1 bit the expected 0 comes from the top bit of 0x01; a map byte 0xEE taken in its
        // place would give 1.
        EXPECT_EQ(DibRow(0, 1)[0], c.bPixelDepth == 1 ? 0 : 0x01) << "pixel data start after the map";
        if (c.palette == kNone) {
            EXPECT_EQ(state.cbFormat, 40);
            // A format of 40 bytes ends with the header, so there is no palette to read below.
            continue;
        }
        EXPECT_EQ(state.cbFormat, c.palette == kGrey ? 1064 : 48);
        EXPECT_EQ(Bih().biBitCount, 8);
        if (c.bPixelDepth == 16) {
            EXPECT_EQ(DibRow(0, 8), Bytes(8, 0x01)) << "each pixel's first byte";
        }
        if (c.palette == kGrey)
            for (int i = 0; i < 256; ++i) ExpectPalette(Palette(), i, RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
        if (c.palette == kBlackWhite) {
            ExpectPalette(Palette(), 0, RGBQUAD{0, 0, 0, 0});
            ExpectPalette(Palette(), 1, RGBQUAD{255, 255, 255, 0});
            EXPECT_EQ(Bih().biBitCount, 8);
            EXPECT_EQ(Bih().biClrUsed, 2u);
            // The row is the single byte 0x01, whose only set bit belongs to the rightmost of the
            // eight pixels.
            EXPECT_EQ(DibRow(0, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
        }
    }
}

// ---- cache and blocks ------------------------------------------------------------------------

TEST_F(TgaLoaderTest, SameFrameTwiceOpensItsFileOnce) {
    TgaBuilder b(TGA_TYPE_GREY, 1, 1, 8);
    b.Data({5});
    ASSERT_EQ(Load(b.Build(), 3), S_OK);
    // With the file gone, the second request can succeed only from the frame already in memory.
    ASSERT_EQ(::unlink(FramePath(3).c_str()), 0);
    EXPECT_EQ(LoadFrame(&state, 3), S_OK);
    EXPECT_EQ(state.lLoadedFrame, 3);
    EXPECT_EQ(LoadFrame(&state, 2), AVIERR_FILEOPEN);
    // Frame 3 was still loaded before the failed request for frame 2. That its deleted file is now
    // asked for shows that the failure cleared the cached index.
    EXPECT_EQ(LoadFrame(&state, 3), AVIERR_FILEOPEN) << "a failed load empties the cache";
}

TEST_F(TgaLoaderTest, MinusOneIsNeverTakenForALoadedFrame) {
    UseSeries(5);
    TgaBuilder b(TGA_TYPE_GREY, 1, 1, 8);
    b.Data({5});
    ASSERT_EQ(state.lLoadedFrame, -1);
    // The index equals the value that marks an empty cache, so a plain comparison would report
    // success with nothing loaded. Going on to the missing file shows that the two are kept apart.
    EXPECT_EQ(LoadFrame(&state, -1), AVIERR_FILEOPEN);  // shot0004.tga does not exist
    tgatest::WriteFileBytes(FramePath(4), b.Build());
    EXPECT_EQ(LoadFrame(&state, -1), S_OK) << "a negative index names frame number 4";
    EXPECT_EQ(state.lLoadedFrame, -1);
    EXPECT_EQ(DibRow(0, 1)[0], 5);
}

TEST_F(TgaLoaderTest, BlocksGrowAndAreReused) {
    auto frame = [](int w, int h, int depth) {
        return EncodePicture(MakePicture(w, h, depth, 2), depth == 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUECOLOR, 0);
    };
    // Ten 24-bit pixels take 30 bytes, padded to 32, and ten rows make the 320 bytes that later
    // frames are measured against.
    ASSERT_EQ(Load(frame(10, 10, 24), 0), S_OK);
    EXPECT_EQ(state.cbFormatAlloc, 40);
    EXPECT_EQ(state.cbFrameDataAlloc, 320);
    BITMAPINFOHEADER* lpFormat = state.lpFormat;
    BYTE* lpFrameData = state.lpFrameData;

    DisarmFaults();
    ASSERT_EQ(Load(frame(4, 3, 24), 1), S_OK);
    EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), 0) << "a smaller raw frame asks for no block at all";
    DisarmFaults();
    ASSERT_EQ(Load(EncodePicture(MakePicture(4, 3, 24, 2), TGA_TYPE_RLE_TRUECOLOR, 0), 3), S_OK);
    EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), 1) << "a smaller run-length frame asks only for the memory file";
    EXPECT_EQ(state.lpFormat, lpFormat);
    EXPECT_EQ(state.lpFrameData, lpFrameData);
    EXPECT_EQ(state.cbFrameDataAlloc, 320);
    EXPECT_EQ(state.cbFrameData, 36);
    EXPECT_EQ(state.cbFormatAlloc, 40);

    // The 256-entry palette makes the format block grow, while the pixels, two rows of 32 bytes,
    // still fit the 320-byte block.
    ASSERT_EQ(Load(frame(30, 2, 8), 2), S_OK);
    EXPECT_EQ(state.cbFormatAlloc, 1064);
    EXPECT_EQ(state.cbFormat, 1064);
    EXPECT_EQ(state.cbFrameDataAlloc, 320);
    EXPECT_EQ(state.cbFrameData, 64);

    // The format shrinks to 40 bytes in use, but its block keeps the 1064 reached before. The
    // pixel block grows to 20 * 20 * 4 = 1600 bytes, more than the 1200 the host is given.
    ASSERT_EQ(Load(frame(20, 20, 32), 3), S_OK);
    EXPECT_EQ(state.cbFormatAlloc, 1064);
    EXPECT_EQ(state.cbFormat, 40);
    EXPECT_EQ(state.cbFrameDataAlloc, 1600) << "the block holds the stored 32-bit pixels";
    EXPECT_EQ(state.cbFrameData, 1200);
}

// ---- failures ------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    Bytes file;
    HRESULT hr;
};

// A 2 x 2 picture with a full map of four entries and no pixel data yet; it is returned by value
// so that each case can complete it or spoil it.
TgaBuilder Mapped8() {
    TgaBuilder b(TGA_TYPE_MAPPED, 2, 2, 8);
    b.ColorMap(0, 24, Entries24(4, 0));
    return b;
}

// The file is valid before edit runs, with four pixels of data, so the one field a case changes is
// the only cause of its failure. Lambdas without captures convert to the function pointer.
Bytes WithHeader(void (*edit)(TGAHEADER&), Bytes pixels = Bytes(4, 0)) {
    TgaBuilder b(TGA_TYPE_GREY, 2, 2, 8);
    b.pixels = std::move(pixels);
    edit(b.hdr);
    return b.Build();
}

TEST_F(TgaLoaderTest, BadFilesFailWithTheirCode) {
    Bytes good = WithHeader([](TGAHEADER&) {});
    Bytes cut = Mapped8().Data({1, 2, 3}).Build();
    // The pairs of 3- and 4-byte files show the order of the checks: once four bytes can be read,
    // a bad map type or image type is a format error, even though the 18-byte header is
    // incomplete. With only three bytes, the same bad type is a read error.
    const FailureCase cases[] = {
        {"empty file", {}, AVIERR_FILEREAD},
        {"3 bytes", Bytes(good.begin(), good.begin() + 3), AVIERR_FILEREAD},
        {"10 bytes whose first bytes pass", Bytes(good.begin(), good.begin() + 10), AVIERR_FILEREAD},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17), AVIERR_FILEREAD},
        {"colour-map type 2", WithHeader([](TGAHEADER& h) { h.bColorMapType = 2; }), AVIERR_BADFORMAT},
        {"colour-map type 127", WithHeader([](TGAHEADER& h) { h.bColorMapType = 127; }), AVIERR_BADFORMAT},
        {"colour-map type 2 in a 3-byte file", {0, 2, 3}, AVIERR_FILEREAD},
        {"colour-map type 2 in a 4-byte file", {0, 2, 3, 0}, AVIERR_BADFORMAT},
        {"image type 0", WithHeader([](TGAHEADER& h) { h.bImageType = 0; }), AVIERR_BADFORMAT},
        {"image type 4", WithHeader([](TGAHEADER& h) { h.bImageType = 4; }), AVIERR_BADFORMAT},
        {"image type 32", WithHeader([](TGAHEADER& h) { h.bImageType = 32; }), AVIERR_BADFORMAT},
        {"image type 32 in a 4-byte file", {0, 0, 32, 0}, AVIERR_BADFORMAT},
        {"depth 4", WithHeader([](TGAHEADER& h) { h.bPixelDepth = 4; }), AVIERR_BADFORMAT},
        {"depth 31", WithHeader([](TGAHEADER& h) { h.bPixelDepth = 31; }), AVIERR_BADFORMAT},
        {"depth 0", WithHeader([](TGAHEADER& h) { h.bPixelDepth = 0; }), AVIERR_BADFORMAT},
        {"32-bit colour-map entries", [] {
             TgaBuilder b = Mapped8();
             b.ColorMap(0, 32, Bytes(16, 1)).Data(Bytes(4, 0));
             return b.Build();
         }(), AVIERR_BADFORMAT},
        {"8-bit colour-map entries", [] {
             TgaBuilder b(TGA_TYPE_RLE_GREY, 1, 1, 8);
             b.ColorMap(0, 8, Bytes(4, 1)).Data({0x80, 0});
             return b.Build();
         }(), AVIERR_BADFORMAT},
        {"colour map cut short", [] {
             TgaBuilder b = Mapped8();
             // Four entries of three bytes are declared, but only 10 of their 12 bytes are
             // written.
             b.colorMap.resize(10);
             return b.Build();
         }(), AVIERR_FILEREAD},
        {"ID field longer than the file", [] {
             TgaBuilder b(TGA_TYPE_GREY, 1, 1, 8);
             b.fKeepIdLength = true;
             b.hdr.bIdLength = 50;
             b.Data({1, 2, 3});
             return b.Build();
         }(), AVIERR_FILEREAD},
        {"declared map longer than the file", [] {
             TgaBuilder b(TGA_TYPE_TRUECOLOR, 1, 1, 24);
             b.ColorMap(0, 24, Bytes(3, 0)).Data({1, 2, 3});
             b.hdr.wColorMapLength = 40;
             return b.Build();
         }(), AVIERR_FILEREAD},
        {"raw rows cut short", cut, AVIERR_FILEREAD},
        {"run-length row cut inside a packet", [] {
             TgaBuilder b(TGA_TYPE_RLE_TRUECOLOR, 4, 2, 24);
             // Packet 0x83 repeats one pixel four times and completes the first row. Packet 0x01
             // then announces two separate pixels, 6 bytes, of which only 2 follow.
             b.Data({0x83, 1, 2, 3, 0x01, 4, 5});
             return b.Build();
         }(), AVIERR_FILEREAD},
        {"run-length rows missing", [] {
             TgaBuilder b(TGA_TYPE_RLE_GREY, 300, 3, 8);
             // Runs of 128, 128 and 44 values complete exactly one row of 300, so the data end on
             // a row boundary with two rows still to come.
             b.Data({0xFF, 1, 0xFF, 1, 0xAB, 1});
             return b.Build();
         }(), AVIERR_FILEREAD},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A loaded frame comes first in every round, so the -1 checked below must be the work of
        // the failed load and not a leftover.
        LoadGoodFrame();
        int cFiles = CountOpenDescriptors();
        EXPECT_EQ(Load(c.file), c.hr);
        EXPECT_EQ(state.lLoadedFrame, -1);
        EXPECT_EQ(CountOpenDescriptors(), cFiles) << "the file was left open";
    }
}

// A header claiming a picture far beyond the file's bytes fails before any
// block of that size is asked for.
TEST_F(TgaLoaderTest, ClaimsBeyondTheFileFailWithoutAllocating) {
    struct Case {
        const char* name;
        BYTE type;
        int w, h, depth;
        HRESULT hr;  // beyond 32-bit sizes: no block can be had, and the old one is gone
    };
    // Which code is due depends on the DIB size: 60000 * 20000 = 1.2 billion bytes fit a LONG, so
    // the short file is what fails, while 120000 * 40000 = 4.8 billion do not. At 8 bits, 65536 *
    // 65535 is also too much and 30000 * 30000 is not.
    const Case cases[] = {{"40000 x 40000 x 24 raw", TGA_TYPE_TRUECOLOR, 40000, 40000, 24, AVIERR_MEMORY},
                          {"20000 x 20000 x 24 raw", TGA_TYPE_TRUECOLOR, 20000, 20000, 24, AVIERR_FILEREAD},
                          {"65535 x 65535 x 32 run-length", TGA_TYPE_RLE_TRUECOLOR, 65535, 65535, 32, AVIERR_MEMORY},
                          {"65535 x 65535 x 8 run-length", TGA_TYPE_RLE_GREY, 65535, 65535, 8, AVIERR_MEMORY},
                          {"30000 x 30000 x 8 run-length", TGA_TYPE_RLE_GREY, 30000, 30000, 8, AVIERR_FILEREAD},
                          {"2000 x 2000 x 1 raw", TGA_TYPE_MAPPED, 2000, 2000, 1, AVIERR_FILEREAD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadGoodFrame();
        LONG cbAlloc = state.cbFrameDataAlloc;
        TgaBuilder b(c.type, c.w, c.h, BYTE(c.depth));
        b.Data(Bytes(82, 0x80));
        // The address is kept so that the read failures below can show the old block still in
        // place; after a memory failure it is gone and both sizes are 0.
        BYTE* lpFrameData = state.lpFrameData;
        EXPECT_EQ(Load(b.Build()), c.hr);
        if (c.hr == AVIERR_MEMORY) {
            EXPECT_EQ(state.lpFrameData, nullptr);
            EXPECT_EQ(state.cbFrameDataAlloc, 0);
            EXPECT_EQ(state.cbFrameData, 0);
        } else {
            EXPECT_EQ(state.lpFrameData, lpFrameData) << "the frame pixel block was not replaced";
            EXPECT_EQ(state.cbFrameDataAlloc, cbAlloc);
        }
        EXPECT_EQ(state.lLoadedFrame, -1);
    }
}

// A frame whose DIB would not fit 32-bit sizes is refused as one whose block
// cannot be had. The file is sparse: its size backs the header's claim.
TEST_F(TgaLoaderTest, FrameTooLargeForItsSizeFieldIsAMemoryFailure) {
    TgaBuilder b(TGA_TYPE_RLE_TRUECOLOR, 65535, 11000, 24);
    WriteFrame(0, b.Build());
    // A row of 65535 pixels needs at least 512 packets of 4 bytes, so 11000 rows could fit in the
    // length set here and the file does not count as too short. The DIB would need 196608 * 11000
    // = 2162688000 bytes, which is beyond a LONG.
    ASSERT_EQ(::truncate(FramePath(0).c_str(), 18 + 11000LL * 512 * 4 + 1), 0);
    EXPECT_EQ(LoadFrame(&state, 0), AVIERR_MEMORY);
    EXPECT_EQ(state.lLoadedFrame, -1);
    EXPECT_EQ(state.lpFrameData, nullptr);
    EXPECT_EQ(state.cbFrameData, 0);
    EXPECT_EQ(state.cbFrameDataAlloc, 0);
}

TEST_F(TgaLoaderTest, FilesThatCannotBeOpened) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so that case also shows
    // that the load returns at all.
    const Case cases[] = {
        {"missing file", [](const std::string&) {}},
        {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"FIFO without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good frame is written for index 1, so the path of index 0 is still free for the case
        // to create.
        LoadGoodFrame();
        std::string path = FramePath(0);
        c.make(path);
        // A value other than the default is set, so that a mode left changed or reset to 0 by the
        // load would be noticed.
        SetErrorMode(0x0123);
        int cFiles = CountOpenDescriptors();
        EXPECT_EQ(LoadFrame(&state, 0), AVIERR_FILEOPEN);
        EXPECT_EQ(GetErrorMode(), 0x0123) << "the previous error mode is back";
        EXPECT_EQ(state.lLoadedFrame, -1);
        EXPECT_EQ(CountOpenDescriptors(), cFiles);
        // The error mode belongs to the whole process and is put back for later tests. Of the two
        // removals that follow, rmdir fits the directory and unlink the FIFO; the other call just
        // fails.
        SetErrorMode(0);
        ::rmdir(path.c_str());
        ::unlink(path.c_str());
    }
}

TEST_F(TgaLoaderTest, NameTooLongToFormIsAnOpenFailure) {
    LoadGoodFrame();
    // The directory, one separator and the run of a's add up to 254 characters, however long the
    // temporary path is.
    std::string prefix = dir.File(std::string(254 - dir.Path().size() - 1, 'a'));
    ASSERT_EQ(prefix.size(), 254u);
    // Zeroing comes first because the copies below take the characters alone, without a
    // terminating null.
    std::memset(&state.achTemplate, 0, sizeof state.achTemplate);
    std::memcpy(state.achTemplate.achPrefix, prefix.c_str(), prefix.size());
    std::memcpy(state.achTemplate.achExtension, "tga", 3);
    state.achTemplate.cDigits = 1;
    state.achTemplate.fDot = 1;
    // First number 8 and index 2 give 10, which outgrows the single digit of the template and adds
    // the character that makes the name too long.
    state.lFirstFrame = 8;
    EXPECT_EQ(LoadFrame(&state, 2), AVIERR_FILEOPEN);  // 254 + "10" + ".tga": 260 bytes
    EXPECT_EQ(state.lLoadedFrame, -1);
}

// A file that refuses the sharing request is opened without it.
TEST_F(TgaLoaderTest, FileLockedByAWriterIsOpenedWithoutSharing) {
    TgaBuilder b(TGA_TYPE_GREY, 1, 1, 8);
    b.Data({9});
    WriteFrame(0, b.Build());
    // The writer must stay open until the load has returned, since closing it would lift the
    // refusal this test depends on.
    HMMIO hmmioWriter = mmioOpen(FramePath(0).c_str(), nullptr, MMIO_READWRITE | MMIO_EXCLUSIVE);
    ASSERT_NE(hmmioWriter, nullptr);
    EXPECT_EQ(LoadFrame(&state, 0), S_OK);
    mmioClose(hmmioWriter, 0);
    EXPECT_EQ(DibRow(0, 1)[0], 9);
}

// Every memory request of a load refused in turn: the blocks of the frame are
// failures with their state as documented; the memory file's is not.
TEST_F(TgaLoaderTest, EachMemoryRequestRefused) {
    struct Case {
        const char* name;
        LONG nth;
        HRESULT hr;
    };
    // A fresh 1-bit file with a colour map asks for: format, frame pixels,
    // memory file (rows decoded at load: 1-bit and run-length ones), widening.
    // An 8-bit mapped file: format, colour map, frame pixels, memory file
    // (run-length rows only: raw 8-bit rows are held as stored).
    TgaBuilder mono(TGA_TYPE_MAPPED, 9, 2, 1);
    // Each 9-pixel row takes two file bytes. Widening turns two 4-byte rows into two 12-byte ones,
    // 24 bytes in place of 8, which is what leads to the fourth request.
    mono.Data({0xFF, 0x80, 0x00, 0x00});
    TgaBuilder monoRle(TGA_TYPE_RLE_MAPPED, 9, 2, 1);
    // Packet 0x01 carries the two bytes of the first row as they are and 0x81 repeats 0x00 twice,
    // so the rows equal those of the raw file.
    monoRle.Data({0x01, 0xFF, 0x80, 0x81, 0x00});
    TgaBuilder mapped = Mapped8();
    mapped.Data({0, 1, 2, 3});
    TgaBuilder mappedRle(TGA_TYPE_RLE_MAPPED, 2, 2, 8);
    // Packet 0x81 repeats index 1 for the first row, and 0x01 carries indexes 2 and 3 for the
    // second.
    mappedRle.ColorMap(0, 24, Bytes(4 * 3, 0x44)).Data({0x81, 1, 0x01, 2, 3});
    const std::vector<Case> monoCases = {{"format block", 1, AVIERR_MEMORY},
                                         {"frame pixel block", 2, AVIERR_MEMORY},
                                         {"memory file", 3, S_OK},
                                         {"widening", 4, AVIERR_MEMORY}};
    const std::vector<Case> monoRleCases = {{"format block", 1, AVIERR_MEMORY},
                                            {"frame pixel block", 2, AVIERR_MEMORY},
                                            {"memory file", 3, S_OK},
                                            {"widening", 4, AVIERR_MEMORY}};
    const std::vector<Case> mappedCases = {{"format block", 1, AVIERR_MEMORY},
                                           {"colour-map scratch", 2, AVIERR_MEMORY},
                                           {"frame pixel block", 3, AVIERR_MEMORY}};
    const std::vector<Case> mappedRleCases = {{"format block", 1, AVIERR_MEMORY},
                                              {"colour-map scratch", 2, AVIERR_MEMORY},
                                              {"frame pixel block", 3, AVIERR_MEMORY},
                                              {"memory file", 4, S_OK}};
    for (auto [file, cases] : {std::pair{mono.Build(), monoCases}, std::pair{monoRle.Build(), monoRleCases},
                               std::pair{mapped.Build(), mappedCases}, std::pair{mappedRle.Build(), mappedRleCases}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The request numbers in the tables hold only for a state without blocks, as a block
            // that is large enough is reused without a request.
            ReleaseHandlerBlocks(&state);
            int cFiles = CountOpenDescriptors();
            ArmFault(FAULT_MEMORY, c.nth);
            EXPECT_EQ(Load(file), c.hr);
            // Without this check, a load that makes fewer requests than nth would meet no refusal,
            // and the cases expecting S_OK would pass for nothing.
            EXPECT_GE(CountFaultPoints(FAULT_MEMORY), c.nth) << "the request was made";
            DisarmFaults();
            EXPECT_EQ(CountOpenDescriptors(), cFiles);
            EXPECT_EQ(state.lLoadedFrame, c.hr == S_OK ? 0 : -1);
            if (c.nth == 1) {
                EXPECT_EQ(state.lpFormat, nullptr);
                EXPECT_EQ(state.cbFormat, 0);
                EXPECT_EQ(state.cbFormatAlloc, 0);
            }
            // The case is picked by name because its request number differs: 2 for 1-bit files, 3
            // for mapped ones with their colour-map scratch block.
            if (std::string(c.name) == "frame pixel block") {
                EXPECT_EQ(state.lpFrameData, nullptr);
                EXPECT_EQ(state.cbFrameData, 0);
                EXPECT_EQ(state.cbFrameDataAlloc, 0);
            }
        }
    }
}

// Every read and every seek of a load made to fail in turn, with the memory
// file and without it: each is a read failure, the file closed, nothing loaded.
TEST_F(TgaLoaderTest, EachReadAndSeekFailing) {
    TgaBuilder rle(TGA_TYPE_RLE_MAPPED, 5, 3, 8);
    // An ID field, a colour map and packed rows in one file take the failures through each stage
    // of a load; the raw file below adds a map that is skipped.
    rle.ColorMap(0, 16, Bytes(8, 0x11)).Id({1, 2, 3});
    for (int r = 0; r < 3; ++r) rle.Row({1, 1, 1, 2, 3});
    TgaBuilder raw(TGA_TYPE_TRUECOLOR, 3, 2, 32);
    raw.ColorMap(0, 24, Bytes(9, 0)).Data(Bytes(24, 7));
    TgaBuilder topDown(TGA_TYPE_TRUECOLOR, 3, 4, 24, TGA_TOPTOBOTTOM);
    topDown.Data(Bytes(36, 9));
    TgaBuilder whole(TGA_TYPE_GREY, 4, 3, 8);
    whole.Data(Bytes(12, 5));
    // Each file with the number of its memory request that asks for the memory
    // file; 0 for raw rows, which are read without one.
    for (auto [file, nthMemoryFile] : {std::pair{rle.Build(), 4}, std::pair{raw.Build(), 0},
                                       std::pair{topDown.Build(), 0}, std::pair{whole.Build(), 0}}) {
        for (bool fMemoryFile : {true, false}) {
            if (!fMemoryFile && nthMemoryFile == 0) continue;
            for (FAULTKIND kind : {FAULT_READ, FAULT_SEEK}) {
                ReleaseHandlerBlocks(&state);
                // This first load only confirms that the armed request is reached. The count is
                // taken from a second load, with fresh blocks and counters, so that it covers one
                // load alone.
                if (!fMemoryFile) ArmFault(FAULT_MEMORY, nthMemoryFile);
                ASSERT_EQ(Load(file), S_OK);
                ASSERT_GE(CountFaultPoints(FAULT_MEMORY), nthMemoryFile);
                ReleaseHandlerBlocks(&state);
                DisarmFaults();
                if (!fMemoryFile) ArmFault(FAULT_MEMORY, nthMemoryFile);
                ASSERT_EQ(Load(file), S_OK);
                // The count comes from a load that succeeded, so each nth up to it is certain to
                // be reached when the loop below repeats that load. Requiring more than 2 keeps
                // the loop from passing with next to nothing to do.
                LONG cPoints = CountFaultPoints(kind);
                ASSERT_GT(cPoints, 2);
                for (LONG nth = 1; nth <= cPoints; ++nth) {
                    SCOPED_TRACE(testing::Message() << (kind == FAULT_READ ? "read " : "seek ") << nth
                                                    << (fMemoryFile ? " with" : " without") << " memory file");
                    ReleaseHandlerBlocks(&state);
                    DisarmFaults();
                    // Disarming restarts the counts and also drops the memory fault, so that one
                    // has to be armed again before the read or seek fault joins it.
                    if (!fMemoryFile) ArmFault(FAULT_MEMORY, nthMemoryFile);
                    ArmFault(kind, nth, 1);
                    int cFiles = CountOpenDescriptors();
                    // LoadFrame is called directly, as the file is already on disk from the loads
                    // above and does not have to be written again.
                    EXPECT_EQ(LoadFrame(&state, 0), AVIERR_FILEREAD);
                    EXPECT_EQ(state.lLoadedFrame, -1);
                    EXPECT_EQ(CountOpenDescriptors(), cFiles);
                }
                DisarmFaults();
            }
        }
    }
}

// Rows decoded at load (1-bit and run-length ones) come from one read of the
// file into memory, not one request per row: a frame on network storage pays
// a round trip per request.
TEST_F(TgaLoaderTest, DecodedRowsCostFewReads) {
    TgaBuilder mono(TGA_TYPE_MAPPED, 16, 200, 1);
    mono.ColorMap(0, 24, Bytes(6, 0x22));
    TgaBuilder rle(TGA_TYPE_RLE_TRUECOLOR, 4, 200, 24);
    for (int r = 0; r < 200; ++r) {
        mono.Row({BYTE(r), 0x0F});
        // Three equal pixels and a different one give the encoder both a run and a single value in
        // each row, with values that change from row to row.
        rle.Row({1, 2, BYTE(r), 1, 2, BYTE(r), 1, 2, BYTE(r), 4, 5, 6});
    }
    for (auto [name, file] : {std::pair{"1-bit", mono.Build()}, std::pair{"run-length", rle.Build()}}) {
        SCOPED_TRACE(name);
        ReleaseHandlerBlocks(&state);
        DisarmFaults();
        ASSERT_EQ(Load(file), S_OK);
        // Six leaves room for the separate parts of the file, yet is far below the 200 reads that
        // one request per row would cost.
        EXPECT_LE(CountFaultPoints(FAULT_READ), 6) << "header, colour map and the rows in one read";
    }
}

// Row padding is zero whatever the block held before: a frame never hands the
// host bytes of an earlier frame.
TEST_F(TgaLoaderTest, RowPaddingIsZeroAfterAWiderFrame) {
    struct Case {
        const char* name;
        BYTE type;
        int width, depth;
        DWORD cbStride, cbRow;
    };
    const Case cases[] = {
        {"24-bit raw", TGA_TYPE_TRUECOLOR, 5, 24, 16, 15},
        {"24-bit run-length", TGA_TYPE_RLE_TRUECOLOR, 5, 24, 16, 15},
        {"32-bit raw", TGA_TYPE_TRUECOLOR, 3, 32, 12, 9},
        {"16-bit raw", TGA_TYPE_TRUECOLOR, 3, 16, 8, 6},
        {"8-bit grey", TGA_TYPE_GREY, 5, 8, 8, 5},
        {"1-bit widened", TGA_TYPE_GREY, 10, 1, 12, 10},
        {"16-bit grey and alpha, raw", TGA_TYPE_GREY, 5, 16, 8, 5},
        {"16-bit grey and alpha, run-length", TGA_TYPE_RLE_GREY, 7, 16, 8, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 768 bytes of 0xFF are more than any of the frames below needs, so their rows land in
        // this same block. Padding that is not cleared would still read 0xFF.
        TgaBuilder wide(TGA_TYPE_TRUECOLOR, 64, 4, 24);
        wide.Data(Bytes(64 * 4 * 3, 0xFF));
        ASSERT_EQ(Load(wide.Build()), S_OK);
        TgaBuilder b(c.type, c.width, 3, BYTE(c.depth));
        // The row is given in file bytes, such as 2 for ten 1-bit pixels and 10 for five of grey
        // with alpha; the non-zero 0x5A would also show if stored bytes ran over into the padding.
        int cbUnits = tgatest::RowUnits(c.depth, c.width) * tgatest::FileUnitBytes(c.depth);
        for (int y = 0; y < 3; ++y) b.Row(Bytes(std::size_t(cbUnits), 0x5A));
        ASSERT_EQ(Load(b.Build()), S_OK);
        ASSERT_EQ(state.cbFrameData, LONG(c.cbStride * 3));
        Bytes dib = LoadedDib(state);
        // The check covers exactly the bytes between the last pixel and the row's end: byte 15 for
        // five 24-bit pixels, bytes 10 and 11 for ten widened ones.
        for (DWORD r = 0; r < 3; ++r)
            for (DWORD i = c.cbRow; i < c.cbStride; ++i)
                EXPECT_EQ(dib[r * c.cbStride + i], 0) << "row " << r << " byte " << i;
    }
}

}  // namespace
