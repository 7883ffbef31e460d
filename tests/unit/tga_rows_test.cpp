// tga_rows_test.cpp: the row decoder (raw rows and run-length packets at every
// depth, grey and alpha included; short data, packets past the row's end) and the row mirror.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "support/tga_builder.h"
#include "tga/tga_rows.h"

using tgatest::Bytes;
using tgatest::PackedBit;

namespace {

// Fills buffers before a call, so that a byte stored where none belongs shows up as a change. Test
// data next to a guard area should avoid this value, because a stray 0xEE could not be told from
// an untouched byte.
constexpr BYTE kUntouched = 0xEE;
constexpr std::size_t cbLooseSlackForTest = 48;  // guard bytes past a row, beyond any wide store

// A memory file over a copy of some bytes.
class MemoryFile {
public:
    // The multimedia I/O layer reads straight from the buffer it is given, so the bytes are moved
    // into the object and stay there as long as the handle is open. An empty vector may return a
    // null data pointer. A file of no bytes therefore passes the address of a member byte together
    // with a size of zero.
    explicit MemoryFile(Bytes bytes) : m_bytes(std::move(bytes)) {
        if (m_bytes.empty()) m_bytes.reserve(1);
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.cchBuffer = LONG(m_bytes.size());
        info.pchBuffer = m_bytes.empty() ? &m_bEmpty : m_bytes.data();
        m_hmmio = mmioOpen(nullptr, &info, MMIO_READ);
    }
    // The destructor body runs before the members are destroyed, so the handle is closed while its
    // buffer still exists.
    ~MemoryFile() { mmioClose(m_hmmio, 0); }
    // A copy would close the same handle twice, and its handle would still refer to the first
    // object's buffer.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    HMMIO get() const { return m_hmmio; }
    // Seeking by zero from the current place returns the offset without moving it, so a test may
    // call this between two rows.
    LONG Position() const { return mmioSeek(m_hmmio, 0, SEEK_CUR); }

private:
    Bytes m_bytes;
    BYTE m_bEmpty = 0;
    HMMIO m_hmmio = nullptr;
};

// Builds the header for a single row; fields not set here stay zero. The width is cut to 16 bits,
// so callers must stay at or below 65535.
TGAHEADER RowHeader(BYTE bImageType, int width, BYTE bPixelDepth) {
    TGAHEADER hdr{};
    hdr.bImageType = bImageType;
    hdr.wWidth = WORD(width);
    hdr.wHeight = 1;
    hdr.bPixelDepth = bPixelDepth;
    return hdr;
}

// A count of zero gives an empty vector, which stands for a row without pixels.
Bytes Repeat(const Bytes& unit, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// With the default start each byte equals its position counted from 1, so an expected row shows
// which file bytes were kept. Values wrap at 256: Sequence(256) ends with 0.
Bytes Sequence(int count, int start = 1) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.push_back(BYTE(start + i));
    return out;
}

// Joins packet headers and their data into one file image. A braced part such as {0x99} becomes a
// one-byte vector of its own.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One row to decode. The file often carries a byte such as 0x99 after the row's data; it must be
// neither stored nor consumed, which the expected bytes and cbConsumed check together.
struct RowCase {
    // Not owned: the text must outlive the call that uses the case.
    const char* name;
    BYTE bImageType;
    int width;
    BYTE bPixelDepth;
    Bytes file;      // bytes in the file, the row's data and possibly more
    Bytes expected;  // the DIB row's pixel bytes
    LONG cbConsumed; // where the file must stand afterwards
};

// Decodes one row into a buffer marked kUntouched, and checks the pixel bytes,
// the bytes beyond them, and the file position.
void CheckRow(const RowCase& c) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.file);
    // Sixteen guard bytes follow the expected pixels. A row of width 0 consists of guard bytes
    // alone.
    Bytes row(c.expected.size() + 16, kUntouched);
    TGAHEADER hdr = RowHeader(c.bImageType, c.width, c.bPixelDepth);
    // A failed ASSERT returns from this helper only, so the caller's loop still goes on to the
    // remaining cases.
    ASSERT_EQ(ReadTgaRow(hdr, row.data(), file.get()), S_OK);
    EXPECT_EQ(Bytes(row.begin(), row.begin() + LONG(c.expected.size())), c.expected);
    EXPECT_EQ(Bytes(row.begin() + LONG(c.expected.size()), row.end()), Bytes(16, kUntouched))
        << "bytes stored beyond the row's last unit";
    EXPECT_EQ(file.Position(), c.cbConsumed);
}

