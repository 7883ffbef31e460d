// file_system_host_test.cpp: writing and reading frames on real storage through
// the loaded module, from a second process run as the invoking user and, when
// that is root, as nobody: permissions, modes and owners, a folder that refuses
// new files, locks held by another process, links, a 250-byte name, a full
// disk, sparse files past 4 GiB, and writers killed at random moments.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/helper/helper_copies.h"
#include "host/helper/helper_frames.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/write_fixture.h"
#include "tgaseq/tgaseq.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using writetest::Bytes;
using writetest::ReadFileBytes;
using writetest::WriteFileBytes;

// ---- who writes --------------------------------------------------------------------

struct Actor {
    const char* label;
    bool fNobody;  // dropped to nobody with setpriv (only when the tests run as root)
};

const Actor kActors[] = {{"AsInvoker", false}, {"AsNobody", true}};

struct Ids {
    uid_t uid;
    gid_t gid;
};

Ids NobodyIds() {
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("nogroup");
    return Ids{pw != nullptr ? pw->pw_uid : 65534, gr != nullptr ? gr->gr_gid : 65534};
}

Ids IdsOf(const Actor& actor) { return actor.fNobody ? NobodyIds() : Ids{::geteuid(), ::getegid()}; }

bool IsRoot(const Actor& actor) { return !actor.fNobody && ::geteuid() == 0; }

// Someone other than the actor, whose files the actor did not make.
Ids OtherThan(const Actor& actor) { return actor.fNobody ? Ids{0, 0} : NobodyIds(); }

// A scratch folder every actor can reach, with copies of the helper and the
// module inside it (the build folder may be closed to nobody).
class Scratch {
public:
    Scratch() {
        helperframes::HelperCopies copies = helperframes::CopyHelperAndModule(root_.Path());
        helper_ = copies.helper;
        module_ = copies.module;
    }
    ~Scratch() {
        // Folders made read-only for a case are opened again so they can go.
        for (const auto& entry : fs::recursive_directory_iterator(root_.Path()))
            if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }

    // A folder of the scratch owned by ids, with mode.
    std::string Folder(const std::string& name, Ids ids, mode_t mode) const {
        std::string path = root_.File(name);
        fs::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), ids.uid, ids.gid), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }

    const std::string& Module() const { return module_; }

    // The helper's command line, dropped to nobody when the actor asks.
    std::vector<std::string> Command(const Actor& actor, std::vector<std::string> args) const {
        std::vector<std::string> argv;
        if (actor.fNobody) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        argv.push_back(helper_);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

private:
    testsupport::TempFolder root_{"fs"};
    std::string helper_, module_;
};

// Skips the nobody cases unless the tests run as root.
#define SKIP_UNLESS_ACTOR_AVAILABLE(actor)                                                       \
    do {                                                                                         \
        if ((actor).fNobody && ::geteuid() != 0) GTEST_SKIP() << "dropping to nobody needs root"; \
    } while (0)

// Write's result for one frame written as name by the actor (0 when the helper
// printed none).
HRESULT WriteAs(const Scratch& scratch, const Actor& actor, const std::string& name, int seed, mode_t uMask = 022,
                const std::string& cwd = "") {
    char achMask[8];
    std::snprintf(achMask, sizeof achMask, "%o", unsigned(uMask));
    ChildProcess child(scratch.Command(actor, {"write", scratch.Module(), name, std::to_string(seed), achMask}), cwd);
    std::string out = child.ReadLine();
    EXPECT_EQ(child.Wait(), 0) << name;
    EXPECT_FALSE(out.empty()) << "no result for " << name;
    return HRESULT(std::strtoul(out.c_str(), nullptr, 16));
}

