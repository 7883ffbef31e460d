// platform_replace_test.cpp: whole-file replacement in the platform layer, with
// unnamed new files and with named ones: what takes the name, what is kept of
// the old file, links, locks, long names, stale temporary names and 64-bit sizes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/faults.h"
#include "platform/platform.h"
#include "support/write_fixture.h"

namespace {

using writetest::Bytes;
using writetest::ListFolder;
using writetest::ReadFileBytes;
using writetest::TempDir;
using writetest::WriteFileBytes;

// Checks mmioBeginReplace and mmioEndReplace, which write new contents aside and give them the
// target's name only when the end commits. Each Replace test runs twice, because SetUp offers or
// withholds unnamed files according to the parameter. Many tests use Put for a whole begin, write
// and end sequence and then compare the folder listing, where a forgotten temporary file would
// show up. Others keep the replacement open to inspect the folder or interfere with it before the
// end.
mode_t CurrentUmask() {
    // umask can only be read by setting it, so 0 goes in for a moment and the old mask goes
    // straight back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link would report its own mode and not that of
    // its target.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Runs every case once with unnamed new files and once with named ones.
class Replace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { OfferUnnamedFiles(GetParam()); }
    void TearDown() override {
        // The switch outlives the test object, so it goes back to offering unnamed files for
        // whatever runs next.
        OfferUnnamedFiles(true);
        DisarmFaults();
    }

    // Replaces name with bytes; fCommit false abandons the replacement.
    static UINT Put(const std::string& name, const Bytes& bytes, bool fCommit = true) {
        HMMIO hmmio = nullptr;
        HREPLACE hReplace = mmioBeginReplace(name.c_str(), &hmmio);
        // The added 100 sets a refusal to begin apart from a failure at the end, which returns the
        // plain code. FailedCreationOrNamingChangesNothing relies on the difference.
        if (hReplace == nullptr) return MMIOERR_CANNOTOPEN + 100;
        EXPECT_EQ(mmioWrite(hmmio, bytes.data(), LONG(bytes.size())), LONG(bytes.size()));
        return mmioEndReplace(hReplace, fCommit);
    }

    TempDir dir;
};

TEST_P(Replace, NewFileTakesTheNameWithTheUsualModeAndNothingElseIsLeft) {
    std::string name = dir.File("SHOT0010.TGA");
    ASSERT_EQ(Put(name, {1, 2, 3}), 0u);
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"SHOT0010.TGA", {1, 2, 3}}}));
    // With a mask of 022, for example, this is 0644: the mode an ordinary newly created file would
    // get, not a private one kept from the temporary file.
    EXPECT_EQ(ModeOf(name), 0666 & ~CurrentUmask());
}

TEST_P(Replace, AbandonedReplacementLeavesTheFolderAsItWas) {
    // Abandoning on request is not a failure, so the end still returns 0.
    ASSERT_EQ(Put(dir.File("new.tga"), {1}, false), 0u);
    WriteFileBytes(dir.File("old.tga"), {'o'});
    ASSERT_EQ(Put(dir.File("old.tga"), {'n'}, false), 0u);
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"old.tga", {'o'}}}));
}

TEST_P(Replace, ExistingFileKeepsItsModeWhileAReaderKeepsTheOldContents) {
    std::string name = dir.File("frame.tga");
    WriteFileBytes(name, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    // The reader opens before the replacement and so stays attached to the old file; had the new
    // bytes been written into that file in place, it would read "new" below.
    HMMIO hReader = mmioOpen(name.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(hReader, nullptr);
    ASSERT_EQ(Put(name, {'n', 'e', 'w', '!'}), 0u);
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"frame.tga", {'n', 'e', 'w', '!'}}}));
    EXPECT_EQ(ModeOf(name), mode_t(0640));
    char ach[3];
    EXPECT_EQ(mmioRead(hReader, ach, 3), 3);
    EXPECT_EQ(std::string(ach, 3), "old");
    mmioClose(hReader, 0);
}