// The size of a unit depends on depth and image type. Depth 1 packs eight pixels to a byte, so
// width 20 takes (20 + 7) / 8 = 3 bytes. Depth 32 reads 4 bytes and stores 3, so 200 pixels
// consume 800 bytes and fill 600. Sixteen bits in a grey file are a grey byte and an alpha byte,
// of which the first is stored; in the other types they stay a whole word.
TEST(TgaRowRawTest, EveryDepthStoresTheRowInDibLayout) {
    const RowCase cases[] = {
        {"depth 1, width 20: 3 packed bytes", TGA_TYPE_MAPPED, 20, 1, {0xAA, 0xBB, 0xCC, 0x99}, {0xAA, 0xBB, 0xCC}, 3},
        {"depth 1, width 1", TGA_TYPE_GREY, 1, 1, {0x80, 0x99}, {0x80}, 1},
        {"depth 8", TGA_TYPE_MAPPED, 3, 8, {1, 2, 3, 4}, {1, 2, 3}, 3},
        {"depth 15: words unchanged", TGA_TYPE_TRUECOLOR, 2, 15, {0x34, 0x12, 0x78, 0x56}, {0x34, 0x12, 0x78, 0x56}, 4},
        {"depth 16 keeps bit 15", TGA_TYPE_TRUECOLOR, 2, 16, {0x34, 0x92, 0xFF, 0xFF}, {0x34, 0x92, 0xFF, 0xFF}, 4},
        {"depth 24", TGA_TYPE_TRUECOLOR, 2, 24, Sequence(7), Sequence(6), 6},
        {"depth 32 drops alpha", TGA_TYPE_TRUECOLOR, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 5, 6, 7}, 8},
        {"depth 32, 200 pixels", TGA_TYPE_TRUECOLOR, 200, 32, Repeat({9, 8, 7, 6}, 200), Repeat({9, 8, 7}, 200), 800},
        {"width 0 reads nothing", TGA_TYPE_TRUECOLOR, 0, 24, {1, 2, 3}, {}, 0},
        {"grey and alpha keeps the grey bytes", TGA_TYPE_GREY, 3, 16, {1, 0xA1, 2, 0xA2, 3, 0xA3, 0x99}, {1, 2, 3}, 6},
        {"grey and alpha, 300 pixels", TGA_TYPE_GREY, 300, 16, Repeat({0x42, 0xFF}, 300), Bytes(300, 0x42), 600},
        {"16 bits in a mapped file stay a word", TGA_TYPE_MAPPED, 1, 16, {0x34, 0x92}, {0x34, 0x92}, 2},
    };
    for (const RowCase& c : cases) CheckRow(c);
}

