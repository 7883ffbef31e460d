// reasons.cpp: errno and libav codes in words, and the look at a folder that
// tells why writing into it failed.
#include "reasons.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace tgaseq {

// Turns error codes into phrases and, where a code alone says too little, examines the folder the
// file was to go into. AvReason passes errno-based libav codes on to ErrnoReason, and
// CreateFailureText asks WriteFailureReason first for codes that can stem from the folder, falling
// back to ErrnoReason when the folder shows nothing. No state is kept, so an answer describes the
// folder as it is after the failure.
std::string ErrnoReason(int err) {
    switch (err) {
    case ENOSPC: return "the disk is full (no space left on the device)";
    case EDQUOT: return "the disk quota is used up";
    case EROFS: return "the file system is read-only";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file or folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "it is a folder";
    case EFBIG: return "the file is too large for the file system";
    case ENAMETOOLONG: return "the name is too long";
    case ELOOP: return "too many levels of symbolic links";
    case EIO: return "input/output error (the disk or the device failed)";
    case ENOMEM: return "out of memory";
    default: return std::strerror(err);
    }
}

std::string AvReason(int err) {
    // libav's own codes are tags of far larger magnitude, so -4095 to -1 can be taken as negated
    // errno values: -ENOSPC comes out as the full-disk text.
    if (err < 0 && err > -4096) return ErrnoReason(-err);  // AVERROR(e) is -e on POSIX systems
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For a file directly under the root, such as "/a.tga", the substr would be empty, so the root
    // is spelled out.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WriteFailureReason(const std::string& file, unsigned long long need) {
    const std::string folder = FolderOf(file);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " does not exist";
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    struct statvfs vfs {};
    bool haveVfs = ::statvfs(folder.c_str(), &vfs) == 0;
    if (haveVfs && (vfs.f_flag & ST_RDONLY)) return "the folder " + folder + " is on a read-only file system";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + " is read-only for this user (permission denied)";
    // f_bavail counts blocks open to ordinary users, in units of f_frsize: 10 blocks of 4096 are
    // 40960 bytes, too few for a need of 50000. The cast comes first so that the product is formed
    // in the wide type.
    if (haveVfs && (unsigned long long)vfs.f_bavail * vfs.f_frsize < need)
        return ErrnoReason(ENOSPC) + ": " + std::to_string((unsigned long long)vfs.f_bavail * vfs.f_frsize) +
               " bytes free in " + folder;
    // Some file systems have no fixed inode table and report 0 for both counts, so a zero f_favail
    // counts as exhausted when f_files is nonzero.
    if (haveVfs && vfs.f_favail == 0 && vfs.f_files != 0) return "the disk has no free file entries (inodes) left";
    return "";
}

std::string CreateFailureText(const std::string& file, int err) {
    std::string why;
    if (err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR || err == ENOSPC)
        why = WriteFailureReason(file);
    return "cannot create the file: " + (why.empty() ? ErrnoReason(err) : why);
}

}  // namespace tgaseq