TEST_P(Replace, AnyLockOnTheFileRefusesTheReplacement) {
    std::string name = dir.File("frame.tga");
    WriteFileBytes(name, {'o'});
    for (int op : {LOCK_SH, LOCK_EX}) {
        // flock locks belong to an open file, not to the process, so a second open within this
        // same process is enough to stand in for another program. Closing the descriptor drops the
        // lock.
        int fd = ::open(name.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(fd, op), 0);
        HMMIO hmmio = nullptr;
        EXPECT_EQ(mmioBeginReplace(name.c_str(), &hmmio), nullptr) << op;
        ::close(fd);
    }
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"frame.tga", {'o'}}}));
    EXPECT_EQ(Put(name, {'n'}), 0u);  // once the lock is gone
}

TEST_P(Replace, SymbolicLinksStayLinksAndTheirTargetIsReplacedInItsOwnFolder) {
    std::filesystem::create_directory(dir.File("real"));
    std::filesystem::create_directory(dir.File("links"));
    WriteFileBytes(dir.File("real/a.tga"), {'o'});
    std::filesystem::create_symlink("../real/a.tga", dir.File("links/hop.tga"));
    // This makes a chain: links/a.tga leads to hop.tga, which leads to ../real/a.tga. Each step is
    // relative to the folder holding the link, not to the working folder.
    std::filesystem::create_symlink("hop.tga", dir.File("links/a.tga"));
    std::filesystem::create_symlink("../real/b.tga", dir.File("links/b.tga"));  // not there yet
    ASSERT_EQ(Put(dir.File("links/a.tga"), {'n'}), 0u);
    ASSERT_EQ(Put(dir.File("links/b.tga"), {'b'}), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("links/a.tga")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("links/b.tga")));
    EXPECT_EQ(ListFolder(dir.File("real")), (writetest::Listing{{"a.tga", {'n'}}, {"b.tga", {'b'}}}));
    // Just the three links are there, so no temporary file was left beside them.
    EXPECT_EQ(ListFolder(dir.File("links")).size(), 3u);
}