// What the actor reads of the series name: "length L seed S".
std::string ReadAs(const Scratch& scratch, const Actor& actor, const std::string& name) {
    ChildProcess child(scratch.Command(actor, {"read", scratch.Module(), name}));
    std::string out = child.ReadLine();
    EXPECT_EQ(child.Wait(), 0) << name;
    return out;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

void PutFrame(const std::string& path, int seed, Ids owner, mode_t mode) {
    WriteFileBytes(path, writetest::ExpectedTga(helperframes::Frame(seed)));
    EXPECT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
}

int SeedIn(const std::string& path) { return helperframes::SeedOf(ReadFileBytes(path)); }

// ---- permissions, modes, owners and folders that refuse new files --------------------

enum class Owner { Actor, Other };

struct PermissionCase {
    const char* label;
    bool fFrame;           // a frame is there before the write
    mode_t frameMode;
    Owner frameOwner;
    mode_t folderMode;
    Owner folderOwner;
    mode_t uMask;          // the writer's file-creation mask
    HRESULT asRoot, asUser;
    bool fInPlaceAsUser;   // the user's write goes into the existing file itself
};

const PermissionCase kPermissionCases[] = {
    {"OwnFrame0644", true, 0644, Owner::Actor, 0755, Owner::Actor, 077, S_OK, S_OK, false},
    {"OwnFrame0600", true, 0600, Owner::Actor, 0755, Owner::Actor, 0, S_OK, S_OK, false},
    {"OwnFrame0444", true, 0444, Owner::Actor, 0755, Owner::Actor, 022, S_OK, AVIERR_FILEOPEN, false},
    {"OthersFrame0444", true, 0444, Owner::Other, 0755, Owner::Actor, 022, S_OK, AVIERR_FILEOPEN, false},
    {"OthersFrame0600", true, 0600, Owner::Other, 0755, Owner::Actor, 022, S_OK, AVIERR_FILEOPEN, false},
    {"OthersFrame0666", true, 0666, Owner::Other, 0755, Owner::Actor, 022, S_OK, S_OK, false},
    {"OwnFrame2750", true, 02750, Owner::Actor, 0755, Owner::Actor, 022, S_OK, S_OK, false},
    {"ReadOnlyFolderWritableFrame", true, 0644, Owner::Actor, 0555, Owner::Actor, 022, S_OK, S_OK, true},
    {"ReadOnlyFolderOthersWritableFrame", true, 0666, Owner::Other, 0555, Owner::Actor, 022, S_OK, S_OK, true},
    {"StickyFolderOthersWritableFrame", true, 0666, Owner::Other, 01777, Owner::Other, 022, S_OK, S_OK, true},
    {"StickyFolderOwnFrame", true, 0644, Owner::Actor, 01777, Owner::Other, 022, S_OK, S_OK, false},
    {"ReadOnlyFolderReadOnlyFrame", true, 0444, Owner::Actor, 0555, Owner::Actor, 022, S_OK, AVIERR_FILEOPEN, false},
    {"NewFrame", false, 0, Owner::Actor, 0755, Owner::Actor, 022, S_OK, S_OK, false},
    {"NewFrameUmask027", false, 0, Owner::Actor, 0755, Owner::Actor, 027, S_OK, S_OK, false},
    {"NewFrameUmask0", false, 0, Owner::Actor, 0755, Owner::Actor, 0, S_OK, S_OK, false},
    {"NewFrameInReadOnlyFolder", false, 0, Owner::Actor, 0555, Owner::Actor, 022, S_OK, AVIERR_FILEOPEN, false},
    {"NewFrameInOthersFolder", false, 0, Owner::Actor, 0755, Owner::Other, 022, S_OK, AVIERR_FILEOPEN, false},
};

class FramePermissions : public ::testing::TestWithParam<std::tuple<Actor, PermissionCase>> {};

TEST_P(FramePermissions, WriteKeepsWhatAnInPlaceWriteWouldAndRefusesWhatItWouldRefuse) {
    const auto& [actor, c] = GetParam();
    SKIP_UNLESS_ACTOR_AVAILABLE(actor);
    bool fRoot = IsRoot(actor);
    bool fNeedsOther = c.frameOwner == Owner::Other || c.folderOwner == Owner::Other;
    if (fNeedsOther && ::geteuid() != 0) GTEST_SKIP() << "files of another user need root";
    Scratch scratch;
    Ids me = IdsOf(actor), other = OtherThan(actor);
    Ids frameIds = c.frameOwner == Owner::Actor ? me : other;
    std::string folder = scratch.Folder("frames", c.folderOwner == Owner::Actor ? me : other, 0755);
    std::string frame = folder + "/SHOT0010.TGA";
    if (c.fFrame) PutFrame(frame, 7, frameIds, c.frameMode);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    struct stat before {};
    if (c.fFrame) before = StatOf(frame);

    HRESULT expected = fRoot ? c.asRoot : c.asUser;
    EXPECT_EQ(WriteAs(scratch, actor, frame, 9, c.uMask), expected);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    if (expected != S_OK) {
        EXPECT_EQ(names.size(), c.fFrame ? 1u : 0u);
        if (!c.fFrame) return;
        struct stat after = StatOf(frame);
        EXPECT_EQ(SeedIn(frame), 7);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        return;
    }
    EXPECT_EQ(names, std::vector<std::string>{"SHOT0010.TGA"});
    EXPECT_EQ(SeedIn(frame), 9);
    struct stat after = StatOf(frame);
    mode_t expectedMode = c.fFrame ? c.frameMode : (0666 & ~c.uMask);
    EXPECT_EQ(after.st_mode & 07777, expectedMode);
    Ids expectedIds = c.fFrame && (fRoot || c.frameOwner == Owner::Actor) ? frameIds : me;
    if (!fRoot && c.fInPlaceAsUser) expectedIds = frameIds;  // the very same file
    EXPECT_EQ(after.st_uid, expectedIds.uid);
    EXPECT_EQ(after.st_gid, expectedIds.gid);
    if (c.fFrame) {
        EXPECT_EQ(after.st_ino == before.st_ino, !fRoot && c.fInPlaceAsUser);
    }
}

std::string ActorCaseName(const Actor& actor, const char* label) { return std::string(actor.label) + "_" + label; }

INSTANTIATE_TEST_SUITE_P(Cases, FramePermissions,
                         ::testing::Combine(::testing::ValuesIn(kActors), ::testing::ValuesIn(kPermissionCases)),
                         [](const auto& param) {
                             return ActorCaseName(std::get<0>(param.param), std::get<1>(param.param).label);
                         });

// ---- one frame, written by each actor ------------------------------------------------

class FrameFiles : public ::testing::TestWithParam<Actor> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ACTOR_AVAILABLE(GetParam());
        me = IdsOf(GetParam());
        folder = scratch.Folder("frames", me, 0755);
    }
    HRESULT Write(const std::string& name, int seed, const std::string& cwd = "") {
        return WriteAs(scratch, GetParam(), name, seed, 022, cwd);
    }
    std::vector<std::string> Names(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Scratch scratch;
    Ids me{};
    std::string folder;
};

