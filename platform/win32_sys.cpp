// win32_sys.cpp: the Windows services behind win32_sys.h, each one system call
// or two; the only file of the platform layer that sees the system headers.
#include "platform/win32_sys.h"

#include <windows.h>

#include <cwchar>

namespace winsys {

namespace {
// Only the pointer's type changes: char16_t and WCHAR are both 16 bits on Windows, so nothing is
// copied and the text must outlive the call.
LPCWSTR Wide(const char16_t* sz) { return reinterpret_cast<LPCWSTR>(sz); }
}  // namespace

void* OpenFile(const char16_t* szName, Access access, Share share, Disposition disposition, bool* pfNameTaken) {
    DWORD dwAccess = access == Access::Read ? GENERIC_READ : access == Access::Write ? GENERIC_WRITE
                                                                                  : GENERIC_READ | GENERIC_WRITE;
    // Share::None becomes 0: while the handle lives, another open of the file fails, and this open
    // fails if someone already has it.
    DWORD dwShare = share == Share::All ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                    : share == Share::Read ? FILE_SHARE_READ : 0;
    DWORD dwCreate = disposition == Disposition::OpenExisting ? OPEN_EXISTING
                     : disposition == Disposition::CreateAlways ? CREATE_ALWAYS : CREATE_NEW;
    HANDLE h = ::CreateFileW(Wide(szName), dwAccess, dwShare, nullptr, dwCreate, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error code is read at once, before a later system call can replace it. CreateTempFile
    // tries another name only when this flag is set.
    if (pfNameTaken != nullptr) *pfNameTaken = h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS;
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // A device name can open successfully, so the handle's type is tested too; the flag above
    // stays false, which ends CreateTempFile's retries.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return nullptr;
    }
    return h;
}

// Returns 0 at the end of the file, not -1. The leading :: picks the system call over this
// namespace's function of the same name.
long ReadFile(void* hFile, void* pv, std::uint32_t cb) {
    DWORD cbRead = 0;
    if (!::ReadFile(static_cast<HANDLE>(hFile), pv, cb, &cbRead, nullptr)) return -1;
    return long(cbRead);
}

long WriteFile(void* hFile, const void* pv, std::uint32_t cb) {
    DWORD cbWritten = 0;
    if (!::WriteFile(static_cast<HANDLE>(hFile), pv, cb, &cbWritten, nullptr)) return -1;
    return long(cbWritten);
}

std::int64_t SeekFile(void* hFile, std::int64_t llOffset, int iOrigin) {
    static const DWORD adwMethod[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    // The origin indexes the table below it, so it is checked before use.
    if (iOrigin < 0 || iOrigin > 2) return -1;
    LARGE_INTEGER liOffset, liPos;
    liOffset.QuadPart = llOffset;
    if (!::SetFilePointerEx(static_cast<HANDLE>(hFile), liOffset, &liPos, adwMethod[iOrigin])) return -1;
    return liPos.QuadPart;
}

bool CloseFile(void* hFile) { return ::CloseHandle(static_cast<HANDLE>(hFile)) != 0; }

std::int64_t FileSize(void* hFile) {
    LARGE_INTEGER liSize;
    if (!::GetFileSizeEx(static_cast<HANDLE>(hFile), &liSize)) return -1;
    return liSize.QuadPart;
}

bool IsExistingFile(const char16_t* szName, std::uint32_t* pdwError) {
    DWORD dwAttributes = ::GetFileAttributesW(Wide(szName));
    // A folder has attributes but is reported as ERROR_ACCESS_DENIED. The last error is read only
    // after a failed probe, since a successful one need not reset it.
    DWORD dwError = dwAttributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError()
                    : (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    if (pdwError != nullptr) *pdwError = dwError;
    return dwError == ERROR_SUCCESS;
}

bool IsFreeName(const char16_t* szName) {
    // Any other error, such as a missing folder (ERROR_PATH_NOT_FOUND) or denied access, counts as
    // not free.
    return ::GetFileAttributesW(Wide(szName)) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool MoveFileOver(const char16_t* szFrom, const char16_t* szTo) {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy and
    // a delete.
    return ::MoveFileExW(Wide(szFrom), Wide(szTo), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const char16_t* szName) { return ::DeleteFileW(Wide(szName)) != 0; }

// Large fetches: on network storage every batch of names is one request.
std::uint32_t ListFolder(const char16_t* szFolder, FOLDERENTRYPROC pfnEntry, void* pContext) {
    WCHAR achPattern[MAX_PATH * 2];
    std::size_t cch = std::wcslen(Wide(szFolder));
    // The buffer holds 520 units, so the longest prefix accepted is 517; the star and the
    // terminator then still fit.
    if (cch + 3 > sizeof achPattern / sizeof achPattern[0]) return ERROR_FILENAME_EXCED_RANGE;
    std::wmemcpy(achPattern, Wide(szFolder), cch);
    // The star goes straight after the prefix: "C:" gives "C:*", and an empty prefix gives "*",
    // the current folder.
    achPattern[cch++] = L'*';
    achPattern[cch] = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = ::FindFirstFileExW(achPattern, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (hFind == INVALID_HANDLE_VALUE) {
        DWORD dwError = ::GetLastError();
        // No match at all is an empty listing, not a failure.
        return dwError == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : dwError;
    }
    DWORD dwError = ERROR_SUCCESS;
    // The first entry is already in fd, so it is handed out before FindNextFileW runs. The name is
    // overwritten by the next entry, so a callback that keeps it must copy it; "." and ".." arrive
    // as folders too.
    while (pfnEntry(pContext, reinterpret_cast<const char16_t*>(fd.cFileName),
                    (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        if (!::FindNextFileW(hFind, &fd)) {
            dwError = ::GetLastError();
            if (dwError == ERROR_NO_MORE_FILES) dwError = ERROR_SUCCESS;
            break;
        }
    }
    ::FindClose(hFind);
    return dwError;
}

std::uint32_t SetThreadErrorMode(std::uint32_t uMode) {
    DWORD dwOld = 0;
    // On failure the mode is unchanged, so the current one is returned and restoring it later does
    // no harm.
    if (!::SetThreadErrorMode(uMode, &dwOld)) return ::GetThreadErrorMode();
    return dwOld;
}

std::uint32_t GetThreadErrorMode() { return ::GetThreadErrorMode(); }

void* GlobalAlloc(std::uint32_t uFlags, std::size_t cb) { return ::GlobalAlloc(uFlags, cb); }
// The block may always move, as the handler's blocks may: a fixed or locked
// block is otherwise grown only in place, which can fail.
void* GlobalReAlloc(void* hMem, std::size_t cb, std::uint32_t uFlags) {
    return ::GlobalReAlloc(static_cast<HGLOBAL>(hMem), cb, uFlags | GMEM_MOVEABLE);
}
void* GlobalLock(void* hMem) { return ::GlobalLock(static_cast<HGLOBAL>(hMem)); }
bool GlobalUnlock(void* hMem) { return ::GlobalUnlock(static_cast<HGLOBAL>(hMem)) != 0; }
void* GlobalFree(void* hMem) { return ::GlobalFree(static_cast<HGLOBAL>(hMem)); }
void* GlobalHandle(const void* pMem) { return ::GlobalHandle(pMem); }
std::size_t GlobalSize(void* hMem) { return ::GlobalSize(static_cast<HGLOBAL>(hMem)); }
// LMEM_FIXED makes the returned handle the memory's own address, usable without locking; the bytes
// are not zeroed.
void* LocalAlloc(std::size_t cb) { return ::LocalAlloc(LMEM_FIXED, cb); }
void LocalFree(void* p) { ::LocalFree(p); }

// With a buffer size of 0, LoadStringW hands out a pointer to the resource's
// own text and its length: nothing is copied or cut here.
bool FindString(void* hModule, std::uint32_t uID, const char16_t** ppch, int* pcch) {
    LPWSTR pch = nullptr;
    int cch = ::LoadStringW(static_cast<HINSTANCE>(hModule), uID, reinterpret_cast<LPWSTR>(&pch), 0);
    // A missing string and an empty one both give length 0; the outputs are then left untouched.
    if (cch <= 0 || pch == nullptr) return false;
    *ppch = reinterpret_cast<const char16_t*>(pch);
    *pcch = cch;
    return true;
}

// The interlocked count keeps threads apart even on the same clock tick, and the process id
// separates processes. FormTempName reduces the result to six characters, so names can still
// collide; CreateNew detects that.
std::uint64_t UniqueSeed() {
    static LONG s_lCount = 0;
    LARGE_INTEGER liNow;
    ::QueryPerformanceCounter(&liNow);
    return std::uint64_t(liNow.QuadPart) ^ (std::uint64_t(::GetCurrentProcessId()) << 32) ^
           (std::uint64_t(::InterlockedIncrement(&s_lCount)) * 0x9E3779B97F4A7C15ull);
}

}  // namespace winsys
