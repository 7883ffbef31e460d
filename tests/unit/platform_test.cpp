// platform_test.cpp: disk and memory files, short transfers, the existence
// probe, the error mode, global memory blocks, strings, and the fault seams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace {

using TempDir = testsupport::TempFolder;
using testsupport::WriteFileBytes;

// Checks the platform layer's files, existence probe, memory blocks, copies and strings against
// real files and real memory. The tests share the Platform fixture, whose folder holds their
// files; many fill a file or block from Pattern, pass it through the calls under test and compare
// bytes, return values and positions. Faults armed with ArmFault live outside the file handles, so
// a test arms one just before the calls it should hit. Pattern steps by the odd number 7, so the
// 256 bytes from a multiple of 256 all differ, and it shifts at each such boundary, which makes a
// misplaced or repeated chunk show.
std::vector<BYTE> Pattern(std::size_t n) {
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = BYTE(i * 7 + 3 + (i >> 8) * 31 + (i >> 16));  // no short period
    return v;
}

class Platform : public ::testing::Test {
protected:
    // An armed fault waits until its count is reached, and a failed ASSERT leaves a test early.
    // Without this the leftover could strike a later test in the same process.
    void TearDown() override { DisarmFaults(); }
    TempDir dir;
};

TEST_F(Platform, DiskFileReadsSeeksAndReportsEnd) {
    std::string path = dir.File("a.bin");
    std::vector<BYTE> bytes = Pattern(300000);  // well beyond 64 KB
    WriteFileBytes(path, bytes);
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> got(bytes.size());
    EXPECT_EQ(mmioRead(h, got.data(), LONG(got.size())), LONG(got.size()));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(mmioRead(h, got.data(), 10), 0);  // at the end: nothing moves
    EXPECT_EQ(mmioSeek(h, 100, SEEK_SET), 100);
    EXPECT_EQ(mmioSeek(h, 5, SEEK_CUR), 105);
    // SEEK_END takes a signed offset from the file size: 300000 - 10 = 299990, which leaves 10
    // bytes for the 20-byte request that follows.
    EXPECT_EQ(mmioSeek(h, -10, SEEK_END), 299990);
    EXPECT_EQ(mmioRead(h, got.data(), 20), 10);  // a short read reports what moved
    EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
    mmioClose(h, 0);
}