// The top bit of a packet header marks a run, and the low seven bits hold the count less one: 0x83
// is a run of 4, 0x03 a raw packet of 4. A run is followed by one value, a raw packet by one value
// per unit. In the width 10 case the packets take 2, 5 and 2 bytes, so the file must stand at 9,
// with the next header 0x80 unread. At depth 1 the count is in packed bytes, not pixels, so 0x82
// covers all 20 pixels.
TEST(TgaRowRunLengthTest, PacketHeadersAndValues) {
    const RowCase cases[] = {
        {"0x00: raw packet of one", TGA_TYPE_RLE_MAPPED, 1, 8, {0x00, 0x41, 0x99}, {0x41}, 2},
        {"0x7F: raw packet of 128", TGA_TYPE_RLE_MAPPED, 128, 8, Concat({{0x7F}, Sequence(128), {0x99}}),
         Sequence(128), 129},
        {"0x80: run of one", TGA_TYPE_RLE_MAPPED, 1, 8, {0x80, 0x41, 0x99}, {0x41}, 2},
        {"0xFF: run of 128", TGA_TYPE_RLE_MAPPED, 128, 8, {0xFF, 0x41, 0x99}, Bytes(128, 0x41), 2},
        {"two runs of 128 make a row of 256", TGA_TYPE_RLE_GREY, 256, 8, {0xFF, 1, 0xFF, 2},
         Concat({Bytes(128, 1), Bytes(128, 2)}), 4},
        {"run 83 at depth 24", TGA_TYPE_RLE_TRUECOLOR, 4, 24, {0x83, 0x10, 0x20, 0x30}, Repeat({0x10, 0x20, 0x30}, 4), 4},
        {"run 81 at depth 16", TGA_TYPE_RLE_TRUECOLOR, 2, 16, {0x81, 0x34, 0x12}, {0x34, 0x12, 0x34, 0x12}, 3},
        {"run at depth 15", TGA_TYPE_RLE_TRUECOLOR, 3, 15, {0x82, 0xFF, 0x7F}, Repeat({0xFF, 0x7F}, 3), 3},
        {"raw packet 02 at depth 8", TGA_TYPE_RLE_MAPPED, 3, 8, {0x02, 7, 8, 9, 0x99}, {7, 8, 9}, 4},
        {"raw packet at depth 16", TGA_TYPE_RLE_TRUECOLOR, 2, 16, {0x01, 1, 2, 3, 4}, {1, 2, 3, 4}, 5},
        {"raw packet at depth 24", TGA_TYPE_RLE_TRUECOLOR, 2, 24, Concat({{0x01}, Sequence(6)}), Sequence(6), 7},
        {"run at depth 32 drops alpha", TGA_TYPE_RLE_TRUECOLOR, 2, 32, {0x81, 1, 2, 3, 4}, {1, 2, 3, 1, 2, 3}, 5},
        {"raw packet at depth 32 drops alpha", TGA_TYPE_RLE_TRUECOLOR, 2, 32, Concat({{0x01}, Sequence(8)}),
         {1, 2, 3, 5, 6, 7}, 9},
        {"depth 1, width 20: run 82 fills 3 bytes", TGA_TYPE_RLE_MAPPED, 20, 1, {0x82, 0xAA}, {0xAA, 0xAA, 0xAA}, 2},
        {"depth 1: raw packet of packed bytes", TGA_TYPE_RLE_GREY, 16, 1, {0x01, 0xF0, 0x0F}, {0xF0, 0x0F}, 3},
        {"width 10 as packets of 4, 4, 2 ends exactly", TGA_TYPE_RLE_MAPPED, 10, 8,
         {0x83, 1, 0x03, 2, 3, 4, 5, 0x81, 6, 0x80, 0x99}, {1, 1, 1, 1, 2, 3, 4, 5, 6, 6}, 9},
        {"grey and alpha: a run stores the grey byte", TGA_TYPE_RLE_GREY, 5, 16, {0x84, 0x40, 0xC0}, Bytes(5, 0x40), 3},
        {"grey and alpha: a raw packet stores the grey bytes", TGA_TYPE_RLE_GREY, 3, 16,
         {0x02, 7, 0x17, 8, 0x18, 9, 0x19, 0x99}, {7, 8, 9}, 7},
        {"grey and alpha: mixed packets", TGA_TYPE_RLE_GREY, 5, 16, {0x81, 1, 0, 0x02, 2, 0, 3, 0, 4, 0},
         {1, 1, 2, 3, 4}, 10},
        {"mixed packets at depth 24", TGA_TYPE_RLE_TRUECOLOR, 4, 24,
         Concat({{0x00}, {1, 2, 3}, {0x81}, {4, 5, 6}, {0x00}, {7, 8, 9}}),
         {1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9}, 12},
    };
    for (const RowCase& c : cases) CheckRow(c);
}