TEST_P(Replace, NamesHeldByAnythingButARegularFileAreLeftAlone) {
    std::filesystem::create_directory(dir.File("folder.tga"));
    // Opening a FIFO can wait until its other end is opened, so this case also shows that the
    // refusal comes without hanging.
    ASSERT_EQ(::mkfifo(dir.File("fifo.tga").c_str(), 0666), 0);
    for (const char* name : {"folder.tga", "fifo.tga", "missing/x.tga"}) {
        HMMIO hmmio = nullptr;
        EXPECT_EQ(mmioBeginReplace(dir.File(name).c_str(), &hmmio), nullptr) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.tga")));
    EXPECT_EQ(ListFolder(dir.Path()).size(), 2u);
}

TEST_P(Replace, NamedTemporaryFileIsShortOfFixedLengthAndGoesAtTheEnd) {
    std::string name = dir.File("x.tga");
    HMMIO hmmio = nullptr;
    HREPLACE hReplace = mmioBeginReplace(name.c_str(), &hmmio);
    ASSERT_NE(hReplace, nullptr);
    writetest::Listing during = ListFolder(dir.Path());
    // An unnamed file has no folder entry until the end gives it one.
    if (GetParam()) EXPECT_TRUE(during.empty());
    else {
        ASSERT_EQ(during.size(), 1u);
        // 28 is the 8 bytes of ".tgaseq-", 16 hexadecimal digits and the 4 bytes of ".tmp". The
        // length does not depend on the target's name, so a long target cannot push it over the
        // limit for file names.
        EXPECT_EQ(during.begin()->first.size(), 28u) << during.begin()->first;
    }
    ASSERT_EQ(mmioEndReplace(hReplace, 1), 0u);
    EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
}

// The new file is written through the descriptor that made it: a file put in
// place of its temporary name meanwhile gets none of the bytes.
TEST_P(Replace, ContentsGoThroughTheDescriptorNeverTheName) {
    if (GetParam()) GTEST_SKIP() << "an unnamed file has no name to swap";
    std::string name = dir.File("x.tga");
    HMMIO hmmio = nullptr;
    HREPLACE hReplace = mmioBeginReplace(name.c_str(), &hmmio);
    ASSERT_NE(hReplace, nullptr);
    writetest::Listing during = ListFolder(dir.Path());
    ASSERT_EQ(during.size(), 1u);
    std::string temp = dir.File(during.begin()->first);
    // Renaming leaves the open descriptor attached to the same file, now called "moved", while the
    // old temporary name is free for the decoy.
    ASSERT_EQ(::rename(temp.c_str(), dir.File("moved").c_str()), 0);
    WriteFileBytes(temp, {'d', 'e', 'c', 'o', 'y'});
    EXPECT_EQ(mmioWrite(hmmio, "new", 3), 3);
    EXPECT_EQ(ReadFileBytes(temp), Bytes({'d', 'e', 'c', 'o', 'y'}));
    EXPECT_EQ(ReadFileBytes(dir.File("moved")), Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(mmioEndReplace(hReplace, 0), 0u);
}

TEST_P(Replace, NameOf250BytesCanBeReplaced) {
    // 243 + 8 = 251 bytes, four short of the usual limit of 255, so a temporary name formed by
    // adding ".tmp" and anything more to it would not fit. The first Put below creates the file
    // and the second replaces it.
    std::string name = dir.File(std::string(243, 'L') + "0007.TGA");
    ASSERT_EQ(name.size() - dir.Path().size() - 1, 251u);
    ASSERT_EQ(Put(name, {'a'}), 0u);
    ASSERT_EQ(Put(name, {'b'}), 0u);
    EXPECT_EQ(ReadFileBytes(name), Bytes({'b'}));
    EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
}

// A temporary name left by a writer killed between linking and renaming is
// taken back by the next replacement of the same file.
TEST_P(Replace, StaleTemporaryNameOfTheFileIsTakenBack) {
    std::string name = dir.File("frame.tga");
    WriteFileBytes(name, {'o'});
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    char achStale[64];
    // The temporary name for an existing file carries its inode number as 16 zero-padded
    // hexadecimal digits. An inode of 0x2a gives .tgaseq-000000000000002a.tmp, so the next
    // replacement of that same file meets the stale name.
    std::snprintf(achStale, sizeof achStale, ".tgaseq-%016llx.tmp", (unsigned long long)st.st_ino);
    WriteFileBytes(dir.File(achStale), {'s'});
    ASSERT_EQ(Put(name, {'n'}), 0u);
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"frame.tga", {'n'}}}));
}

// A writer that dies leaves its temporary file unheld: a handler that may write
// takes such files back from the folder, and leaves alone every name that is not
// exactly a temporary one, and every file that a live writer holds.
TEST_P(Replace, AbandonedTemporaryFilesAreTakenBackHeldOnesStay) {
    namespace fs = std::filesystem;
    std::string frame = dir.File("frame.tga");
    WriteFileBytes(frame, {'o'});
    HMMIO hmmio = nullptr;
    HREPLACE hLive = mmioBeginReplace(frame.c_str(), &hmmio);  // a live writer's file
    ASSERT_NE(hLive, nullptr);
    ASSERT_EQ(mmioWrite(hmmio, "new", 3), 3);
    std::set<std::string> kept;
    // Taken once the live replacement has begun, so with named files its temporary name is among
    // those that must survive.
    for (const auto& e : fs::directory_iterator(dir.Path())) kept.insert(e.path().filename().string());
    pid_t child = ::fork();
    if (child == 0) {  // a writer killed in the middle of a new frame
        HMMIO hDead = nullptr;
        if (mmioBeginReplace(dir.File("dead.tga").c_str(), &hDead) != nullptr) mmioWrite(hDead, "half", 4);
        ::_exit(0);
    }
    int status = 0;
    // The child must be gone before the reclaim below, or its file would still count as held by a
    // live writer.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string stale = ".tgaseq-0123456789abcdef.tmp";
    WriteFileBytes(dir.File(stale), {'s'});
    // Each of these misses the exact form in one way: capital digits, too few digits, no prefix,
    // or a byte after ".tmp".
    for (const char* other : {".tgaseq-0123456789ABCDEF.tmp", ".tgaseq-0123.tmp", "x.tmp", ".tgaseq-0123456789abcdef.tmpx"}) {
        WriteFileBytes(dir.File(other), {'k'});
        kept.insert(other);
    }
    // This name and the next have the exact form, but belong to a folder and a symbolic link,
    // which the reclaim must leave alone.
    fs::create_directory(dir.File(".tgaseq-1111111111111111.tmp"));
    fs::create_symlink("frame.tga", dir.File(".tgaseq-2222222222222222.tmp"));
    kept.insert({".tgaseq-1111111111111111.tmp", ".tgaseq-2222222222222222.tmp"});

    // The path names one frame, but the whole folder is swept: the dead writer's file and the
    // stale one go, though neither belongs to frame.tga.
    mmioReclaimTempFiles(frame.c_str());
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(dir.Path())) after.insert(e.path().filename().string());
    EXPECT_EQ(after, kept);
    // The live writer can still commit, so the sweep did not disturb its file.
    ASSERT_EQ(mmioEndReplace(hLive, 1), 0u);
    EXPECT_EQ(ReadFileBytes(frame), Bytes({'n', 'e', 'w'}));
}

