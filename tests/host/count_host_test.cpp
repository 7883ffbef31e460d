// count_host_test.cpp: how many frames Open finds, through the loaded module:
// gaps, links, entries that are not regular files, case (on a file system that
// matches names without regard to it too), bytes of any value, the digit field,
// large folders, files this process cannot read, and folders it cannot list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/helper/helper_copies.h"
#include "host/host_records.h"
#include "host/module_host.h"
#include "host/series_fixture.h"
#include "support/child_process.h"

namespace {

enum class Kind { FRAME, JUNK, LINK, DIR, FIFO };

struct Entry {
    std::string name;
    Kind kind;
    std::string target;  // LINK: what the link holds
};

Entry Frame(const std::string& name) { return {name, Kind::FRAME, ""}; }
Entry Link(const std::string& name, const std::string& target) { return {name, Kind::LINK, target}; }

void MakeEntries(const TempFolder& dir, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        std::string path = dir.File(e.name);
        switch (e.kind) {
            case Kind::FRAME: tgatest::WriteFileBytes(path, TrueColourTga(3, 2, int(e.name.size()))); break;
            case Kind::JUNK: tgatest::WriteFileBytes(path, tgatest::Bytes{1, 2, 3}); break;
            case Kind::LINK: ASSERT_EQ(::symlink(e.target.c_str(), path.c_str()), 0) << e.name; break;
            case Kind::DIR: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << e.name; break;
            case Kind::FIFO: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << e.name; break;
        }
    }
}

// Open's result and the count it reports (0 when Open found nothing).
std::pair<HRESULT, DWORD> OpenAndCount(const std::string& path) {
    ComPtr<IAVIFile> file = NewHandler();
    HRESULT hr = file->Open(path.c_str(), OF_READ);
    return {hr, FileInfoOf(file.get()).dwLength};
}

std::vector<Entry> Frames(const std::string& prefix, int digits, int first, int last, const std::string& ext) {
    std::vector<Entry> v;
    for (int n = first; n <= last; ++n) v.push_back(Frame(NumberedName(prefix, digits, n, ext)));
    return v;
}