// Large reads take one request from the system's cache and requests of 128 KiB
// from the disk: both give every byte, from wherever the file stands, and a
// read past the end gives what there was.
TEST_F(Platform, LargeReadsCachedOrNotGiveEveryByte) {
    std::string path = dir.File("large.bin");
    // The size is no multiple of 128 KiB: after the 7-byte read 999996 bytes remain, which is
    // seven requests of 131072 and a last one of 82492.
    std::vector<BYTE> bytes = Pattern(1000003);
    WriteFileBytes(path, bytes);
    for (bool fCached : {true, false}) {
        SCOPED_TRACE(fCached ? "cached" : "dropped from the cache");
        if (!fCached) {
            // fsync comes first because POSIX_FADV_DONTNEED leaves dirty pages in the cache, and
            // the freshly written file could then still be served from memory.
            int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            ::fsync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
        ASSERT_NE(h, nullptr);
        // The 100 spare bytes make the second read ask for 1000096 bytes where 999996 are left, so
        // it runs past the end.
        std::vector<BYTE> got(bytes.size() + 100, 0);
        EXPECT_EQ(mmioRead(h, got.data(), 7), 7);
        EXPECT_EQ(mmioRead(h, got.data() + 7, LONG(got.size()) - 7), LONG(bytes.size()) - 7);
        got.resize(bytes.size());
        EXPECT_EQ(got, bytes);
        mmioClose(h, 0);
    }
}

TEST_F(Platform, CreateTruncatesAndWrites) {
    std::string path = dir.File("w.bin");
    WriteFileBytes(path, Pattern(1000));
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> bytes = Pattern(70000);
    EXPECT_EQ(mmioWrite(h, bytes.data(), LONG(bytes.size())), LONG(bytes.size()));
    EXPECT_EQ(mmioFlush(h, 0), 0);
    mmioClose(h, 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 70000);
}

// Gathered writes: pieces of every size (empty ones too), more of them than
// one system call takes, land in order; a cut request writes only its start.
TEST_F(Platform, GatheredWritesLandInOrder) {
    std::vector<BYTE> bytes = Pattern(3000 * 7);
    std::vector<MMIOSEGMENT> pieces;
    // An empty piece leaves off where it is, but i moves on, so the loop still ends. Thirteen
    // pieces carry 0 + 1 + ... + 12 = 78 bytes; 21000 bytes take 269 such rounds and 7 more
    // pieces, 3504 in all.
    for (std::size_t off = 0, i = 0; off < bytes.size(); ++i) {
        std::size_t cb = std::min<std::size_t>(i % 13, bytes.size() - off);  // 0 to 12 bytes
        pieces.push_back(MMIOSEGMENT{bytes.data() + off, LONG(cb)});
        off += cb;
    }
    // Linux takes at most 1024 pieces in one writev call, so more than 2048 need at least three
    // calls, each carrying on where the last one stopped.
    ASSERT_GT(pieces.size(), 2048u);
    std::string path = dir.File("g.bin");
    for (LONG lShortBy : {0L, 1L, 5000L}) {
        HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(mmioWrite(h, bytes.data(), 10), 10);
        // Armed after the plain write, because transfers count from the arming and the gathered
        // write has to be the first one.
        if (lShortBy != 0) ArmFault(FAULT_WRITE, 1, lShortBy);
        LONG cbWant = LONG(bytes.size()) - lShortBy;
        EXPECT_EQ(mmioWritev(h, pieces.data(), LONG(pieces.size())), cbWant);
        mmioClose(h, 0);
        std::vector<BYTE> want(bytes.begin(), bytes.begin() + 10);
        want.insert(want.end(), bytes.begin(), bytes.begin() + cbWant);
        EXPECT_EQ(testsupport::ReadFileBytes(path), want) << "short by " << lShortBy;
    }
}

TEST_F(Platform, GatheredWritesRefuseBadPiecesAndMemoryFiles) {
    std::string path = dir.File("r.bin");
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(h, nullptr);
    BYTE ab[4] = {1, 2, 3, 4};
    // The first piece is good and the second is not. The whole list has to be checked before
    // writing starts, or 4 bytes would already be in the file.
    MMIOSEGMENT bad[] = {{ab, 4}, {ab, -1}};
    EXPECT_EQ(mmioWritev(h, bad, 2), -1);
    EXPECT_EQ(mmioWritev(h, bad, -1), -1);
    EXPECT_EQ(mmioWritev(h, nullptr, 1), -1);
    EXPECT_EQ(mmioWritev(h, nullptr, 0), 0);
    // With no third argument the fault fails the transfer outright instead of shortening it. The
    // one piece passed next is valid, so the -1 comes from the fault.
    ArmFault(FAULT_WRITE, 1);
    EXPECT_EQ(mmioWritev(h, bad, 1), -1);
    EXPECT_EQ(mmioWritev(nullptr, bad, 1), -1);
    mmioClose(h, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(path).empty());

    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = ab;
    info.cchBuffer = 4;
    HMMIO hMem = mmioOpen(nullptr, &info, MMIO_READ);
    ASSERT_NE(hMem, nullptr);
    EXPECT_EQ(mmioWritev(hMem, bad, 1), -1);
    mmioClose(hMem, 0);
}

TEST_F(Platform, MissingAndNonRegularFilesDoNotOpen) {
    EXPECT_EQ(mmioOpen(dir.File("none").c_str(), nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpen(dir.File("").c_str(), nullptr, MMIO_READ), nullptr);  // a folder
    std::string fifo = dir.File("fifo");
    // No process has the other end open, so an ordinary blocking open, for reading or for writing,
    // would wait for one and hang the test run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO with no writer would block; it must be refused at once.
    EXPECT_EQ(mmioOpen(fifo.c_str(), nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpen(fifo.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE), nullptr);
    OFSTRUCT of;
    EXPECT_EQ(OpenFile(fifo.c_str(), &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(OpenFile(dir.File("").c_str(), &of, OF_EXIST), HFILE_ERROR);
}

TEST_F(Platform, SharingRequestsAreAdvisoryLocks) {
    std::string path = dir.File("locked.bin");
    WriteFileBytes(path, Pattern(16));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so this one conflicts with a second open of
    // the same path even within one process, and the test can play both parties.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // another writer holds the file
    EXPECT_EQ(mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE), nullptr);
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);  // the fallback without sharing
    EXPECT_NE(h, nullptr);
    mmioClose(h, 0);
    // An exclusive create must not truncate a file someone else has locked.
    EXPECT_EQ(mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE), nullptr);
    // Size 16 shows that the lock is asked for before the file is cut; truncating as part of the
    // open would have emptied it before the conflict was noticed.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16);
    ::close(fd);
}

TEST_F(Platform, MemoryFileReadsTheCallersBlockInOrder) {
    std::vector<BYTE> block = Pattern(100);
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = block.data();
    info.cchBuffer = LONG(block.size());
    HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
    ASSERT_NE(h, nullptr);
    BYTE got[60];
    EXPECT_EQ(mmioRead(h, got, 60), 60);
    EXPECT_EQ(std::memcmp(got, block.data(), 60), 0);
    EXPECT_EQ(mmioRead(h, got, 60), 40);  // bounded by the block
    EXPECT_EQ(std::memcmp(got, block.data() + 60, 40), 0);
    EXPECT_EQ(mmioRead(h, got, 1), 0);
    EXPECT_EQ(mmioSeek(h, 10, SEEK_SET), 10);
    EXPECT_EQ(mmioSeek(h, 101, SEEK_SET), -1);  // cannot grow, so no seek past the end
    EXPECT_EQ(mmioSeek(h, -1, SEEK_END), 99);
    EXPECT_EQ(mmioWrite(h, got, 1), -1);        // read only
    mmioClose(h, 0);
    EXPECT_EQ(block, Pattern(100));  // the block stays the caller's, untouched
}

TEST_F(Platform, MemoryFileThatWouldGrowIsRefused) {
    BYTE block[4] = {};
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = block;
    info.cchBuffer = 4;
    // A nonzero adwInfo[0] asks for a memory file that expands by that many bytes. The refusal
    // comes at open, before the caller writes anything.
    info.adwInfo[0] = 1024;
    EXPECT_EQ(mmioOpen(nullptr, &info, MMIO_READ), nullptr);
}

struct TransferFault {
    FAULTKIND kind;
    // 0 fails the transfer with -1; a positive value takes that many bytes off the count, which
    // stops at 0, as with 5000 off 1000.
    LONG lShortBy;
    LONG lWant;  // what the 2nd transfer of 1000 bytes reports
};

TEST_F(Platform, FaultSeamsShortenOrFailTheNthTransfer) {
    const TransferFault cases[] = {
        {FAULT_READ, 0, -1}, {FAULT_READ, 1, 999}, {FAULT_READ, 5000, 0},
        {FAULT_WRITE, 0, -1}, {FAULT_WRITE, 300, 700},
    };
    std::string path = dir.File("t.bin");
    std::vector<BYTE> bytes = Pattern(4000);
    for (const TransferFault& c : cases) {
        // Rewritten for each case because a writing case truncates the file on open. 4000 bytes
        // cover three reads of 1000, so a short read comes from the fault and not from the end of
        // the file.
        WriteFileBytes(path, bytes);
        bool writing = c.kind == FAULT_WRITE;
        HMMIO h = mmioOpen(path.c_str(), nullptr, writing ? MMIO_CREATE | MMIO_WRITE : MMIO_READ);
        ASSERT_NE(h, nullptr);
        // Arming starts the count anew: cases of the same kind run in a row, and each still finds
        // 3 at the end.
        ArmFault(c.kind, 2, c.lShortBy);
        std::vector<BYTE> buf(1000);
        auto transfer = [&] { return writing ? mmioWrite(h, bytes.data(), 1000) : mmioRead(h, buf.data(), 1000); };
        EXPECT_EQ(transfer(), 1000);
        EXPECT_EQ(transfer(), c.lWant);
        EXPECT_EQ(transfer(), 1000);  // the seam fires once
        EXPECT_EQ(CountFaultPoints(c.kind), 3);
        mmioClose(h, 0);
    }
}

TEST_F(Platform, FaultSeamsFailSeekFlushAndMemory) {
    std::string path = dir.File("s.bin");
    WriteFileBytes(path, Pattern(10));
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    ArmFault(FAULT_SEEK, 1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
    ArmFault(FAULT_FLUSH, 1);
    EXPECT_NE(mmioFlush(h, 0), 0);
    EXPECT_EQ(mmioFlush(h, 0), 0);
    mmioClose(h, 0);

    // The memory calls share one counter: GlobalAlloc is the first request, GlobalReAlloc the
    // second and LocalAlloc the third, which succeeds again.
    ArmFault(FAULT_MEMORY, 2);
    HGLOBAL h1 = GlobalAlloc(GMEM_MOVEABLE, 10);
    EXPECT_NE(h1, nullptr);
    // A failed GlobalReAlloc returns null but does not free the old block. Overwriting h1 with the
    // result would lose the block, so h1 is kept and freed at the end.
    EXPECT_EQ(GlobalReAlloc(h1, 20, 0), nullptr);  // the 2nd request fails
    EXPECT_EQ(GlobalSize(h1), 10u);                // and the block is as it was
    void* p = LocalAlloc(8);
    EXPECT_NE(p, nullptr);
    LocalFree(p);
    ArmFault(FAULT_MEMORY, 1);
    EXPECT_EQ(LocalAlloc(8), nullptr);
    GlobalFree(h1);
}

TEST_F(Platform, ExistenceProbeLeavesNothingOpen) {
    std::string path = dir.File("e.tga");
    WriteFileBytes(path, Pattern(3));
    OFSTRUCT of;
    EXPECT_NE(OpenFile(path.c_str(), &of, OF_EXIST), HFILE_ERROR);
    EXPECT_NE(OpenFile(path.c_str(), &of, OF_EXIST | OF_SHARE_DENY_NONE), HFILE_ERROR);
    EXPECT_EQ(OpenFile(dir.File("missing.tga").c_str(), &of, OF_EXIST), HFILE_ERROR);
    EXPECT_NE(of.nErrCode, 0);
    // No descriptor leaks: the next descriptor number is the same before and after.
    int before = ::dup(0);
    ::close(before);
    // dup hands out the lowest free number, so a descriptor left open by one of these probes would
    // take that number and push the next dup higher.
    for (int i = 0; i < 100; ++i) OpenFile(path.c_str(), &of, OF_EXIST);
    int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(before, after);
}

TEST_F(Platform, ErrorModeIsSetAndHandedBack) {
    // The mode belongs to the process and not to the fixture, so the test has to put the original
    // back itself.
    UINT original = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(GetErrorMode(), SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SetErrorMode(original), SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(GetErrorMode(), original);
}

TEST_F(Platform, GlobalBlocksGrowKeepingContents) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
    ASSERT_NE(h, nullptr);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    std::memset(p, 0x5A, 100);
    EXPECT_EQ(GlobalHandle(p), h);
    GlobalUnlock(h);
    const DWORD big = 48u << 20;  // far beyond 64 KB
    // The handle stays the same while the address may change, so p is stale after this call and
    // has to be fetched again with GlobalLock.
    ASSERT_EQ(GlobalReAlloc(h, big, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(GlobalSize(h), big);
    EXPECT_EQ(GlobalHandle(p), h);  // found from the new address too
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x5A);
    // A stride of 4093 is just under a 4096-byte page, so each page is sampled at least once, at a
    // drifting offset, without reading all 48 MiB.
    for (DWORD i = 100; i < big; i += 4093) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[big - 1], 0);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// Frame-sized blocks: growth across the heap/mapping boundary and within and
// beyond a mapping keeps the contents, zeroes what it adds when asked, and every
// address is still known to GlobalHandle.
TEST_F(Platform, FrameSizedBlocksGrowKeepingContents) {
    // The first size repeats the allocation's own, so the first pass adds nothing and its range of
    // new zeros is empty. 2 MiB + 5 and 2 MiB + 4000 end in the same 4096-byte page, so that step
    // needs no new page.
    const DWORD sizes[] = {1u << 20, (2u << 20) + 5, (2u << 20) + 4000, 7u << 20};
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizes[0]);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> pattern = Pattern(sizes[0]);
    std::memcpy(GlobalLock(h), pattern.data(), pattern.size());
    GlobalUnlock(h);
    for (DWORD cb : sizes) {
        DWORD cbBefore = GlobalSize(h);
        ASSERT_EQ(GlobalReAlloc(h, cb, GMEM_MOVEABLE | GMEM_ZEROINIT), h) << cb;
        BYTE* p = static_cast<BYTE*>(GlobalLock(h));
        EXPECT_EQ(GlobalHandle(p), h);
        EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), p)) << cb;
        EXPECT_TRUE(std::all_of(p + std::max(cbBefore, sizes[0]), p + cb, [](BYTE b) { return b == 0; })) << cb;
        GlobalUnlock(h);
    }
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// A frame-sized block given up lends its bytes to the next one while another
// lives (the memory file of each decode beside the frame's pixels), and a
// zero-initialised block made from them is still all zeros.
TEST_F(Platform, FrameSizedScratchBlocksAreReusedAndClearedWhenAsked) {
    const DWORD cbFrame = 6220800, cbScratch = 3200000;
    // Held to the end of the test, so the reuse has to work beside another live block.
    HGLOBAL hFrame = GlobalAlloc(GMEM_MOVEABLE, cbFrame);
    ASSERT_NE(hFrame, nullptr);
    HGLOBAL hFirst = GlobalAlloc(GMEM_FIXED, cbScratch);
    BYTE* pFirst = static_cast<BYTE*>(GlobalLock(hFirst));
    std::memset(pFirst, 0xC3, cbScratch);
    GlobalUnlock(hFirst);
    GlobalFree(hFirst);
    // 1000 bytes smaller than the block just freed, so the reuse may not depend on the two sizes
    // being equal.
    HGLOBAL hSecond = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, cbScratch - 1000);
    BYTE* pSecond = static_cast<BYTE*>(GlobalLock(hSecond));
    EXPECT_EQ(pSecond, pFirst) << "the scratch bytes were not reused";
    EXPECT_TRUE(std::all_of(pSecond, pSecond + cbScratch - 1000, [](BYTE b) { return b == 0; }));
    GlobalUnlock(hSecond);
    GlobalFree(hSecond);
    GlobalFree(hFrame);
}

