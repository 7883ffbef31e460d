// folder_list_win32.cpp: one pass over a folder's entries on Windows
// (FindFirstFileExW and FindNextFileW), reporting the files whose names lie
// between a prefix and a suffix; what a series is counted from.
#include <cstring>

#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/win32_sys.h"

namespace {

constexpr int cchNameMaxListed = 1024;  // bytes of a listed name: 255 units of UTF-16 and more

struct MATCH {
    LPCSTR szNamePrefix;
    std::size_t cchPrefix;
    LPCSTR szSuffix;
    std::size_t cchSuffix;
    LISTMATCHPROC pfnMatch;
    LPVOID lpContext;
};

// Every entry's name as the handler's bytes, compared byte for byte; folders
// are passed over.
bool ReportEntry(void* pContext, const char16_t* szName, bool fFolder) {
    const MATCH& match = *static_cast<const MATCH*>(pContext);
    if (fFolder) return true;
    char achName[cchNameMaxListed];
    std::size_t cch = std::size_t(NarrowWideName(szName, achName, sizeof achName));
    if (cch < match.cchPrefix + match.cchSuffix) return true;
    if (std::memcmp(achName, match.szNamePrefix, match.cchPrefix) != 0) return true;
    if (std::memcmp(achName + cch - match.cchSuffix, match.szSuffix, match.cchSuffix) != 0) return true;
    return match.pfnMatch(match.lpContext, achName + match.cchPrefix, int(cch - match.cchPrefix - match.cchSuffix));
}

// Where the folder part of a path ends: after its last '\\' or '/', or after
// the drive of "C:NAME".
std::size_t FolderLength(LPCSTR szPathPrefix) {
    std::size_t cchFolder = 0;
    for (std::size_t i = 0; szPathPrefix[i] != '\0'; ++i)
        if (szPathPrefix[i] == '\\' || szPathPrefix[i] == '/') cchFolder = i + 1;
    if (cchFolder == 0 && szPathPrefix[0] != '\0' && szPathPrefix[1] == ':') cchFolder = 2;
    return cchFolder;
}

}  // namespace

UINT ListMatchingFiles(LPCSTR szPathPrefix, LPCSTR szSuffix, LISTMATCHPROC pfnMatch, LPVOID lpContext) {
    std::size_t cchFolder = FolderLength(szPathPrefix);
    char achFolder[cchNameMaxListed];
    if (cchFolder >= sizeof achFolder) return 1;
    std::memcpy(achFolder, szPathPrefix, cchFolder);
    achFolder[cchFolder] = '\0';
    char16_t achWide[cchWideNameMax];
    if (WidenNarrowName(achFolder, achWide, cchWideNameMax) < 0) return 1;
    MATCH match{szPathPrefix + cchFolder, std::strlen(szPathPrefix + cchFolder), szSuffix, std::strlen(szSuffix),
                pfnMatch, lpContext};
    return UINT(winsys::ListFolder(achWide, ReportEntry, &match));
}
