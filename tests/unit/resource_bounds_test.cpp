// resource_bounds_test.cpp: files whose claims or sizes dwarf their pictures: a
// header declaring gigabytes over a few bytes fails with its code, and a small
// picture followed by a gigabyte of junk decodes, each run in a child process
// whose peak memory and bytes read are measured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "module/cavifile.h"
#include "support/case_label.h"
#include "support/tga_builder.h"
#include "support/write_fixture.h"

namespace {

using tgatest::Bytes;
using tgatest::TgaBuilder;

constexpr long long kGigabyte = 1LL << 30;
constexpr long kPeakGrowthMaxKb = 64 * 1024;      // what one small frame may cost, generously
constexpr long long kBytesReadMax = 16LL << 20;  // far below the junk

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainBuild = false;  // the sanitizers reserve address space of their own
#else
constexpr bool kPlainBuild = true;
#endif

// What a child reports about one load.
struct CHILDRESULT {
    HRESULT hrOpen;
    HRESULT hrRead;      // reading the frame under test
    int fPixelsMatch;    // the frame's pixels are the expected ones
    long lPeakGrowthKb;  // growth of the peak resident set during the load
    long long llRead;    // bytes the child read through system calls
};

long PeakKb() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Bytes read through read() and its kin so far, from /proc/self/io.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Runs body in a child process and hands back what it reported. In plain
// builds the child's address space is also capped near its current size, so a
// request for gigabytes could not even be reserved.
CHILDRESULT InChild(const std::function<void(CHILDRESULT*)>& body) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (kPlainBuild) {
            rlimit lim{};
            ::getrlimit(RLIMIT_AS, &lim);
            std::ifstream statm("/proc/self/statm");
            long long pages = 0;
            statm >> pages;
            lim.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + 512LL * 1024 * 1024);
            ::setrlimit(RLIMIT_AS, &lim);
        }
        CHILDRESULT result{};
        long lPeak = PeakKb();
        long long llRead = BytesRead();
        body(&result);
        result.lPeakGrowthKb = PeakKb() - lPeak;
        result.llRead = BytesRead() - llRead;
        ssize_t n = ::write(fds[1], &result, sizeof result);
        ::_exit(n == ssize_t(sizeof result) ? 0 : 1);
    }
    ::close(fds[1]);
    CHILDRESULT result{};
    EXPECT_EQ(::read(fds[0], &result, sizeof result), ssize_t(sizeof result));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not finish cleanly";
    return result;
}

class ResourceBounds : public ::testing::Test {
protected:
    std::string Frame(int i) const { return dir.File("BIG000" + std::to_string(i) + ".TGA"); }

    // A good 4 x 2 frame at 24 bits: its bytes and its DIB rows (no padding).
    static TgaBuilder GoodFrame() {
        TgaBuilder b(TGA_TYPE_TRUECOLOR, 4, 2, 24);
        b.Data(GoodPixels());
        return b;
    }
    static Bytes GoodPixels() { return Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}; }

    // Opens the series at frame 0 and reads frame lPos in the child.
    static void OpenAndRead(const std::string& path, LONG lPos, CHILDRESULT* r) {
        IAVIFile* file = nullptr;
        if (CreateHandlerObject(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file)) != S_OK) return;
        r->hrOpen = file->Open(path.c_str(), OF_READ);
        r->hrRead = E_UNEXPECTED;
        IAVIStream* stream = nullptr;
        if (r->hrOpen == S_OK && file->GetStream(&stream, streamtypeVIDEO, 0) == S_OK) {
            LONG cbFormat = 0;
            r->hrRead = stream->ReadFormat(lPos, nullptr, &cbFormat);
            LONG cbFrame = 0;
            if (r->hrRead == S_OK) r->hrRead = stream->Read(lPos, 1, nullptr, 0, &cbFrame, nullptr);
            if (r->hrRead == S_OK) {
                Bytes pixels(static_cast<std::size_t>(cbFrame));
                r->hrRead = stream->Read(lPos, 1, pixels.data(), cbFrame, &cbFrame, nullptr);
                r->fPixelsMatch = pixels == GoodPixels();
            }
            stream->Release();
        }
        file->Release();
    }

    writetest::TempDir dir;
};

// Headers claiming pictures of gigabytes over files of about a hundred bytes.
struct ClaimCase {
    const char* label;
    BYTE bImageType;
    int width, height, depth;
    HRESULT hrRead;  // AVIERR_MEMORY beyond 32-bit sizes, else the file is too short
    long long cbFile = 100;  // larger: a sparse file of that size
};