// Runs of every length at every multi-byte depth, after a one-unit raw packet
// so that they start inside the row: each unit gets all of the value's bytes in
// order, and nothing is stored past the run's last unit.
TEST(TgaRowRunLengthTest, RunsOfEveryLengthRepeatTheWholeValue) {
    struct Depth {
        BYTE bPixelDepth;
        // The first is the unit as the file holds it, the second as the row stores it. They differ
        // at depth 32, where the fourth byte is dropped.
        Bytes value, dibValue;
    };
    const Depth depths[] = {{16, {0x34, 0x92}, {0x34, 0x92}},
                            {24, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}},
                            {32, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33}}};
    for (const Depth& d : depths) {
        // One leading unit in both sizes: at depth 32 it takes 4 bytes in the file and 3 in the
        // row. It moves the run's start off the beginning of the buffer.
        Bytes lead(d.value.size(), 0xEE), dibLead(d.dibValue.size(), 0xEE);
        // 1 to 128 is the whole range that seven bits of count less one can express.
        for (int count = 1; count <= 128; ++count) {
            std::string name = "depth " + std::to_string(d.bPixelDepth) + ", run of " + std::to_string(count);
            // For a run of 5 at depth 24 this gives 0x00, three lead bytes, 0x84 and the three
            // value bytes: 8 bytes in the file for 6 units, or 18 bytes, in the row.
            Bytes file = Concat({{0x00}, lead, {BYTE(TGA_PACKET_RUN | (count - 1))}, d.value});
            // The width is the lead unit plus the run, so the row ends exactly with the run and
            // the whole file must be consumed.
            CheckRow({name.c_str(), TGA_TYPE_RLE_TRUECOLOR, 1 + count, d.bPixelDepth, file,
                      Concat({dibLead, Repeat(d.dibValue, count)}), LONG(file.size())});
        }
    }
}

// The last packet may cover more units than the row has left: its data are
// consumed with it, the surplus is dropped at the row's end.
TEST(TgaRowRunLengthTest, PacketPastTheRowEndIsConsumedAndDropped) {
    // The position counts the full packet, the expected bytes just the part that fits. A raw
    // packet of 5 over 3 pixels at depth 24 consumes 1 + 5 * 3 = 16 bytes and stores 9. Sequence
    // data make the kept bytes visible: with grey and alpha the row is 1, 3, 5, the first byte of
    // each pair. A row of width 0 has no room at all, yet one packet is still read, so its
    // position is not 0.
    const RowCase cases[] = {
        {"width 10, run of 5 from pixel 8", TGA_TYPE_RLE_MAPPED, 10, 8, Concat({{0x07}, Sequence(8), {0x84, 0x55, 0x99}}),
         Concat({Sequence(8), {0x55, 0x55}}), 11},
        {"run of 128 over a row of 1", TGA_TYPE_RLE_TRUECOLOR, 1, 24, {0xFF, 1, 2, 3, 0x99}, {1, 2, 3}, 4},
        {"raw packet of 5 over a row of 3 at depth 24", TGA_TYPE_RLE_TRUECOLOR, 3, 24,
         Concat({{0x04}, Sequence(15), {0x99}}), Sequence(9), 16},
        {"raw packet of 128 over a row of 2 at depth 32", TGA_TYPE_RLE_TRUECOLOR, 2, 32,
         Concat({{0x7F}, Repeat({1, 2, 3, 4}, 128), {0x99}}), {1, 2, 3, 1, 2, 3}, 513},
        {"raw packet of 128 over a row of 3 at depth 8", TGA_TYPE_RLE_GREY, 3, 8, Concat({{0x7F}, Sequence(128)}),
         {1, 2, 3}, 129},
        {"grey and alpha: raw packet of 128 over a row of 3", TGA_TYPE_RLE_GREY, 3, 16,
         Concat({{0x7F}, Sequence(256), {0x99}}), {1, 3, 5}, 257},
        {"grey and alpha: run of 128 over a row of 2", TGA_TYPE_RLE_GREY, 2, 16, {0xFF, 0x61, 0x62, 0x99},
         {0x61, 0x61}, 3},
        {"depth 1, width 9: run of 4 bytes over 2 units", TGA_TYPE_RLE_MAPPED, 9, 1, {0x83, 0xC3, 0x99}, {0xC3, 0xC3}, 2},
        {"a row of no units still consumes one packet", TGA_TYPE_RLE_TRUECOLOR, 0, 16, {0x80, 1, 2, 0x99}, {}, 3},
        {"a row of no units consumes a whole raw packet", TGA_TYPE_RLE_TRUECOLOR, 0, 24,
         Concat({{0x01}, Sequence(6), {0x99}}), {}, 7},
    };
    for (const RowCase& c : cases) CheckRow(c);
}

