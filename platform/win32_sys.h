// win32_sys.h: the Windows services the platform layer calls, declared with
// fixed-width types so that code written against platform.h can use them
// without the system headers (whose type names it defines differently).
#ifndef TGASEQ_PLATFORM_WIN32_SYS_H
#define TGASEQ_PLATFORM_WIN32_SYS_H

#include <cstddef>
#include <cstdint>

namespace winsys {

// ---- files (names are zero-terminated UTF-16) ----
enum class Access { Read, Write, ReadWrite };
enum class Share { All, Read, None };            // what others may do meanwhile
enum class Disposition { OpenExisting, CreateAlways, CreateNew };

// A regular disk file opened with the wide call, or null (also for a folder,
// a device or a pipe). *pfNameTaken tells, when not null, whether the open
// failed because CreateNew found the name taken.
void* OpenFile(const char16_t* szName, Access access, Share share, Disposition disposition, bool* pfNameTaken);
// Moves up to cb bytes; -1 on an error before anything moved.
long ReadFile(void* hFile, void* pv, std::uint32_t cb);
long WriteFile(void* hFile, const void* pv, std::uint32_t cb);
// New position from origin 0 (start), 1 (current), 2 (end); -1 on failure.
std::int64_t SeekFile(void* hFile, std::int64_t llOffset, int iOrigin);
bool CloseFile(void* hFile);
// The file's size in bytes; -1 when it cannot be had.
std::int64_t FileSize(void* hFile);

// Attributes probe: a regular file of that name exists (folders do not count).
// *pdwError gets the system's error code when it does not.
bool IsExistingFile(const char16_t* szName, std::uint32_t* pdwError);
// Nothing of that name exists (its folder does).
bool IsFreeName(const char16_t* szName);
// Moves szFrom over szTo in one step, replacing a file of that name.
bool MoveFileOver(const char16_t* szFrom, const char16_t* szTo);
bool RemoveFile(const char16_t* szName);

// Lists the folder szFolder (as a path prefix: empty for the current folder,
// else ending in a separator, or a drive's "C:")
// in one pass: pfnEntry gets each entry's name and whether it is a folder, and
// returns false to end the listing. Returns 0, or the system's error code.
typedef bool (*FOLDERENTRYPROC)(void* pContext, const char16_t* szName, bool fFolder);
std::uint32_t ListFolder(const char16_t* szFolder, FOLDERENTRYPROC pfnEntry, void* pContext);

// ---- the calling thread's error mode ----
std::uint32_t SetThreadErrorMode(std::uint32_t uMode);
std::uint32_t GetThreadErrorMode();

// ---- global and local memory ----
void* GlobalAlloc(std::uint32_t uFlags, std::size_t cb);
void* GlobalReAlloc(void* hMem, std::size_t cb, std::uint32_t uFlags);
void* GlobalLock(void* hMem);
bool GlobalUnlock(void* hMem);  // true while still locked
void* GlobalFree(void* hMem);   // null on success
void* GlobalHandle(const void* pMem);
std::size_t GlobalSize(void* hMem);
void* LocalAlloc(std::size_t cb);
void LocalFree(void* p);

// ---- strings ----
// String uID of module hModule as UTF-16 (not terminated): its units and count.
// Returns false when the module has no such string.
bool FindString(void* hModule, std::uint32_t uID, const char16_t** ppch, int* pcch);

// ---- uniqueness ----
// A number that differs from call to call and process to process.
std::uint64_t UniqueSeed();

}  // namespace winsys

#endif  // TGASEQ_PLATFORM_WIN32_SYS_H