TEST_F(Platform, GlobalHandleRejectsForeignAddresses) {
    std::vector<BYTE> heap(64);
    EXPECT_EQ(GlobalHandle(nullptr), nullptr);
    EXPECT_EQ(GlobalHandle(heap.data() + 32), nullptr);
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 64);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    // A block is found by the address at which it starts; one byte further in, inside the same
    // live block, gives null.
    EXPECT_EQ(GlobalHandle(p + 1), nullptr);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(Platform, CopiesOfAnySize) {
    std::vector<BYTE> src = Pattern(200000), dst(200000);
    hmemcpy(dst.data(), src.data(), src.size());
    EXPECT_EQ(dst, src);
    hmemcpy(nullptr, nullptr, 0);
}

// Frame-sized copies take the streaming path: every byte lands once, whatever
// the alignment of either end, and nothing beside the destination is touched.
TEST_F(Platform, FrameSizedCopiesAtEveryAlignment) {
    constexpr std::size_t cbFrame = (std::size_t(1) << 20) + 4099, cbGuard = 128;
    std::vector<BYTE> src = Pattern(cbFrame + 64);
    struct Case {
        std::size_t offDst, offSrc, cb;
    };
    const Case cases[] = {{0, 0, cbFrame}, {1, 0, cbFrame}, {0, 7, cbFrame}, {63, 33, cbFrame},
                          {17, 17, cbFrame - 17}, {48, 5, std::size_t(1) << 20}, {5, 48, (std::size_t(1) << 20) + 63}};
    for (const Case& c : cases) {
        // The guard value fills the whole destination before the copy, the offset bytes included,
        // so a store ahead of the start or past the end leaves a changed byte.
        std::vector<BYTE> dst(cbGuard + c.offDst + c.cb + cbGuard, 0xA5);
        hmemcpy(dst.data() + cbGuard + c.offDst, src.data() + c.offSrc, c.cb);
        SCOPED_TRACE(testing::Message() << "dst +" << c.offDst << ", src +" << c.offSrc << ", " << c.cb << " bytes");
        EXPECT_TRUE(std::equal(src.begin() + long(c.offSrc), src.begin() + long(c.offSrc + c.cb),
                               dst.begin() + long(cbGuard + c.offDst)));
        EXPECT_TRUE(std::all_of(dst.begin(), dst.begin() + long(cbGuard + c.offDst), [](BYTE b) { return b == 0xA5; }));
        EXPECT_TRUE(std::all_of(dst.end() - long(cbGuard), dst.end(), [](BYTE b) { return b == 0xA5; }));
    }
}

