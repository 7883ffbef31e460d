// replace.cpp: whole-file replacement over POSIX: the final target of the name,
// its exclusive lock, a new file in its folder (unnamed where the file system
// offers it, else under a short temporary name), and the step that puts it in place.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/mmio_posix.h"
#include "platform/platform.h"

namespace {

constexpr int cLinksMax = 40;               // symbolic links followed, as the kernel does
constexpr int cTempNameTries = 16;
constexpr int cchTempName = 28;             // ".tgaseq-" + 16 hex digits + ".tmp"
constexpr mode_t uNewFileMode = 0666;       // less the file-creation mask
constexpr mode_t uPrivateMode = 0600;       // until the old file's bits are copied
constexpr mode_t uPermissionBits = 07777;

enum REPLACEFORM { REPLACE_UNNAMED, REPLACE_NAMED, REPLACE_INPLACE };

}  // namespace

struct MMIOREPLACE {
    HMMIO hmmio;                   // the new contents' file
    REPLACEFORM form;
    int fdFolder;                  // the target's folder
    int fdTarget;                  // the existing file, locked; -1 for a new one or once hmmio holds it
    struct stat stTarget;          // the existing file as it was found
    char achName[NAME_MAX + 1];    // the target's name in its folder
    char achTemp[cchTempName + 1]; // the temporary name, while the new file has one
};