// Any advisory lock another process holds on the frame refuses the write and
// changes nothing; once the lock is gone the write goes through.
TEST_P(FrameFiles, LockHeldByAnotherProcessRefusesTheWrite) {
    std::string frame = folder + "/SHOT0010.TGA";
    PutFrame(frame, 3, me, 0644);
    ino_t ino = StatOf(frame).st_ino;
    for (const char* how : {"sh", "ex"}) {
        ChildProcess holder(scratch.Command(kActors[0], {"hold", frame, how}));
        ASSERT_EQ(holder.ReadLine(), "locked") << how;
        EXPECT_EQ(Write(frame, 4), AVIERR_FILEOPEN) << how;
        EXPECT_EQ(SeedIn(frame), 3) << how;
        EXPECT_EQ(StatOf(frame).st_ino, ino) << how;
        EXPECT_EQ(Names(folder), std::vector<std::string>{"SHOT0010.TGA"}) << how;
        holder.CloseStdin();
        EXPECT_EQ(holder.Wait(), 0);
    }
    EXPECT_EQ(Write(frame, 4), S_OK);
    EXPECT_EQ(SeedIn(frame), 4);
}

// A frame name that is a symbolic link stays the link; the file it points to,
// through a chain of links and relative to each link's folder, is replaced in
// its own folder. A link to nothing yet makes its target.
TEST_P(FrameFiles, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    std::string real = scratch.Folder("real", me, 0755);
    PutFrame(real + "/take3.tga", 1, me, 0640);
    fs::create_symlink("../real/take3.tga", folder + "/hop.tga");
    fs::create_symlink("hop.tga", folder + "/SHOT0010.TGA");
    fs::create_symlink(real + "/take4.tga", folder + "/SHOT0011.TGA");
    EXPECT_EQ(Write(folder + "/SHOT0010.TGA", 2), S_OK);
    EXPECT_EQ(Write(folder + "/SHOT0011.TGA", 5), S_OK);
    EXPECT_TRUE(fs::is_symlink(folder + "/SHOT0010.TGA"));
    EXPECT_TRUE(fs::is_symlink(folder + "/SHOT0011.TGA"));
    EXPECT_EQ(fs::read_symlink(folder + "/SHOT0010.TGA"), "hop.tga");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"SHOT0010.TGA", "SHOT0011.TGA", "hop.tga"}));
    EXPECT_EQ(Names(real), (std::vector<std::string>{"take3.tga", "take4.tga"}));
    EXPECT_EQ(SeedIn(real + "/take3.tga"), 2);
    EXPECT_EQ(SeedIn(real + "/take4.tga"), 5);
    EXPECT_EQ(StatOf(real + "/take3.tga").st_mode & 07777, mode_t(0640));
    EXPECT_EQ(ReadAs(scratch, GetParam(), folder + "/SHOT0010.TGA"), "length 2 seed 2");
}