TEST(TgaRowRunLengthTest, NextRowStartsWithTheNextPacketHeader) {
    // Two rows of width 3: the first row's run of 5 does not spill into the second.
    MemoryFile file({0x84, 0x11, 0x80, 0x22, 0x01, 0x33, 0x44});
    // The same header serves both calls, so the file position is what tells the second call where
    // its row begins. Row one takes 0x84 0x11 and drops two of the five pixels; row two then reads
    // a run of one and a raw packet of two.
    TGAHEADER hdr = RowHeader(TGA_TYPE_RLE_GREY, 3, 8);
    Bytes row1(3), row2(3);
    ASSERT_EQ(ReadTgaRow(hdr, row1.data(), file.get()), S_OK);
    ASSERT_EQ(ReadTgaRow(hdr, row2.data(), file.get()), S_OK);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(row1, (Bytes{0x11, 0x11, 0x11}));
    EXPECT_EQ(row2, (Bytes{0x22, 0x33, 0x44}));
}

// Random packets over wide rows, whole and cut at every few bytes: the decoder
// over bytes in memory (wide copies inside the row and the data) stores the
// same rows, nothing past a row, and stops at the same place and with the same
// result as the decoder over an open file.
TEST(TgaRowRunLengthTest, MemoryDecoderAgreesWithTheFileDecoder) {
    // 301 is not a multiple of 8, so at depth 1 the row takes 38 bytes and the last one is only
    // partly used.
    constexpr int kWidth = 301, kRows = 6;
    // A fixed seed repeats the same packets on each run, so a failing depth and cut can be
    // reproduced.
    std::mt19937 random(7);
    for (BYTE depth : {BYTE(1), BYTE(8), BYTE(16), BYTE(24), BYTE(32)}) {
        // Depth 16 goes with the truecolor type here, so its units are stored as whole words and
        // cbDibUnit equals cbUnit. Only depth 32 stores less than it reads.
        TGAHEADER hdr = RowHeader(depth == 8 ? TGA_TYPE_RLE_GREY : TGA_TYPE_RLE_TRUECOLOR, kWidth, depth);
        int cbUnit = depth == 1 ? 1 : depth / 8, cUnits = depth == 1 ? (kWidth + 7) / 8 : kWidth;
        int cbDibUnit = depth == 32 ? 3 : cbUnit;
        Bytes data;
        for (int r = 0; r < kRows; ++r)
            for (int covered = 0; covered < cUnits;) {
                // About one packet in four may be up to 128 units long and the rest at most 8,
                // which mixes long copies with many short ones.
                int count = 1 + int(random() % (random() % 4 == 0 ? 128 : 8));
                bool run = random() % 2 == 0;
                data.push_back(BYTE((run ? TGA_PACKET_RUN : 0) | (count - 1)));
                // A run carries a single value however long it is; a raw packet carries count
                // values.
                for (int k = 0; k < (run ? 1 : count) * cbUnit; ++k) data.push_back(BYTE(random()));
                // The last packet may overshoot the row. The next row still starts with a new
                // header, which is how the decoders treat surplus units.
                covered += count;
            }
        std::size_t cbRow = std::size_t(cUnits * cbDibUnit);
        // The first pass uses the complete data. Each later one drops 97 more bytes, so the end
        // falls at varying points of headers and values, and the loop stops before an empty file.
        for (std::size_t cbCut = data.size(); cbCut > 0; cbCut = cbCut > 97 ? cbCut - 97 : 0) {
            SCOPED_TRACE(testing::Message() << "depth " << int(depth) << ", " << cbCut << " bytes");
            Bytes cut(data.begin(), data.begin() + long(cbCut));
            MemoryFile file(cut);
            // The memory decoder advances this pointer through its address, so it carries the
            // position from row to row as the open file does on its side.
            const BYTE* pSrc = cut.data();
            for (int r = 0; r < kRows; ++r) {
                Bytes fromFile(cbRow + cbLooseSlackForTest, kUntouched), fromMemory(fromFile);
                HRESULT hrFile = ReadTgaRow(hdr, fromFile.data(), file.get());
                HRESULT hrMemory = DecodeTgaRow(hdr, fromMemory.data(), &pSrc, cut.data() + cut.size());
                ASSERT_EQ(hrMemory, hrFile) << "row " << r;
                // A row left unfinished may hold more of its packets' bytes.
                if (hrFile == S_OK) {
                    EXPECT_EQ(fromMemory, fromFile) << "row " << r;
                }
                EXPECT_EQ(Bytes(fromMemory.begin() + long(cbRow), fromMemory.end()), Bytes(cbLooseSlackForTest, kUntouched))
                    << "row " << r << ": bytes stored past the row";
                // Checked after a failure too: both decoders must stop at the same byte when the
                // data run out.
                EXPECT_EQ(pSrc - cut.data(), file.Position()) << "row " << r;
                // After an unfinished row there is no packet boundary from which another row could
                // start.
                if (hrFile != S_OK) break;
            }
        }
    }
}