const ClaimCase kClaims[] = {
    {"40000x40000x24Raw", TGA_TYPE_TRUECOLOR, 40000, 40000, 24, AVIERR_MEMORY},  // beyond 32-bit sizes
    {"20000x20000x24Raw", TGA_TYPE_TRUECOLOR, 20000, 20000, 24, AVIERR_FILEREAD},  // 1.2 GB, within them
    {"65535x65535x32RunLength", TGA_TYPE_RLE_TRUECOLOR, 65535, 65535, 32, AVIERR_MEMORY},
    {"30000x30000x8RunLength", TGA_TYPE_RLE_GREY, 30000, 30000, 8, AVIERR_FILEREAD},
    // Grey and alpha: 8-bit frames from 2-byte pixels.
    {"65535x65535x16GreyRunLength", TGA_TYPE_RLE_GREY, 65535, 65535, 16, AVIERR_MEMORY},
    {"40000x40000x16GreyRaw", TGA_TYPE_GREY, 40000, 40000, 16, AVIERR_FILEREAD},
    // A file holding one byte per pixel: the frame's size, but half its pixel data.
    {"30000x30000x16GreyRawHalfThere", TGA_TYPE_GREY, 30000, 30000, 16, AVIERR_FILEREAD, 18 + 30000LL * 30000},
};

class HugeClaim : public ResourceBounds, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(HugeClaim, FailsWithItsCodeAndTouchesNoGigabytes) {
    const ClaimCase& c = GetParam();
    TgaBuilder big(c.bImageType, c.width, c.height, BYTE(c.depth));
    big.Data(Bytes(100 - 18, 0x80));
    ASSERT_EQ(big.Build().size(), 100u);
    auto writeBig = [&](int i) {
        tgatest::WriteFileBytes(Frame(i), big.Build());
        if (c.cbFile > 100) {
            ASSERT_EQ(::truncate(Frame(i).c_str(), off_t(c.cbFile)), 0);
        }
    };
    tgatest::WriteFileBytes(Frame(0), GoodFrame().Build());
    writeBig(1);

    // As the second frame: the stream's read reports the loader's code. A claim
    // within 32-bit sizes is weighed against the bytes the file holds before
    // any block is asked for.
    CHILDRESULT second = InChild([&](CHILDRESULT* r) { OpenAndRead(Frame(0), 1, r); });
    EXPECT_EQ(second.hrOpen, S_OK);
    EXPECT_EQ(second.hrRead, c.hrRead);
    EXPECT_LT(second.lPeakGrowthKb, kPeakGrowthMaxKb);

    // As the first frame: Open reports the failed first load.
    writeBig(0);
    CHILDRESULT first = InChild([&](CHILDRESULT* r) { OpenAndRead(Frame(0), 0, r); });
    EXPECT_EQ(first.hrOpen, AVIERR_FILEREAD);
    EXPECT_LT(first.lPeakGrowthKb, kPeakGrowthMaxKb);
}

INSTANTIATE_TEST_SUITE_P(Claims, HugeClaim, ::testing::ValuesIn(kClaims), testsupport::LabelOf());

// A good frame followed by a gigabyte of junk, or enough to take the file past
// 2 or 4 GiB, raw and run-length. The file is sparse: ftruncate gives it its
// size without writing the junk.
struct JunkCase {
    const char* label;
    bool fRunLength;
    long long cbJunk;
};

class TrailingJunk : public ResourceBounds, public ::testing::WithParamInterface<JunkCase> {};

TEST_P(TrailingJunk, DecodesWithoutReadingIt) {
    TgaBuilder frame = GoodFrame();
    if (GetParam().fRunLength) {
        frame = TgaBuilder(TGA_TYPE_RLE_TRUECOLOR, 4, 2, 24);
        Bytes pixels = GoodPixels();
        frame.Row(Bytes(pixels.begin(), pixels.begin() + 12)).Row(Bytes(pixels.begin() + 12, pixels.end()));
    }
    tgatest::WriteFileBytes(Frame(0), frame.Build());
    int fd = ::open(Frame(0).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(frame.Build().size()) + off_t(GetParam().cbJunk)), 0);
    ::close(fd);

    CHILDRESULT r = InChild([&](CHILDRESULT* out) { OpenAndRead(Frame(0), 0, out); });
    EXPECT_EQ(r.hrOpen, S_OK);
    EXPECT_EQ(r.hrRead, S_OK);
    EXPECT_TRUE(r.fPixelsMatch);
    EXPECT_LT(r.lPeakGrowthKb, kPeakGrowthMaxKb);
    EXPECT_LT(r.llRead, kBytesReadMax) << "the junk was read";
}

const JunkCase kJunkCases[] = {
    {"Raw", false, kGigabyte},
    {"RunLength", true, kGigabyte},
    {"RawPast2GiB", false, 2 * kGigabyte + 1},
    {"RunLengthPast2GiB", true, 2 * kGigabyte + 1},
    {"RawPast4GiB", false, 4 * kGigabyte + 5},
    {"RunLengthPast4GiB", true, 4 * kGigabyte + 5},
};

INSTANTIATE_TEST_SUITE_P(Junk, TrailingJunk, ::testing::ValuesIn(kJunkCases), testsupport::LabelOf());

}  // namespace