// A frame with other hard links gets a file of its own, as every saver that
// replaces files whole gives it; the other names keep the old frame.
TEST_P(FrameFiles, HardLinkedFrameGetsANewFileAndTheOtherNameKeepsTheOld) {
    std::string frame = folder + "/SHOT0010.TGA";
    PutFrame(frame, 1, me, 0644);
    fs::create_hard_link(frame, folder + "/keep.tga");
    EXPECT_EQ(Write(frame, 2), S_OK);
    EXPECT_EQ(SeedIn(frame), 2);
    EXPECT_EQ(SeedIn(folder + "/keep.tga"), 1);
    EXPECT_EQ(StatOf(frame).st_nlink, 1u);
    EXPECT_EQ(StatOf(folder + "/keep.tga").st_nlink, 1u);
}

// A last component of 250 bytes (the whole relative name) is written, replaced
// and read back: the temporary name never grows past the file system's limit.
TEST_P(FrameFiles, NameOf250BytesIsWrittenReplacedAndRead) {
    std::string name = std::string(242, 'L') + "0010.TGA";
    ASSERT_EQ(name.size(), 250u);
    EXPECT_EQ(Write(name, 1, folder), S_OK);
    EXPECT_EQ(Write(name, 2, folder), S_OK);
    EXPECT_EQ(Names(folder), std::vector<std::string>{name});
    EXPECT_EQ(SeedIn(folder + "/" + name), 2);
}

// A disk too full for the new frame: the write fails, the previous frame (or
// the absence of one) stays and no other file is left, however much of the
// frame's one gathered write got onto the disk first.
TEST_P(FrameFiles, FullDiskLeavesThePreviousFrameWhole) {
    std::string disk = folder + "/disk";
    fs::create_directory(disk);
    // Room for one 57 618-byte frame (15 pages) and 9 pages of the next.
    std::string options = "size=96k,mode=0755,uid=" + std::to_string(me.uid) + ",gid=" + std::to_string(me.gid);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    std::string frame = disk + "/SHOT0010.TGA";
    ASSERT_EQ(Write(frame, 1), S_OK);
    EXPECT_EQ(Write(frame, 2), AVIERR_FILEWRITE);
    EXPECT_EQ(SeedIn(frame), 1);
    EXPECT_EQ(Names(disk), std::vector<std::string>{"SHOT0010.TGA"});
    EXPECT_EQ(Write(disk + "/SHOT0011.TGA", 3), AVIERR_FILEWRITE);
    EXPECT_EQ(Names(disk), std::vector<std::string>{"SHOT0010.TGA"});
    EXPECT_EQ(SeedIn(frame), 1);
}