// A file another process makes under a new frame's name while the frame is
// written is never replaced: the replacement fails and leaves it as it is.
TEST_P(Replace, NewFrameNeverReplacesAFileMadeMeanwhile) {
    std::string name = dir.File("new.tga");
    HMMIO hmmio = nullptr;
    HREPLACE hReplace = mmioBeginReplace(name.c_str(), &hmmio);
    ASSERT_NE(hReplace, nullptr);
    ASSERT_EQ(mmioWrite(hmmio, "new", 3), 3);
    // The name was free when the replacement began, so the end has to check again; trusting the
    // first look would destroy this file.
    WriteFileBytes(name, {'o', 't', 'h', 'e', 'r'});
    int fdOther = ::open(name.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fdOther, LOCK_EX), 0);
    EXPECT_EQ(mmioEndReplace(hReplace, 1), MMIOERR_CANNOTOPEN);
    ::close(fdOther);
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"new.tga", {'o', 't', 'h', 'e', 'r'}}}));
}

TEST_P(Replace, FailedCreationOrNamingChangesNothing) {
    std::string name = dir.File("frame.tga");
    WriteFileBytes(name, {'o'});
    // The first creation happens in the begin step, so Put reports its own code. The second
    // happens when the end step gives the file its name, so the plain MMIOERR_CANNOTOPEN comes
    // back, for an existing and for a new target alike.
    ArmFault(FAULT_CREATE, 1);
    EXPECT_EQ(Put(name, {'n'}), MMIOERR_CANNOTOPEN + 100);
    ArmFault(FAULT_CREATE, 2);
    EXPECT_EQ(Put(name, {'n'}), MMIOERR_CANNOTOPEN);
    ArmFault(FAULT_CREATE, 2);
    EXPECT_EQ(Put(dir.File("new.tga"), {'n'}), MMIOERR_CANNOTOPEN);
    EXPECT_EQ(ListFolder(dir.Path()), (writetest::Listing{{"frame.tga", {'o'}}}));
}

INSTANTIATE_TEST_SUITE_P(Forms, Replace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Unnamed" : "Named"; });

TEST(FileSize, SizesBeyond4GiBComeWhole) {
    TempDir dir;
    std::string name = dir.File("sparse");
    WriteFileBytes(name, {1, 2, 3});
    // This is 4294967303; a size cut to 32 bits would read 7. The cast comes before the shift
    // because shifting a 32-bit int by 32 is undefined.
    const off_t cbSparse = (off_t(1) << 32) + 7;
    // truncate extends the file without writing the gap, so a file system with sparse files needs
    // hardly any disk space for it.
    ASSERT_EQ(::truncate(name.c_str(), cbSparse), 0);
    HMMIO hmmio = mmioOpen(name.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(hmmio, nullptr);
    std::int64_t cb = 0;
    EXPECT_EQ(mmioGetSize(hmmio, &cb), 1);
    EXPECT_EQ(cb, std::int64_t(cbSparse));
    mmioClose(hmmio, 0);
}

}  // namespace
