// tga_expand_test.cpp: widening of packed 1-, 2- and 4-bit frames to 8 bits in
// the handler's frame pixel block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/faults.h"
#include "support/loaded_frame.h"
#include "tga/dib_size.h"
#include "tga/expand.h"

namespace {

using Bytes = std::vector<BYTE>;

// GlobalLock turns the movable block into an address that holds for as long as the lock does. The
// tests build their blocks this way so that ReleaseHandlerBlocks can free them.
BYTE* AllocLocked(DWORD cb) { return static_cast<BYTE*>(GlobalLock(GlobalAlloc(GMEM_MOVEABLE, cb))); }

// ASSERT macros need a void function, so a size that cannot be computed is recorded with EXPECT
// and the test carries on.
DWORD Stride(LONG w, WORD b) {
    DWORD cb = 0;
    EXPECT_TRUE(ComputeDibStride(w, b, &cb));
    return cb;
}

// A handler state holding a packed frame of random rows with a two-entry palette.
class TgaExpandTest : public ::testing::Test {
protected:
    void SetUp() override { ClearHandlerState(&state, nullptr); }
    void TearDown() override {
        // Disarming comes first, so that no armed fault outlives its test.
        DisarmFaults();
        ReleaseHandlerBlocks(&state);
    }

    // The old pointers are overwritten without being freed, so a caller making a second frame must
    // release the blocks first. The 48 format bytes are the 40-byte header and two 4-byte palette
    // entries.
    void MakeFrame(LONG w, LONG h, WORD b, DWORD cbExtraCapacity = 0) {
        state.cbFormat = state.cbFormatAlloc = 48;
        state.lpFormat = reinterpret_cast<BITMAPINFOHEADER*>(AllocLocked(48));
        std::memset(state.lpFormat, 0x5A, 48);
        BITMAPINFOHEADER& bih = *state.lpFormat;
        // Colour counts 7 and 3 are unlikely leftovers: the tests below expect a non-zero
        // biClrUsed to survive the widening and biClrImportant to become 0.
        bih = BITMAPINFOHEADER{40, w, h, 1, b, BI_RGB, Stride(w, b) * DWORD(h), 0, 0, 7, 3};
        state.cbFrameData = LONG(bih.biSizeImage);
        state.cbFrameDataAlloc = LONG(bih.biSizeImage + cbExtraCapacity);
        state.lpFrameData = AllocLocked(DWORD(state.cbFrameDataAlloc));
        for (LONG i = 0; i < state.cbFrameDataAlloc; ++i) state.lpFrameData[i] = BYTE(std::rand());
        packed.assign(state.lpFrameData, state.lpFrameData + state.cbFrameData);
    }

    // Pixel x of row r of the packed original: leftmost pixel in the high bits.
    int PackedPixel(LONG r, LONG x, WORD b) const {
        // The stride comes from the b passed in, since the header already says 8 bits once the
        // frame is widened; biWidth does not change.
        DWORD cbStride = Stride(state.lpFormat->biWidth, b);
        BYTE v = packed[r * cbStride + DWORD(x * b / 8)];
        // With 4 bits, pixel 1 lies in byte 0 and the shift is 8 - 4 - 4 = 0, the low half. With 1
        // bit, pixel 9 lies in byte 1 and the shift is 8 - 1 - 1 = 6.
        int shift = 8 - b - int(x * b % 8);
        return (v >> shift) & ((1 << b) - 1);
    }

    // The widened rows as the host receives them.
    void CheckWidened(LONG w, LONG h, WORD b) {
        DWORD cbStride8 = Stride(w, 8);
        Bytes dib = tgatest::LoadedDib(state);
        for (LONG r = 0; r < h; ++r)
            for (LONG x = 0; x < w; ++x)
                ASSERT_EQ(dib[r * cbStride8 + DWORD(x)], PackedPixel(r, x, b)) << "row " << r << " pixel " << x;
    }