// Overlapping frame-sized copies keep memmove's result in both directions.
TEST_F(Platform, OverlappingFrameSizedCopies) {
    constexpr std::size_t cb = (std::size_t(1) << 20) + 100;
    for (long shift : {-3L, 3L, -4096L, 4096L}) {
        // 4096 spare bytes lie on either side of the source: a shift of -4096 lands at the very
        // start of buf, and +4096 ends exactly at its last byte.
        std::vector<BYTE> buf = Pattern(cb + 8192), expected = buf;
        BYTE* src = buf.data() + 4096;
        std::memmove(expected.data() + 4096 + shift, expected.data() + 4096, cb);
        // With a positive shift the destination starts inside the source, so a plain front-to-back
        // copy would overwrite bytes it has yet to read.
        hmemcpy(src + shift, src, cb);
        EXPECT_EQ(buf, expected) << "shift " << shift;
    }
}

const STRINGTABLEENTRY kStrings[] = {{7, "seven"}, {8, "h\xc3\xa9llo"}};
// The 2 is the number of entries in kStrings and has to follow it when strings are added.
const MODULEINSTANCE kInstance = {kStrings, 2};

TEST_F(Platform, StringTableLookupIsBounded) {
    char buf[16];
    EXPECT_EQ(LoadString(&kInstance, 7, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "seven");
    EXPECT_EQ(LoadString(&kInstance, 7, buf, 4), 3);
    EXPECT_STREQ(buf, "sev");
    // A buffer of 3 leaves 2 bytes for text, the h and the first half of the next character; the
    // half is dropped and 1 is returned.
    EXPECT_EQ(LoadString(&kInstance, 8, buf, 3), 1);  // never half a character
    EXPECT_STREQ(buf, "h");
    EXPECT_EQ(LoadString(&kInstance, 9, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(Platform, FormatterCutsAtACharacterBoundary) {
    char buf[8];
    EXPECT_EQ(wsprintf(buf, sizeof buf, "%s!", "abc"), 4);
    EXPECT_STREQ(buf, "abc!");
    // Eight bytes hold 7 and the terminator. The result is the count written, not the length of
    // the uncut text that snprintf would report.
    EXPECT_EQ(wsprintf(buf, sizeof buf, "%s", "abcdefghij"), 7);
    EXPECT_STREQ(buf, "abcdefg");
    // Five letters and a three-byte character make 8 bytes; 7 fit, which would keep two bytes of
    // the three, so the cut moves back to 5.
    EXPECT_EQ(wsprintf(buf, sizeof buf, "%s", "abcde\xe2\x82\xac"), 5);  // euro sign would be cut
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(wsprintf(buf, sizeof buf, "100%% %s", "x"), 6);
    EXPECT_STREQ(buf, "100% x");
}

TEST_F(Platform, BackwardStepNeverLandsInsideACharacter) {
    const char* s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
    const char* end = s + std::strlen(s);
    std::vector<long> stops;
    // The characters take 1, 2, 3, 4 and 1 bytes, so they start at 0, 1, 3, 6 and 10, and the text
    // ends at 11. The loop stops at s before 0 is recorded.
    for (const char* p = end; p != s; p = AnsiPrev(s, p)) stops.push_back(long(p - s));
    std::vector<long> want = {11, 10, 6, 3, 1};
    EXPECT_EQ(stops, want);
    // At the start the step stays put, so stepping back cannot run off the front of the string.
    EXPECT_EQ(AnsiPrev(s, s), s);
}

}  // namespace
