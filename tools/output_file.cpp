// output_file.cpp: output names checked and links followed, temporary files
// renamed into place, and folders made for an output tidied after a failure.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

mode_t CurrentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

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

void RefuseNonRegular(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP) throw Failure(path + ": too many levels of symbolic links");
        return;
    }
    if (!S_ISREG(st.st_mode))
        throw Failure(path + ": is " + KindOf(st.st_mode) + ", not a regular file; the tool replaces only regular files");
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
    RefuseNonRegular(path_);
    target_ = FollowLinks(path_);
}

OutputFile::~OutputFile() { Discard(); }

int OutputFile::Create() {
    Discard();
    std::string folder = FolderOf(target_);
    std::string base = target_.substr(target_.find_last_of('/') + 1);
    temp_ = (folder == "." && target_.find('/') == std::string::npos ? std::string() : folder + "/") + "." + base +
            ".tgaseq-XXXXXX";
    int fd = ::mkstemp(temp_.data());
    if (fd < 0) {
        int err = errno;
        temp_.clear();
        throw Failure(path_ + ": " + CreateFailureText(target_, err));
    }
    return fd;
}

void OutputFile::Commit() {
    if (temp_.empty()) throw Failure(path_ + ": nothing written");
    struct stat st {};
    mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    ::chmod(temp_.c_str(), mode);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        Discard();
        throw Failure(path_ + ": cannot put the file in place: " + ErrnoReason(err));
    }
    temp_.clear();
}

void OutputFile::Discard() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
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