std::vector<Entry> operator+(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CountCase {
    const char* what;
    std::vector<Entry> entries;
    std::string opened;
    DWORD count;
};

TEST(FrameCount, CountsWhatProbingEachNameWouldFind) {
    const std::string kHigh = "\xe9t\xe9\x80\xff";  // not UTF-8
    const CountCase cases[] = {
        {"a gap ends the series; frames below the opened one are not of it",
         Frames("S", 4, 8, 12, ".TGA") + Frames("S", 4, 14, 20, ".TGA"), "S0010.TGA", 3},
        {"links to regular files count, through a chain of links too",
         Frames("S", 4, 10, 10, ".TGA") + std::vector<Entry>{Link("S0011.TGA", "KEEP.TGA"), Frame("KEEP.TGA"),
                                                            Link("S0012.TGA", "S0011.TGA"), Frame("S0013.TGA")},
         "S0010.TGA", 4},
        {"the opened frame may be a link",
         {Link("S0010.TGA", "KEEP.TGA"), Frame("KEEP.TGA"), Frame("S0011.TGA")}, "S0010.TGA", 2},
        {"a dangling link ends the series",
         Frames("S", 4, 10, 11, ".TGA") + std::vector<Entry>{Link("S0012.TGA", "NOWHERE.TGA"), Frame("S0013.TGA")},
         "S0010.TGA", 2},
        {"a link to a folder ends the series",
         Frames("S", 4, 10, 11, ".TGA") + std::vector<Entry>{{"D", Kind::DIR, ""}, Link("S0012.TGA", "D")},
         "S0010.TGA", 2},
        {"a folder named like a frame ends the series",
         Frames("S", 4, 10, 11, ".TGA") + std::vector<Entry>{{"S0012.TGA", Kind::DIR, ""}, Frame("S0013.TGA")},
         "S0010.TGA", 2},
        {"a FIFO named like a frame ends the series, without blocking",
         Frames("S", 4, 10, 11, ".TGA") + std::vector<Entry>{{"S0012.TGA", Kind::FIFO, ""}, Frame("S0013.TGA")},
         "S0010.TGA", 2},
        {"names in another case are other names here",
         {Frame("S0010.TGA"), Frame("s0011.tga"), Frame("S0011.tga"), Frame("S0012.TGA")}, "S0010.TGA", 1},
        {"a lower-case opened name does not find upper-case frames", Frames("S", 4, 10, 12, ".TGA"), "s0010.tga", 0},
        {"a number padded past the field is not the frame's name",
         {Frame("S0010.TGA"), Frame("S00011.TGA"), Frame("S0012.TGA")}, "S0010.TGA", 1},
        {"numbers wider than the field are written in full",
         Frames("IMG", 2, 98, 99, ".TGA") + Frames("IMG", 3, 100, 102, ".TGA") + std::vector<Entry>{Frame("IMG0103.TGA")},
         "IMG98.TGA", 5},
        {"the digit field bounds the count, not the numbers", Frames("F", 1, 5, 20, ".TGA"), "F5.TGA", 10},
        {"ten frames at most for one digit from 0", Frames("F", 1, 0, 12, ""), "F0", 10},
        {"names without an extension; names that only add to them do not count",
         Frames("FRAME", 1, 1, 2, "") + std::vector<Entry>{Frame("FRAME3.TGA"), Frame("FRAME3.")}, "FRAME1", 2},
        {"a name without digits is one frame", {Frame("SCENE.TGA"), Frame("SCENE1.TGA")}, "SCENE.TGA", 1},
        {"bytes of any value in names", Frames(kHigh, 3, 0, 4, ".t\xff") + Frames(kHigh, 3, 6, 7, ".t\xff"),
         kHigh + "000.t\xff", 5},
        {"junk in later frames still counts: Open loads the first only",
         Frames("S", 4, 0, 0, ".TGA") + std::vector<Entry>{{"S0001.TGA", Kind::JUNK, ""}}, "S0000.TGA", 2},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        MakeEntries(dir, c.entries);
        auto [hr, count] = OpenAndCount(dir.File(c.opened));
        EXPECT_EQ(hr, c.count == 0 ? AVIERR_FILEREAD : S_OK);
        EXPECT_EQ(count, c.count);
    }
}

// The series' folder holds far more than the series: unrelated files, near
// misses of every kind, and frames past a gap.
TEST(FrameCount, LargeFoldersWithUnrelatedEntries) {
    TempFolder dir;
    tgatest::WriteFileBytes(dir.File("F00000.TGA"), TrueColourTga(3, 2, 1));
    tgatest::Bytes junk{1};
    for (int n = 1; n < 3000; ++n) tgatest::WriteFileBytes(dir.File(NumberedName("F", 5, n, ".TGA")), junk);
    for (int n = 3001; n < 6000; ++n) tgatest::WriteFileBytes(dir.File(NumberedName("F", 5, n, ".TGA")), junk);
    for (int n = 0; n < 4000; ++n) {
        for (const std::string& name : {NumberedName("F", 6, n, ".TGA"), NumberedName("F", 5, n, ".TGA.tmp"),
                                        NumberedName("G", 5, n, ".TGA"), NumberedName("F", 5, n, ".tga"),
                                        NumberedName("render-notes-", 5, n, ".txt")})
            tgatest::WriteFileBytes(dir.File(name), junk);
    }
    EXPECT_EQ(OpenAndCount(dir.File("F00000.TGA")), std::make_pair(S_OK, DWORD(3000)));
    tgatest::WriteFileBytes(dir.File("F03000.TGA"), junk);
    EXPECT_EQ(OpenAndCount(dir.File("F00000.TGA")), std::make_pair(S_OK, DWORD(6000)));
}

// ---- through a file system that matches names without regard to case ---------

// The delay mount (bench/delayfs.c) with no delay, matching names as a share of
// a case-insensitive file system does. Skips the test where FUSE is missing.
class CaseFoldedMount {
public:
    explicit CaseFoldedMount(const TempFolder& backing) : mountpoint_(backing.Path() + ".mnt") {
        std::string exe = TGASEQ_BUILD_DIR "/tgaseq_delayfs";
        if (::access(exe.c_str(), X_OK) != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) return;
        if (::mkdir(mountpoint_.c_str(), 0755) != 0) return;
        struct stat before;
        ::stat(mountpoint_.c_str(), &before);
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(exe.c_str(), "tgaseq_delayfs", backing.Path().c_str(), mountpoint_.c_str(), "-f", "-o",
                    "ro,delay_us=0,casefold", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !mounted_; ++i) {
            struct stat now;
            mounted_ = ::stat(mountpoint_.c_str(), &now) == 0 && now.st_dev != before.st_dev;
            if (!mounted_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            if (!mounted_) ::usleep(25000);
        }
    }
    ~CaseFoldedMount() {
        if (mounted_ && ::umount2(mountpoint_.c_str(), MNT_DETACH) != 0)
            std::system(("fusermount3 -u -z '" + mountpoint_ + "'").c_str());
        // The file system ends once unmounted; one that does not within seconds is killed.
        bool fEnded = pid_ <= 0;
        for (int i = 0; !fEnded && i < 200; ++i) {
            if (!mounted_) ::kill(pid_, SIGTERM);
            fEnded = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!fEnded) ::usleep(25000);
        }
        if (!fEnded) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::rmdir(mountpoint_.c_str());
    }
    bool Mounted() const { return mounted_; }
    std::string File(const std::string& name) const { return mountpoint_ + "/" + name; }

private:
    std::string mountpoint_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

// The listing shows names as stored; every name it lacks is asked for once by
// name, and the file system finds it in another case. The count is what
// probing every name gives, as on such shares before.
TEST(FrameCount, CaseInsensitiveFileSystemsCountAsBefore) {
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    MakeEntries(dir, {Frame("SHOT0010.TGA"), Frame("SHOT0011.TGA"), Frame("shot0012.tga"), Frame("Shot0013.Tga"),
                      {"SHOT0014.TGA", Kind::DIR, ""}, Frame("SHOT0015.TGA")});
    CaseFoldedMount mount(dir);
    if (!mount.Mounted()) GTEST_SKIP() << "no FUSE mount here (needs tgaseq_delayfs, /dev/fuse and root)";
    EXPECT_EQ(OpenAndCount(mount.File("shot0010.tga")), std::make_pair(S_OK, DWORD(4)));
    EXPECT_EQ(OpenAndCount(mount.File("SHOT0010.TGA")), std::make_pair(S_OK, DWORD(4)));
    EXPECT_EQ(OpenAndCount(mount.File("shot0011.TGA")), std::make_pair(S_OK, DWORD(3)));
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open(mount.File("Shot0010.tgA").c_str(), OF_READ), S_OK);
    std::vector<BYTE> pixels(64);
    EXPECT_EQ(VideoStreamOf(file.get())->Read(3, 1, pixels.data(), LONG(pixels.size()), nullptr, nullptr), S_OK);
}

// ---- as an unprivileged user ---------------------------------------------------

// A series read by the write helper as nobody when the tests run as root (root
// reads every file and lists every folder), else as the invoker. The helper
// and the module are copied where nobody reaches them.
class UnprivilegedCount : public ::testing::Test {
protected:
    UnprivilegedCount() : copies(helperframes::CopyHelperAndModule(dir.Path())) {
        series = dir.File("series");
        ::mkdir(series.c_str(), 0755);
    }
    ~UnprivilegedCount() override { ::chmod(series.c_str(), 0755); }  // so that it can go

    void MakeSeries(int cFrames) {
        for (int n = 0; n < cFrames; ++n) tgatest::WriteFileBytes(Frame(n), TrueColourTga(3, 2, n));
    }
    std::string Frame(int n) const { return series + "/" + NumberedName("U", 4, n, ".TGA"); }

    // The helper's line: Open's result, the length, and Read's result per frame.
    std::string ReadEach() const {
        std::vector<std::string> argv;
        if (::geteuid() == 0) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        for (const std::string& arg : {copies.helper, std::string("frames"), copies.module, Frame(0)})
            argv.push_back(arg);
        testsupport::ChildProcess child(argv);
        std::string line = child.ReadLine();
        EXPECT_EQ(child.Wait(), 0) << line;
        return line;
    }

    TempFolder dir{"count"};
    helperframes::HelperCopies copies;
    std::string series;
};

// A listed regular file this process cannot read counts; reading that frame
// fails with AVIERR_FILEOPEN, and the frames around it read. An unreadable
// first frame counts too, and cannot be loaded.
TEST_F(UnprivilegedCount, AnUnreadableFrameCountsAndFailsToOpen) {
    MakeSeries(5);
    ASSERT_EQ(::chmod(Frame(2).c_str(), 0), 0);
    EXPECT_EQ(ReadEach(), "open 0x00000000 length 5 read 0x00000000 0x00000000 0x8004406F 0x00000000 0x00000000");
    ASSERT_EQ(::chmod(Frame(0).c_str(), 0), 0);
    EXPECT_EQ(ReadEach(), "open 0x8004406D length 5 read");
}

// A folder this user may search but not list: every frame is asked about by
// name, as before, so the count stands (and an unreadable frame ends it).
TEST_F(UnprivilegedCount, AFolderThatCannotBeListedIsProbedByName) {
    MakeSeries(6);
    ::unlink(Frame(4).c_str());
    ASSERT_EQ(::chmod(series.c_str(), 0311), 0);
    EXPECT_EQ(ReadEach(), "open 0x00000000 length 4 read 0x00000000 0x00000000 0x00000000 0x00000000");
    ASSERT_EQ(::chmod(Frame(2).c_str(), 0), 0);
    EXPECT_EQ(ReadEach(), "open 0x00000000 length 2 read 0x00000000 0x00000000");
}

}  // namespace
