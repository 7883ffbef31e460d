// output_file.cpp: output names checked and links followed, temporary files
// renamed into place, and folders made for an output tidied after a failure.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "module_client.h"
#include "reasons.h"

namespace tgaseq {

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool g_keepExisting = false;

// The temporary files in hand, where a signal handler can read them: a slot
// is 0 when free, 1 while its name is written, 2 when it holds a name.
struct TempSlot {
    std::atomic<int> state{0};
    char name[PATH_MAX];
};
constexpr int kTempSlots = 256;
TempSlot g_temps[kTempSlots];

int RecordTemp(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int free = 0;
        if (!g_temps[i].state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(g_temps[i].name, name.c_str(), name.size() + 1);
        g_temps[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;  // more files in hand than slots: this one is not removed by a signal
}

void ForgetTemp(int slot) {
    if (slot >= 0) g_temps[slot].state.store(0, std::memory_order_release);
}

// rename that fails with EEXIST instead of replacing; link and unlink where
// the file system has no such rename.
int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

mode_t CurrentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The file that writing to path replaces: path itself, or the end of the chain
// of symbolic links it starts (which need not exist yet).
std::string FollowLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink(at.c_str(), buf, sizeof buf - 1);
        if (n < 0) return at;  // not a link (or not there): this is the file
        std::string link(buf, std::size_t(n));
        at = link.front() == '/' || at.find('/') == std::string::npos ? link : FolderOf(at) + "/" + link;
    }
    throw Failure(path + ": too many levels of symbolic links");
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    if (FollowLinks(a) == FollowLinks(b)) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RefuseNonRegular(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP) throw Failure(path + ": too many levels of symbolic links");
        return;
    }
    if (!S_ISREG(st.st_mode))
        throw Failure(path + ": is " + KindOf(st.st_mode) + ", not a regular file; the tool replaces only regular files");
}

void RefuseUnreplaceable(const std::string& path) {
    RefuseNonRegular(path);
    std::string target = FollowLinks(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throw Failure(path + ": the file is read-only for this user (" + ErrnoReason(errno) + "); it is left as it is");
    uid_t me = ::geteuid();
    struct stat folder {};
    std::string dir = FolderOf(target);
    if (me != 0 && st.st_uid != me && ::stat(dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && folder.st_uid != me)
        throw Failure(path + ": belongs to another user in the sticky folder " + dir +
                      ", where only its owner may replace it (permission denied); it is left as it is");
}

std::string ExistsText(const std::string& path) {
    return path + ": exists, and --no-clobber keeps what exists; nothing more is written";
}

void KeepExistingFiles() { g_keepExisting = true; }

void RemoveTempFilesNow() {
    for (TempSlot& slot : g_temps)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.name);
}

void InputFiles::Refuse(const std::string& output) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return;
    if (!looked_) {
        looked_ = true;
        struct stat in {};
        for (long i = 0; i < count_; ++i)
            if (::stat(name_(i).c_str(), &in) == 0) ids_.emplace(std::make_pair(in.st_dev, in.st_ino), i);
    }
    auto it = ids_.find({st.st_dev, st.st_ino});
    if (it != ids_.end())
        throw Failure(output + ": is " + name_(it->second) + ", which this run reads; the tool does not write over its input");
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    RefuseUnreplaceable(path_);
    target_ = FollowLinks(path_);
}

OutputFile::~OutputFile() { Discard(); }

int OutputFile::Create() {
    Discard();
    std::string folder = FolderOf(target_);
    temp_ = (target_.find('/') == std::string::npos ? std::string() : folder + "/") + ".tgaseq-XXXXXX.tmp";
    int fd = ::mkstemps(temp_.data(), 4);
    if (fd < 0) {
        int err = errno;
        temp_.clear();
        throw Failure(path_ + ": " + CreateFailureText(target_, err));
    }
    slot_ = RecordTemp(temp_);
    return fd;
}

void OutputFile::Commit() {
    if (temp_.empty()) throw Failure(path_ + ": nothing written");
    struct stat st {};
    bool replacing = ::stat(target_.c_str(), &st) == 0;
    // The owner and group first (changing them clears set-id bits), then the
    // mode; an owner this process may not give is left as its own.
    if (replacing && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::chown(temp_.c_str(), st.st_uid, st.st_gid) != 0 && ::chown(temp_.c_str(), uid_t(-1), st.st_gid) != 0) {
    }
    ::chmod(temp_.c_str(), replacing ? (st.st_mode & 07777) : (0666 & ~CurrentUmask()));
    int placed = g_keepExisting ? RenameNoReplace(temp_.c_str(), target_.c_str()) : ::rename(temp_.c_str(), target_.c_str());
    if (placed != 0) {
        int err = errno;
        Discard();
        if (err == EEXIST) throw Failure(ExistsText(path_));
        throw Failure(path_ + ": cannot put the file in place: " + ErrnoReason(err));
    }
    ForgetTemp(slot_);
    slot_ = -1;
    temp_.clear();
}

void OutputFile::Discard() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    ForgetTemp(slot_);  // after the unlink, so that a signal between them finds the name
    slot_ = -1;
    temp_.clear();
}

MadeFolders::~MadeFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

void MadeFolders::Make(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw Failure(p + ": is not a folder, so nothing can be made in it");
        return;
    }
    if (std::string parent = FolderOf(p); parent != p && parent != "." && parent != "/") Make(parent);
    if (::mkdir(p.c_str(), 0777) != 0) {
        if (errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
        int err = errno;
        std::string why = err == ENOENT ? "" : WriteFailureReason(p);
        throw Failure(p + ": cannot make the folder: " + (why.empty() ? ErrnoReason(err) : why));
    }
    made_.push_back(p);
}

}  // namespace tgaseq
