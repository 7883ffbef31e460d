// folder_list.cpp: one pass over a folder's entries, reporting the regular files
// whose names lie between a prefix and a suffix; what a series is counted from.
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// Entries are read in large batches: on network storage every batch is one
// request, and a batch of this size holds thousands of names.
constexpr std::size_t cbListBatch = 256 * 1024;

// The folder part of szPathPrefix (up to its last '/') into achFolder; the
// name part is returned. A prefix without '/' lies in the current folder.
LPCSTR SplitPathPrefix(LPCSTR szPathPrefix, char (&achFolder)[PATH_MAX]) {
    LPCSTR pSlash = std::strrchr(szPathPrefix, '/');
    if (pSlash == nullptr) {
        std::strcpy(achFolder, ".");
        return szPathPrefix;
    }
    std::size_t cch = pSlash == szPathPrefix ? 1 : std::size_t(pSlash - szPathPrefix);
    if (cch >= sizeof achFolder) return nullptr;
    std::memcpy(achFolder, szPathPrefix, cch);
    achFolder[cch] = '\0';
    return pSlash + 1;
}

// A regular file, or a link that leads to one. The listing gives the type of
// most entries; links and entries of unknown type are asked about by name.
bool IsRegularEntry(int fdFolder, const dirent64& entry) {
    if (entry.d_type == DT_REG) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(fdFolder, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

struct MATCH {
    LPCSTR szNamePrefix;
    std::size_t cchPrefix;
    LPCSTR szSuffix;
    std::size_t cchSuffix;
};

// The bytes of szName between the prefix and the suffix, or null when it has not both.
LPCSTR MiddleOf(const MATCH& match, LPCSTR szName, std::size_t* pcch) {
    std::size_t cch = std::strlen(szName);
    if (cch < match.cchPrefix + match.cchSuffix) return nullptr;
    if (std::memcmp(szName, match.szNamePrefix, match.cchPrefix) != 0) return nullptr;
    if (std::memcmp(szName + cch - match.cchSuffix, match.szSuffix, match.cchSuffix) != 0) return nullptr;
    *pcch = cch - match.cchPrefix - match.cchSuffix;
    return szName + match.cchPrefix;
}

// Reports the matching regular files of one batch; false once the caller has had enough.
bool ReportBatch(int fdFolder, const MATCH& match, const BYTE* pBatch, long cb, LISTMATCHPROC pfnMatch,
                 LPVOID lpContext) {
    for (long off = 0; off < cb;) {
        const dirent64& entry = *reinterpret_cast<const dirent64*>(pBatch + off);
        off += entry.d_reclen;
        std::size_t cchMiddle = 0;
        LPCSTR pchMiddle = MiddleOf(match, entry.d_name, &cchMiddle);
        if (pchMiddle == nullptr || !IsRegularEntry(fdFolder, entry)) continue;
        if (!pfnMatch(lpContext, pchMiddle, int(cchMiddle))) return false;
    }
    return true;
}

}  // namespace

UINT ListMatchingFiles(LPCSTR szPathPrefix, LPCSTR szSuffix, LISTMATCHPROC pfnMatch, LPVOID lpContext) {
    char achFolder[PATH_MAX];
    LPCSTR szNamePrefix = SplitPathPrefix(szPathPrefix, achFolder);
    if (szNamePrefix == nullptr) return ENAMETOOLONG;
    MATCH match{szNamePrefix, std::strlen(szNamePrefix), szSuffix, std::strlen(szSuffix)};
    int fd = ::open(achFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return UINT(errno);
    BYTE* pBatch = new (std::nothrow) BYTE[cbListBatch];
    UINT uErr = pBatch == nullptr ? ENOMEM : 0;
    while (uErr == 0) {
        ssize_t cb = ::getdents64(fd, pBatch, cbListBatch);
        if (cb < 0 && errno == EINTR) continue;
        if (cb < 0) uErr = UINT(errno);
        if (cb <= 0 || !ReportBatch(fd, match, pBatch, long(cb), pfnMatch, lpContext)) break;
    }
    delete[] pBatch;
    ::close(fd);
    return uErr;
}