    HANDLERSTATE state;
    Bytes packed;
};

TEST_F(TgaExpandTest, WidensEveryPixelAndRewritesTheFormat) {
    struct Case {
        LONG w, h;
        WORD b;
    };
    // Width 10 at 1 bit grows from a 4-byte to a 12-byte row and width 33 from 8 to 36, while
    // width 1 stays at 4 bytes. The last two cases have no pixels at all and must still succeed
    // with a rewritten header.
    const Case cases[] = {{1, 3, 1}, {10, 2, 1}, {12, 4, 1}, {16, 2, 1}, {20, 3, 1}, {33, 5, 1},
                          {10, 3, 4}, {1, 2, 4}, {7, 2, 4}, {5, 3, 2}, {0, 4, 1}, {9, 0, 1}};
    std::srand(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.w << " height " << c.h << " bits " << c.b);
        ReleaseHandlerBlocks(&state);
        MakeFrame(c.w, c.h, c.b);
        // Only a count of 0 is replaced, by the full 2, 4 or 16 colours of the packed depth.
        state.lpFormat->biClrUsed = 0;
        ASSERT_EQ(ExpandTo8Bit(&state), S_OK);
        const BITMAPINFOHEADER& bih = *state.lpFormat;
        DWORD cbImage = Stride(c.w, 8) * DWORD(c.h);
        EXPECT_EQ(bih.biBitCount, 8);
        EXPECT_EQ(bih.biClrUsed, DWORD(1) << c.b);
        EXPECT_EQ(bih.biClrImportant, 0u);
        EXPECT_EQ(bih.biSizeImage, cbImage);
        EXPECT_EQ(bih.biWidth, c.w);
        EXPECT_EQ(bih.biHeight, c.h);
        EXPECT_EQ(state.cbFrameData, LONG(cbImage));
        EXPECT_GE(state.cbFrameDataAlloc, LONG(cbImage));
        EXPECT_EQ(state.cbFormat, 48);
        CheckWidened(c.w, c.h, c.b);
    }
}

TEST_F(TgaExpandTest, KeepsTheTwoPaletteEntriesAndANonZeroColourCount) {
    MakeFrame(10, 2, 1);
    // The pointer is taken before the widening and read after it, so the checks also rely on the
    // format block staying where it is.
    RGBQUAD* pPalette = reinterpret_cast<RGBQUAD*>(state.lpFormat + 1);
    pPalette[0] = RGBQUAD{0, 0, 0, 0};
    pPalette[1] = RGBQUAD{255, 255, 255, 0};
    state.lpFormat->biClrUsed = 2;
    ASSERT_EQ(ExpandTo8Bit(&state), S_OK);
    EXPECT_EQ(state.lpFormat->biClrUsed, 2u);
    EXPECT_EQ(pPalette[1].rgbRed, 255);
    EXPECT_EQ(pPalette[0].rgbRed, 0);

    ReleaseHandlerBlocks(&state);
    MakeFrame(10, 2, 1);  // biClrUsed 7 from MakeFrame
    ASSERT_EQ(ExpandTo8Bit(&state), S_OK);
    EXPECT_EQ(state.lpFormat->biClrUsed, 7u);
}

// Width 12: the 8-bit stride is exactly 12, so the block holds 12 x h pixels
// and nothing else; the bytes gained by growing the block are all used.
TEST_F(TgaExpandTest, TwelvePixelRowsFillTheGrownBlockExactly) {
    MakeFrame(12, 3, 1);
    ASSERT_EQ(ExpandTo8Bit(&state), S_OK);
    EXPECT_EQ(state.cbFrameData, 36);
    Bytes dib = tgatest::LoadedDib(state);
    for (LONG i = 0; i < 36; ++i) EXPECT_LE(dib[i], 1) << i;
    CheckWidened(12, 3, 1);
}