// Only the bytes the pixels take are read: a whole frame followed by
// gigabytes of anything (sparse, so no disk is spent) reads as it does alone.
TEST_P(FrameFiles, FrameInAFileOverTwoOrFourGiBReads) {
    const std::uint64_t cbFrame = writetest::ExpectedTga(helperframes::Frame(0)).size();
    const std::uint64_t sizes[] = {cbFrame + 100, (std::uint64_t(1) << 31) + 1, (std::uint64_t(1) << 32) + 5};
    int seed = 10;
    for (std::uint64_t cbFile : sizes) {
        for (int i = 0; i < 2; ++i) PutFrame(folder + "/BIG" + std::to_string(10 + i) + ".TGA", seed + i, me, 0644);
        ASSERT_EQ(::truncate((folder + "/BIG10.TGA").c_str(), off_t(cbFile)), 0);
        EXPECT_EQ(ReadAs(scratch, GetParam(), folder + "/BIG10.TGA"), "length 2 seed " + std::to_string(seed)) << cbFile;
        seed += 2;
    }
}

// A writer rewriting a series is killed at random moments, many times over:
// every frame is then old or new and whole, and the folder holds the frames
// alone. The only name a killed writer can leave is the link it makes in the
// instant before its rename, under the fixed name of that frame's file, which
// the next write of the frame takes back.
TEST_P(FrameFiles, WriterKilledAtRandomMomentsLeavesWholeFramesOnly) {
    constexpr int kFrames = 4;
    constexpr int kKills = 200;
    for (int i = 0; i < kFrames; ++i) PutFrame(folder + "/KILL000" + std::to_string(i) + ".TGA", 0, me, 0644);
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> delayUs(0, 6000);
    int cLeftovers = 0;
    for (int k = 0; k < kKills; ++k) {
        ChildProcess writer(scratch.Command(GetParam(), {"churn", scratch.Module(), folder + "/KILL0000.TGA",
                                                          std::to_string(kFrames)}));
        ASSERT_EQ(writer.ReadLine(), "writing");
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        writer.Signal(SIGKILL);
        writer.Wait();
        std::vector<std::string> names = Names(folder), reclaimable;
        for (const std::string& name : names) {
            if (name.rfind("KILL000", 0) != 0) continue;
            EXPECT_GE(SeedIn(folder + "/" + name), 0) << name << " after kill " << k;
            char achTemp[64];
            std::snprintf(achTemp, sizeof achTemp, ".tgaseq-%016llx.tmp",
                          (unsigned long long)StatOf(folder + "/" + name).st_ino);
            reclaimable.push_back(achTemp);
        }
        for (const std::string& name : names) {
            if (name.rfind("KILL000", 0) == 0) continue;
            ++cLeftovers;
            EXPECT_NE(std::find(reclaimable.begin(), reclaimable.end(), name), reclaimable.end())
                << name << " is no frame's temporary name, after kill " << k;
            EXPECT_GE(SeedIn(folder + "/" + name), 0) << name;
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("writers killed: %d, links seen before their rename (counted after each kill): %d\n", kKills,
                cLeftovers);
    // One more whole write of every frame takes back whatever name a kill left.
    std::vector<std::string> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back("KILL000" + std::to_string(i) + ".TGA");
        EXPECT_EQ(Write(folder + "/" + frames.back(), 40 + i), S_OK);
        EXPECT_EQ(SeedIn(folder + "/" + frames.back()), 40 + i);
    }
    EXPECT_EQ(Names(folder), frames);
}

INSTANTIATE_TEST_SUITE_P(Actors, FrameFiles, ::testing::ValuesIn(kActors),
                         [](const ::testing::TestParamInfo<Actor>& param) { return param.param.label; });

}  // namespace