// Having enough data for the visible pixels is not sufficient. In the surplus case header 0x04
// announces 5 bytes, the row of 2 is already covered by the 3 present, and the result is still a
// read error. The run 0x81 over a row of 4 covers 2 units and then finds no further header. Only
// the result code is checked, since the row's contents after an error are left open.
TEST(TgaRowTest, DataEndingEarlyIsAReadError) {
    struct Case {
        const char* name;
        BYTE bImageType;
        int width;
        BYTE bPixelDepth;
        Bytes file;
    };
    const Case cases[] = {
        {"empty file, raw row", TGA_TYPE_TRUECOLOR, 1, 24, {}},
        {"raw row cut short", TGA_TYPE_TRUECOLOR, 2, 24, Sequence(5)},
        {"raw 32-bit row cut inside the last pixel", TGA_TYPE_TRUECOLOR, 2, 32, Sequence(7)},
        {"raw 1-bit row cut", TGA_TYPE_MAPPED, 9, 1, {0xFF}},
        {"empty file, run-length row", TGA_TYPE_RLE_GREY, 1, 8, {}},
        {"packet header without its value", TGA_TYPE_RLE_GREY, 1, 8, {0x80}},
        {"run value cut", TGA_TYPE_RLE_TRUECOLOR, 1, 24, {0x80, 1, 2}},
        {"raw packet cut", TGA_TYPE_RLE_TRUECOLOR, 2, 16, {0x01, 1, 2, 3}},
        {"raw grey-and-alpha row cut inside the last pixel", TGA_TYPE_GREY, 2, 16, {1, 2, 3}},
        {"grey-and-alpha run value cut", TGA_TYPE_RLE_GREY, 2, 16, {0x81, 1}},
        {"grey-and-alpha raw packet cut", TGA_TYPE_RLE_GREY, 2, 16, {0x01, 1, 2, 3}},
        {"raw packet past the row's end cut in its surplus", TGA_TYPE_RLE_GREY, 2, 8, {0x04, 1, 2, 3}},
        {"row ends before its units are covered", TGA_TYPE_RLE_GREY, 4, 8, {0x81, 1}},
        {"row of no units without its packet", TGA_TYPE_RLE_GREY, 0, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file(c.file);
        Bytes row(64, kUntouched);
        EXPECT_EQ(ReadTgaRow(RowHeader(c.bImageType, c.width, c.bPixelDepth), row.data(), file.get()), AVIERR_FILEREAD);
    }
}

// Each read of the row in turn comes back one byte short.
TEST(TgaRowTest, ShortReadFromTheFileIsAReadError) {
    struct Case {
        BYTE bImageType;
        BYTE bPixelDepth;
        Bytes file;
        // The number of separate reads the row takes. A raw row is one read; in a run-length row
        // each packet takes one for its header and one for its data, so two runs make 4.
        LONG cReads;
    };
    const Case cases[] = {
        {TGA_TYPE_TRUECOLOR, 24, Sequence(6), 1},
        {TGA_TYPE_RLE_TRUECOLOR, 24, Concat({{0x01}, Sequence(6)}), 2},
        {TGA_TYPE_RLE_TRUECOLOR, 24, {0x80, 1, 2, 3, 0x80, 4, 5, 6}, 4},
        {TGA_TYPE_TRUECOLOR, 32, Sequence(8), 1},
        {TGA_TYPE_GREY, 16, Sequence(4), 1},
        {TGA_TYPE_RLE_GREY, 16, {0x80, 1, 2, 0x80, 3, 4}, 4},
    };
    for (const Case& c : cases) {
        // The extra pass arms a fault that the row never reaches and expects success. Together
        // with the failing passes before it, this pins cReads as the exact number of reads.
        for (LONG nth = 1; nth <= c.cReads + 1; ++nth) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.bImageType) << " depth " << int(c.bPixelDepth)
                                            << " read " << nth);
            MemoryFile file(c.file);
            // Two pixels of 3 stored bytes are the largest row in the table.
            Bytes row(6);
            // Armed once the file is open and disarmed before the check, so the fault is meant for
            // the decoding call alone.
            ArmFault(FAULT_READ, nth, 1);
            HRESULT hr = ReadTgaRow(RowHeader(c.bImageType, 2, c.bPixelDepth), row.data(), file.get());
            DisarmFaults();
            EXPECT_EQ(hr, nth <= c.cReads ? AVIERR_FILEREAD : S_OK);
        }
    }
}