TEST_F(TgaExpandTest, BlockLargeEnoughIsKeptWithItsCapacity) {
    // The packed rows need 8 bytes and the widened ones 24, so a capacity of 1008 leaves no reason
    // to grow. With the first memory request set to fail, any attempt to grow would show as an
    // error.
    MakeFrame(10, 2, 1, 1000);
    BYTE* lpBefore = state.lpFrameData;
    LONG cbAllocBefore = state.cbFrameDataAlloc;
    ArmFault(FAULT_MEMORY, 1);
    ASSERT_EQ(ExpandTo8Bit(&state), S_OK);
    EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), 0) << "no memory asked for";
    EXPECT_EQ(state.lpFrameData, lpBefore);
    EXPECT_EQ(state.cbFrameDataAlloc, cbAllocBefore);
    EXPECT_EQ(state.cbFrameData, 24);
    CheckWidened(10, 2, 1);
}

TEST_F(TgaExpandTest, BlockThatCannotGrowLeavesEverythingAsItWas) {
    // Twelve packed bytes must become 60, so growth cannot be avoided and the refused request is
    // certain to be reached.
    MakeFrame(20, 3, 1);
    Bytes formatBefore(reinterpret_cast<BYTE*>(state.lpFormat), reinterpret_cast<BYTE*>(state.lpFormat) + 48);
    LONG cbData = state.cbFrameData, cbAlloc = state.cbFrameDataAlloc;
    ArmFault(FAULT_MEMORY, 1);
    EXPECT_EQ(ExpandTo8Bit(&state), AVIERR_MEMORY);
    EXPECT_EQ(Bytes(reinterpret_cast<BYTE*>(state.lpFormat), reinterpret_cast<BYTE*>(state.lpFormat) + 48), formatBefore);
    EXPECT_EQ(state.cbFrameData, cbData);
    EXPECT_EQ(state.cbFrameDataAlloc, cbAlloc);
    ASSERT_NE(state.lpFrameData, nullptr);
    EXPECT_EQ(GlobalHandle(state.lpFrameData) != nullptr, true) << "the block stays valid and locked";
    EXPECT_EQ(Bytes(state.lpFrameData, state.lpFrameData + cbData), packed);
}

TEST_F(TgaExpandTest, EightBitFrameIsRefused) {
    MakeFrame(4, 1, 8);
    EXPECT_EQ(ExpandTo8Bit(&state), AVIERR_BADFORMAT);
    EXPECT_EQ(state.lpFormat->biBitCount, 8);
}

TEST(TgaDibSizeTest, StrideAndImageSizeWithoutWrapping) {
    struct Case {
        LONG w, h;
        WORD b;
        bool fOk;
        DWORD cbStride, cbImage;
    };
    // A 3-pixel row of 24 bits is 72 bits, rounded up to 96, or 12 bytes. The rows of 196608 bytes
    // mark the limit: 10922 of them make 2147352576, which fits a LONG, and one more makes
    // 2147549184, which does not.
    const Case cases[] = {
        {3, 5, 24, true, 12, 60},        {5, 2, 8, true, 8, 16},          {20, 1, 1, true, 4, 4},
        {1, 1, 1, true, 4, 4},           {0, 9, 24, true, 0, 0},          {7, 0, 16, true, 16, 0},
        {65535, 65535, 8, false, 0, 0},  // 65536 x 65535 bytes do not fit a LONG
        {65535, 10922, 24, true, 196608, 2147352576},
        {65535, 10923, 24, false, 0, 0}, {-1, 1, 8, false, 0, 0},         {1, -1, 8, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.b);
        DWORD cbImage = 0xDEAD;
        EXPECT_EQ(ComputeDibImageSize(c.w, c.h, c.b, &cbImage), c.fOk);
        if (c.fOk) {
            DWORD cbStride = 0;
            EXPECT_TRUE(ComputeDibStride(c.w, c.b, &cbStride));
            EXPECT_EQ(cbStride, c.cbStride);
            EXPECT_EQ(cbImage, c.cbImage);
        } else {
            EXPECT_EQ(cbImage, 0xDEADu) << "left alone on overflow";
        }
    }
}

}  // namespace