namespace {

void CloseIfOpen(int fd) {
    if (fd >= 0) ::close(fd);
}

// ---- the target ------------------------------------------------------------------

// Follows symbolic links in the last component of achPath (PATH_MAX bytes) to
// the name that holds the file, or would hold it; a relative link counts from
// the folder of the link. False on a loop or a name that does not fit.
bool ResolveFinalName(char* achPath) {
    for (int i = 0; i <= cLinksMax; ++i) {  // cLinksMax links, then the name that is none
        char achLink[PATH_MAX];
        ssize_t cch = ::readlink(achPath, achLink, sizeof achLink - 1);
        if (cch < 0) return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there yet
        achLink[cch] = '\0';
        const char* pSlash = std::strrchr(achPath, '/');
        std::size_t cchFolder = achLink[0] == '/' || pSlash == nullptr ? 0 : std::size_t(pSlash - achPath) + 1;
        if (cchFolder + std::size_t(cch) >= PATH_MAX) return false;
        std::memmove(achPath + cchFolder, achLink, std::size_t(cch) + 1);
    }
    return false;
}

// Opens the folder of achPath and copies its last component to achName.
int OpenFolderOf(const char* achPath, char* achName) {
    const char* pSlash = std::strrchr(achPath, '/');
    const char* pName = pSlash == nullptr ? achPath : pSlash + 1;
    if (std::strlen(pName) > NAME_MAX || *pName == '\0') return -1;
    std::strcpy(achName, pName);
    char achFolder[PATH_MAX];
    if (pSlash == nullptr) std::strcpy(achFolder, ".");
    else if (pSlash == achPath) std::strcpy(achFolder, "/");
    else {
        std::memcpy(achFolder, achPath, std::size_t(pSlash - achPath));
        achFolder[pSlash - achPath] = '\0';
    }
    return ::open(achFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The existing file opened for writing, which is the permission check, and
// locked exclusively without waiting: anyone else's lock refuses it. -1 with
// errno ENOENT when there is no such file, ELOOP when the name is a symbolic
// link. Nothing about the file changes. The descriptor stays non-blocking
// until the file itself is written (MakeBlocking).
int OpenAndLockTarget(int fdFolder, const char* achName, struct stat* pst) {
    int fd;
    do fd = ::openat(fdFolder, achName, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    bool ok = ::fstat(fd, pst) == 0 && S_ISREG(pst->st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!ok) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The old file's descriptor, opened non-blocking so that the open never waits,
// made blocking for writing into it.
bool MakeBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens the folder of achPath and the existing file in it, if any. A name that
// is a symbolic link is followed to its final name (in achPath) and the folder
// of that opened instead; asking first for the file itself saves asking every
// frame's name for a link. False when refused.
bool OpenTarget(MMIOREPLACE* pReplace, char* achPath) {
    for (int i = 0; i < 2; ++i) {
        pReplace->fdFolder = OpenFolderOf(achPath, pReplace->achName);
        if (pReplace->fdFolder < 0) return false;
        pReplace->fdTarget = OpenAndLockTarget(pReplace->fdFolder, pReplace->achName, &pReplace->stTarget);
        if (pReplace->fdTarget >= 0 || errno == ENOENT) return true;
        if (errno != ELOOP || i > 0 || !ResolveFinalName(achPath)) return false;
        ::close(std::exchange(pReplace->fdFolder, -1));
    }
    return false;
}

// ---- the new file ------------------------------------------------------------------

// A fresh pseudo-random number per call: time, process and a running count,
// stirred so that neighbouring calls differ in every digit.
unsigned long long NextUniqueSeed() {
    static thread_local unsigned long long s_ullCount = 0;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long x = (unsigned long long)ts.tv_nsec ^ ((unsigned long long)ts.tv_sec << 30) ^
                           ((unsigned long long)::getpid() << 17) ^ (++s_ullCount * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return x;
}

// The temporary name: of fixed length, so it fits wherever the target's name
// does. Replacing an existing file it is made of that file's inode number, which
// no other file in the folder has while the file lives; the writer holding its
// lock is then the only one that can be using the name, and a name left by a
// killed writer is taken back by the next write of the same file.
void FormTempName(MMIOREPLACE* pReplace) {
    unsigned long long ullTag = pReplace->fdTarget >= 0 ? (unsigned long long)pReplace->stTarget.st_ino : NextUniqueSeed();
    std::snprintf(pReplace->achTemp, sizeof pReplace->achTemp, ".tgaseq-%016llx.tmp", ullTag);
}

bool IsTempNameReclaimable(const MMIOREPLACE* pReplace) { return pReplace->fdTarget >= 0; }

// Whether achName in fdFolder is still the file open at fd.
bool NameHoldsFile(int fdFolder, const char* achName, int fd) {
    struct stat stName, stFile;
    return ::fstatat(fdFolder, achName, &stName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &stFile) == 0 &&
           stName.st_ino == stFile.st_ino && stName.st_dev == stFile.st_dev;
}

// Every new file is held with an exclusive lock by its writer from before it has
// a name (or from the moment it has one) until the replacement ends, so a file
// under a temporary name that nobody holds was left by a writer that died.
bool HoldNewFile(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// A new file in the folder with no name at all; -1 with errno EOPNOTSUPP where
// the file system (or a test) offers none. It is held (fHold) when it will
// have a temporary name; a new frame's file goes straight to its own name.
int CreateUnnamedFile(int fdFolder, mode_t mode, bool fHold) {
    if (!AreUnnamedFilesOffered()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do fd = ::openat(fdFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 && fHold && !HoldNewFile(fd)) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

bool OffersNoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// A new file under the temporary name, made and opened in one call so that it
// is never opened by name again.
int CreateNamedFile(MMIOREPLACE* pReplace, mode_t mode) {
    for (int i = 0; i < cTempNameTries; ++i) {
        FormTempName(pReplace);
        int fd;
        do fd = ::openat(pReplace->fdFolder, pReplace->achTemp, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        // Between its making and its lock another writer may have taken the
        // file for a dead writer's and removed it: then try again.
        if (fd >= 0 && HoldNewFile(fd) && NameHoldsFile(pReplace->fdFolder, pReplace->achTemp, fd)) return fd;
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno != EEXIST) return fd;
        if (IsTempNameReclaimable(pReplace)) ::unlinkat(pReplace->fdFolder, pReplace->achTemp, 0);
    }
    return -1;
}

// The old file's owner and group where the process may set them (the group
// alone when the owner is refused), then its permission bits, which a change of
// owner may clear; each only where the new file's differ. Done once the
// contents are written, since a write by a process without the privilege
// clears the set-id bits.
bool CopyOwnerAndMode(int fd, const struct stat& st) {
    struct stat stNew;
    bool fKnown = ::fstat(fd, &stNew) == 0;
    if (!fKnown || stNew.st_uid != st.st_uid || stNew.st_gid != st.st_gid) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), st.st_gid);
        fKnown = false;
    }
    if (fKnown && (stNew.st_mode & uPermissionBits) == (st.st_mode & uPermissionBits)) return true;
    return ::fchmod(fd, st.st_mode & uPermissionBits) == 0;
}

bool RefusesNewFiles(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Makes the file the new contents go to: unnamed, else named, else, when the
// folder refuses new files, the existing file itself. -1 when none can be had.
// An unnamed file replacing one starts with its permission bits (less the
// set-id ones, which writing would clear), as nobody can open it meanwhile; a
// named one is private until it is written.
int CreateReplacementFile(MMIOREPLACE* pReplace) {
    if (TakeFault(FAULT_CREATE)) return -1;
    bool fExisting = pReplace->fdTarget >= 0;
    pReplace->form = REPLACE_UNNAMED;
    mode_t modeUnnamed = fExisting ? pReplace->stTarget.st_mode & 0777 : uNewFileMode;
    int fd = CreateUnnamedFile(pReplace->fdFolder, modeUnnamed, fExisting);
    if (fd < 0 && OffersNoUnnamedFiles(errno)) {
        pReplace->form = REPLACE_NAMED;
        fd = CreateNamedFile(pReplace, fExisting ? uPrivateMode : uNewFileMode);
        if (fd < 0) pReplace->achTemp[0] = '\0';
    }
    if (fd < 0 && fExisting && RefusesNewFiles(errno)) {
        pReplace->form = REPLACE_INPLACE;
        return MakeBlocking(pReplace->fdTarget) ? std::exchange(pReplace->fdTarget, -1) : -1;
    }
    return fd;
}

void FreeReplace(MMIOREPLACE* pReplace) {
    if (pReplace->hmmio != nullptr) mmioClose(pReplace->hmmio, 0);
    CloseIfOpen(pReplace->fdTarget);
    CloseIfOpen(pReplace->fdFolder);
    delete pReplace;
}

// ---- putting it in place ---------------------------------------------------------------

// Gives the unnamed file the name achNewName in the folder: from its descriptor
// (allowed to its opener on recent kernels, to CAP_DAC_READ_SEARCH on all),
// else through its /proc link, which needs no privilege.
bool LinkUnnamedFile(int fd, int fdFolder, const char* achNewName) {
    if (::linkat(fd, "", fdFolder, achNewName, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    char achProc[64];
    std::snprintf(achProc, sizeof achProc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, achProc, fdFolder, achNewName, AT_SYMLINK_FOLLOW) == 0;
}

// Moves the temporary name over the target's. On failure the temporary name
// goes, and the result is the reason (an errno value).
int RenameTempOverTarget(MMIOREPLACE* pReplace) {
    if (::renameat(pReplace->fdFolder, pReplace->achTemp, pReplace->fdFolder, pReplace->achName) == 0) return 0;
    int err = errno;
    ::unlinkat(pReplace->fdFolder, pReplace->achTemp, 0);
    return err;
}

// An unnamed file takes the name: a new frame gets it directly, and never over
// a file another process made under the name meanwhile; an existing one cannot
// be replaced by a link, so the file is linked under the temporary name and
// renamed over the old one, two calls apart. 0, or the errno of the failure.
int CommitUnnamed(MMIOREPLACE* pReplace, int fd) {
    if (TakeFault(FAULT_CREATE)) return ENOSPC;
    if (pReplace->fdTarget < 0) return LinkUnnamedFile(fd, pReplace->fdFolder, pReplace->achName) ? 0 : errno;
    FormTempName(pReplace);
    if (!LinkUnnamedFile(fd, pReplace->fdFolder, pReplace->achTemp)) {
        if (errno != EEXIST || !IsTempNameReclaimable(pReplace)) return errno;
        ::unlinkat(pReplace->fdFolder, pReplace->achTemp, 0);
        if (!LinkUnnamedFile(fd, pReplace->fdFolder, pReplace->achTemp)) return errno;
    }
    return RenameTempOverTarget(pReplace);
}

// Gives a new frame the temporary file's name only while no file has it: a
// file another process made under the name meanwhile is never replaced. Where
// the file system can neither rename without replacing nor make hard links (SMB
// shares), the rename replaces. 0, or the errno of the failure.
int PlaceTempAsNewFile(MMIOREPLACE* pReplace) {
    int fdFolder = pReplace->fdFolder;
    int err = ::renameat2(fdFolder, pReplace->achTemp, fdFolder, pReplace->achName, RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        err = ::linkat(fdFolder, pReplace->achTemp, fdFolder, pReplace->achName, 0) == 0 ? 0 : errno;
        if (err == 0) ::unlinkat(fdFolder, pReplace->achTemp, 0);
        else if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) return RenameTempOverTarget(pReplace);
    }
    if (err != 0) ::unlinkat(fdFolder, pReplace->achTemp, 0);
    return err;
}

// A named file is closed first, so that a write the file system reports only
// at close (as network file systems do) keeps it from taking the name; a second
// descriptor keeps the new file held until it has the name. EIO for such a
// failure, else 0 or the errno of the step that names it.
int CommitNamed(MMIOREPLACE* pReplace) {
    int fdHold = ::fcntl(mmioDescriptorOf(pReplace->hmmio), F_DUPFD_CLOEXEC, 0);
    int err = 0;
    if (mmioClose(std::exchange(pReplace->hmmio, nullptr), 0) != 0) err = EIO;
    else if (TakeFault(FAULT_CREATE)) err = ENOSPC;
    if (err != 0) ::unlinkat(pReplace->fdFolder, pReplace->achTemp, 0);
    else err = pReplace->fdTarget < 0 ? PlaceTempAsNewFile(pReplace) : RenameTempOverTarget(pReplace);
    CloseIfOpen(fdHold);
    return err;
}

// The file's bytes from the start, as far as they were written.
bool CutToWrittenLength(int fd) {
    off_t cb = ::lseek(fd, 0, SEEK_CUR);
    return cb >= 0 && ::ftruncate(fd, cb) == 0;
}

// Copies all of fdFrom into the start of fdTo and cuts fdTo to that length.
bool CopyIntoFile(int fdFrom, int fdTo) {
    char ach[16384];
    off_t off = 0;
    for (;;) {
        ssize_t cch = ::pread(fdFrom, ach, sizeof ach, off);
        if (cch < 0 && errno == EINTR) continue;
        if (cch < 0) return false;
        if (cch == 0) break;
        for (ssize_t done = 0; done < cch;) {
            ssize_t n = ::pwrite(fdTo, ach + done, std::size_t(cch - done), off + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
        }
        off += cch;
    }
    return ::ftruncate(fdTo, off) == 0;
}

// A folder may let a new file be made but not take the name of the frame (a
// sticky folder and a frame of another user): the frame is then written in
// place from the new file, as an in-place write would have left it.
bool RefusesTheName(int err) { return err == EPERM || err == EACCES; }

UINT CommitReplace(MMIOREPLACE* pReplace) {
    int fd = mmioDescriptorOf(pReplace->hmmio);
    if (pReplace->form == REPLACE_INPLACE) return CutToWrittenLength(fd) ? 0 : MMIOERR_CANNOTWRITE;
    bool fExisting = pReplace->fdTarget >= 0;
    if (fExisting && !CopyOwnerAndMode(fd, pReplace->stTarget)) {
        if (pReplace->form == REPLACE_NAMED) ::unlinkat(pReplace->fdFolder, pReplace->achTemp, 0);
        return MMIOERR_CANNOTOPEN;
    }
    // The new contents stay readable for the in-place fallback: an unnamed file
    // stays open to the end, a named one is closed by its commit.
    bool fUnnamed = pReplace->form == REPLACE_UNNAMED;
    int fdDup = fExisting && !fUnnamed ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    int fdContents = fUnnamed ? fd : fdDup;
    int err = fUnnamed ? CommitUnnamed(pReplace, fd) : CommitNamed(pReplace);
    UINT uResult = err == 0 ? 0 : err == EIO ? MMIOERR_CANNOTWRITE : MMIOERR_CANNOTOPEN;
    if (err != 0 && fExisting && fdContents >= 0 && RefusesTheName(err))
        uResult = MakeBlocking(pReplace->fdTarget) && CopyIntoFile(fdContents, pReplace->fdTarget) ? 0 : MMIOERR_CANNOTWRITE;
    CloseIfOpen(fdDup);
    return uResult;
}

// A name this module gives temporary files: ".tgaseq-", 16 hex digits, ".tmp".
bool IsTempName(const char* szName) {
    constexpr char achHead[] = ".tgaseq-";
    constexpr char achTail[] = ".tmp";
    constexpr std::size_t cchHead = sizeof achHead - 1, cchDigits = 16;
    if (std::strlen(szName) != std::size_t(cchTempName) || std::strncmp(szName, achHead, cchHead) != 0 ||
        std::strcmp(szName + cchHead + cchDigits, achTail) != 0)
        return false;
    for (std::size_t i = cchHead; i < cchHead + cchDigits; ++i)
        if (std::strchr("0123456789abcdef", szName[i]) == nullptr) return false;
    return true;
}

// Removes achName when it is a regular file that no writer holds.
void ReclaimIfAbandoned(int fdFolder, const char* achName) {
    int fd = ::openat(fdFolder, achName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NameHoldsFile(fdFolder, achName, fd))
        ::unlinkat(fdFolder, achName, 0);
    ::close(fd);
}

}  // namespace

void mmioReclaimTempFiles(LPCSTR szFilename) {
    if (szFilename == nullptr || std::strlen(szFilename) >= PATH_MAX) return;
    char achName[NAME_MAX + 1];
    int fdFolder = OpenFolderOf(szFilename, achName);
    if (fdFolder < 0) return;
    int fdList = ::openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* pDir = fdList < 0 ? nullptr : ::fdopendir(fdList);
    if (pDir == nullptr) CloseIfOpen(fdList);
    while (pDir != nullptr) {
        const dirent* pEntry = ::readdir(pDir);
        if (pEntry == nullptr) break;
        if (IsTempName(pEntry->d_name)) ReclaimIfAbandoned(fdFolder, pEntry->d_name);
    }
    if (pDir != nullptr) ::closedir(pDir);
    ::close(fdFolder);
}

HREPLACE mmioBeginReplace(LPCSTR szFilename, HMMIO* phmmio) {
    if (szFilename == nullptr || phmmio == nullptr || std::strlen(szFilename) >= PATH_MAX) return nullptr;
    char achPath[PATH_MAX];
    std::strcpy(achPath, szFilename);
    MMIOREPLACE* pReplace = new (std::nothrow) MMIOREPLACE{};
    if (pReplace == nullptr) return nullptr;
    pReplace->fdFolder = pReplace->fdTarget = -1;
    int fd = OpenTarget(pReplace, achPath) ? CreateReplacementFile(pReplace) : -1;
    pReplace->hmmio = mmioOpenDescriptor(fd);
    if (pReplace->hmmio == nullptr) {
        if (fd >= 0 && pReplace->form == REPLACE_NAMED) ::unlinkat(pReplace->fdFolder, pReplace->achTemp, 0);
        FreeReplace(pReplace);
        return nullptr;
    }
    *phmmio = pReplace->hmmio;
    return pReplace;
}

// The data is not forced to disk (no fsync): a crash of the host leaves the old
// file or the new one whole, and what a power loss leaves is the file system's
// to say, as with every other file written.
UINT mmioEndReplace(HREPLACE hReplace, BOOL fCommit) {
    if (hReplace == nullptr) return MMIOERR_CANNOTOPEN;
    UINT uResult = 0;
    if (fCommit) uResult = CommitReplace(hReplace);
    else if (hReplace->form == REPLACE_NAMED) ::unlinkat(hReplace->fdFolder, hReplace->achTemp, 0);
    FreeReplace(hReplace);
    return uResult;
}