// The type must be refused before any read or store, so both the position and the buffer are
// checked. The values lie outside the plain types 1 to 3 and the run-length types 9 to 11.
TEST(TgaRowTest, UnknownImageTypeReadsNothing) {
    for (BYTE type : {BYTE(0), BYTE(4), BYTE(8), BYTE(12), BYTE(32)}) {
        SCOPED_TRACE(int(type));
        MemoryFile file({0x80, 1, 2, 3});
        Bytes row(8, kUntouched);
        EXPECT_EQ(ReadTgaRow(RowHeader(type, 1, 24), row.data(), file.get()), AVIERR_BADFORMAT);
        EXPECT_EQ(file.Position(), 0);
        EXPECT_EQ(row, Bytes(8, kUntouched));
    }
}

// ---- mirroring -------------------------------------------------------------------

struct MirrorCase {
    BYTE bPixelDepth;
    int width;
    Bytes row;
    Bytes expected;
    // Matters at depth 16, where a grey type changes the unit that MirrorRow swaps. Cases that
    // leave it out are truecolor.
    BYTE bImageType = TGA_TYPE_TRUECOLOR;
};

// MirrorRow works on decoded rows, so its unit is the stored one: 3 bytes at depth 32 and 1 byte
// for 16-bit grey. Pixels change places but the bytes inside each keep their order, so 1 2 3 4 at
// depth 15 becomes 3 4 1 2.
TEST(TgaMirrorRowTest, ReversesUnitsAtEveryDepth) {
    const MirrorCase cases[] = {
        {8, 5, {'a', 'b', 'c', 'd', 'e'}, {'e', 'd', 'c', 'b', 'a'}},
        {8, 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {8, 1, {7}, {7}},
        {8, 0, {}, {}},
        {15, 2, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {16, 3, {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}, {0x30, 0x31, 0x20, 0x21, 0x10, 0x11}},
        {16, 1, {0x10, 0x11}, {0x10, 0x11}},
        {24, 2, {0xB1, 0x61, 0xA1, 0xB2, 0x62, 0xA2}, {0xB2, 0x62, 0xA2, 0xB1, 0x61, 0xA1}},
        {24, 3, Sequence(9), {7, 8, 9, 4, 5, 6, 1, 2, 3}},
        {32, 2, Sequence(6), {4, 5, 6, 1, 2, 3}},  // rows of 32-bit files hold 3 bytes per pixel
        {32, 3, Sequence(9), {7, 8, 9, 4, 5, 6, 1, 2, 3}},
        {16, 5, Sequence(5), {5, 4, 3, 2, 1}, TGA_TYPE_GREY},  // grey-and-alpha rows hold 1 byte per pixel
        {16, 4, Sequence(4), {4, 3, 2, 1}, TGA_TYPE_RLE_GREY},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << int(c.bPixelDepth) << " width " << c.width << " type "
                                        << int(c.bImageType));
        Bytes row = c.row;
        // Four guard bytes follow the row and the expected row alike, so the single comparison
        // below also catches a swap that reaches past the width.
        row.resize(row.size() + 4, kUntouched);
        EXPECT_EQ(MirrorRow(RowHeader(c.bImageType, c.width, c.bPixelDepth), row.data()), S_OK);
        Bytes expected = c.expected;
        expected.resize(expected.size() + 4, kUntouched);
        EXPECT_EQ(row, expected);
    }
}

// Rows as files store them: units of the file's size, alpha bytes included.
TEST(TgaMirrorRowTest, ReversesFileRowsInTheirOwnUnits) {
    // MirrorFileRow swaps the units as read from the file, so the same header can mean another
    // size than for MirrorRow: 32-bit pixels move as 4 bytes and grey with alpha as 2. Three such
    // grey pixels 1 2, 3 4, 5 6 become 5 6, 3 4, 1 2.
    const MirrorCase cases[] = {
        {8, 5, {'a', 'b', 'c', 'd', 'e'}, {'e', 'd', 'c', 'b', 'a'}},
        {16, 3, Sequence(6), {5, 6, 3, 4, 1, 2}},
        {16, 3, Sequence(6), {5, 6, 3, 4, 1, 2}, TGA_TYPE_GREY},  // grey and alpha stay together
        {24, 2, Sequence(6), {4, 5, 6, 1, 2, 3}},
        {32, 3, Sequence(12), {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
        {32, 1, Sequence(4), {1, 2, 3, 4}},
        {32, 0, {}, {}},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << int(c.bPixelDepth) << " width " << c.width << " type "
                                        << int(c.bImageType));
        Bytes row = c.row;
        row.resize(row.size() + 4, kUntouched);
        MirrorFileRow(RowHeader(c.bImageType, c.width, c.bPixelDepth), row.data());
        Bytes expected = c.expected;
        expected.resize(expected.size() + 4, kUntouched);
        EXPECT_EQ(row, expected);
    }
}

// The leftmost pixel is the top bit of the first byte. At width 8, 0xB0 is 10110000 and becomes
// 00001101, or 0x0D. At width 3, 0xC0 holds the pixels 110, which become 011 and sit at the top
// again as 0x60. Reversing whole bytes is therefore right only when the width is a multiple of 8.
TEST(TgaMirrorRowTest, ReversesPackedOneBitRows) {
    const MirrorCase cases[] = {
        {1, 8, {0xB0}, {0x0D}},
        {1, 1, {0x80}, {0x80}},
        {1, 1, {0x7F}, {0x00}},  // bits beyond the width are not pixels
        {1, 3, {0xA0}, {0xA0}},
        {1, 3, {0xC0}, {0x60}},
        {1, 10, {0xC0, 0x40}, {0x80, 0xC0}},  // pixels 1100000001 become 1000000011
        {1, 12, {0xF0, 0x10}, {0x80, 0xF0}},
        {1, 16, {0x12, 0x34}, {0x2C, 0x48}},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        Bytes row = c.row;
        MirrorRow(RowHeader(TGA_TYPE_MAPPED, c.width, 1), row.data());
        EXPECT_EQ(row, c.expected);
    }
}

// Every width from 1 to 40, bits beyond the width set: each pixel x lands at
// width - 1 - x, and the unused low bits of the last byte end up clear.
TEST(TgaMirrorRowTest, OneBitReversalAgreesWithPixelByPixelReference) {
    std::srand(7);
    for (int width = 1; width <= 40; ++width) {
        SCOPED_TRACE(width);
        int cb = (width + 7) / 8;
        // Two bytes beyond the packed row stay marked, to catch a store past its last byte.
        Bytes row(std::size_t(cb) + 2, kUntouched);
        for (int i = 0; i < cb; ++i) row[std::size_t(i)] = BYTE(std::rand());
        // Width 10 has two pixels in its second byte, so 0xFF >> 2 = 0x3F sets the six bits below
        // them. At a multiple of 8 the shift is 8 and nothing is set.
        row[std::size_t(cb - 1)] |= BYTE(0xFF >> (width - (cb - 1) * 8));  // padding bits set
        Bytes original = row;
        MirrorRow(RowHeader(TGA_TYPE_MAPPED, width, 1), row.data());
        for (int x = 0; x < width; ++x) ASSERT_EQ(PackedBit(row, x), PackedBit(original, width - 1 - x)) << "pixel " << x;
        // Runs zero times when the width is a multiple of 8, as there are no padding bits then.
        for (int x = width; x < cb * 8; ++x) EXPECT_EQ(PackedBit(row, x), 0) << "padding bit " << x;
        EXPECT_EQ(row[std::size_t(cb)], kUntouched);
        EXPECT_EQ(row[std::size_t(cb) + 1], kUntouched);
        Bytes twice = row;
        MirrorRow(RowHeader(TGA_TYPE_MAPPED, width, 1), twice.data());
        // Mirroring twice restores the pixels but not the padding, which the first pass cleared,
        // so the comparison goes pixel by pixel rather than over whole bytes.
        for (int x = 0; x < width; ++x) ASSERT_EQ(PackedBit(twice, x), PackedBit(original, x));
    }
}

}  // namespace
