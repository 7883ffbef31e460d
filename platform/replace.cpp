// replace.cpp: whole-file replacement over POSIX: a uniquely named temporary file
// beside the target, a rename that puts it in place in one step, and removal.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr int cTempNameTries = 64;
constexpr int cchUniqueTail = 6;
constexpr char kUniqueAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned cUniqueAlphabet = sizeof kUniqueAlphabet - 1;

// A fresh pseudo-random number per call: time, process and a running count,
// stirred so that neighbouring calls differ in every character of the tail.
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

// Forms szFilename + ".XXXXXX.tmp" into achName; false when it does not fit.
bool FormTempName(LPCSTR szFilename, LPSTR achName, int cchName) {
    char achTail[cchUniqueTail + 1];
    unsigned long long x = NextUniqueSeed();
    for (int i = 0; i < cchUniqueTail; ++i, x /= cUniqueAlphabet) achTail[i] = kUniqueAlphabet[x % cUniqueAlphabet];
    achTail[cchUniqueTail] = '\0';
    int cch = std::snprintf(achName, std::size_t(cchName), "%s.%s.tmp", szFilename, achTail);
    return cch > 0 && cch < cchName;
}

// Makes the file achName exist, new and empty; false when the name is taken or
// the folder refuses it. The mode follows the process's file-creation mask.
bool CreateNewFile(LPCSTR achName, bool* pfNameTaken) {
    int fd;
    do fd = ::open(achName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    *pfNameTaken = fd < 0 && errno == EEXIST;
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// True when szFilename names nothing, or a regular file (through a link too).
bool IsFreeOrRegular(LPCSTR szFilename) {
    struct stat st;
    if (::stat(szFilename, &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

}  // namespace

HMMIO mmioCreateTemp(LPCSTR szFilename, LPSTR achTempName, int cchTempName) {
    if (szFilename == nullptr || achTempName == nullptr || cchTempName <= 0) return nullptr;
    for (int i = 0; i < cTempNameTries; ++i) {
        bool fNameTaken = false;
        if (!FormTempName(szFilename, achTempName, cchTempName)) break;
        if (!CreateNewFile(achTempName, &fNameTaken)) {
            if (fNameTaken) continue;
            break;
        }
        HMMIO hmmio = mmioOpen(achTempName, nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
        if (hmmio == nullptr) ::unlink(achTempName);
        return hmmio;
    }
    achTempName[0] = '\0';
    return nullptr;
}

// The rename is atomic: a reader, or a process killed at any point, sees the
// old file or the new one whole. The data is not forced to disk first (no
// fsync): that would cost more than the write itself, and durability across a
// power loss is left to the file system, as with every other file written.
UINT mmioRename(LPCSTR szFilename, LPCSTR szNewFilename) {
    if (szFilename == nullptr || szNewFilename == nullptr) return 1;
    if (!IsFreeOrRegular(szNewFilename)) return 1;
    return ::rename(szFilename, szNewFilename) == 0 ? 0 : 1;
}

UINT mmioRemove(LPCSTR szFilename) {
    if (szFilename == nullptr) return 1;
    return ::unlink(szFilename) == 0 ? 0 : 1;
}
