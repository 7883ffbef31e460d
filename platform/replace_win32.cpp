// replace_win32.cpp: whole-file replacement on Windows: the existing file held
// against everyone else, a new file beside it under a unique temporary name,
// and the system's one-step replace (MoveFileExW with MOVEFILE_REPLACE_EXISTING).
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/faults.h"
#include "platform/mmio_win32.h"
#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/win32_sys.h"

struct MMIOREPLACE {
    char16_t achTarget[cchWideNameMax];  // the file's name
    char16_t achTemp[cchWideNameMax];    // the new file's name
    void* hTarget;                       // the existing file, held alone; null for a new frame
    HMMIO hmmio;                         // the new file, being written
};

namespace {

constexpr int cTempNameTries = 64;
constexpr int cchUniqueTail = 6;
constexpr char kUniqueAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned cUniqueAlphabet = sizeof kUniqueAlphabet - 1;

// Forms szFilename + ".XXXXXX.tmp", wide, into achTemp; false when it does not fit.
bool FormTempName(LPCSTR szFilename, char16_t (&achTemp)[cchWideNameMax]) {
    char achTail[cchUniqueTail + 1];
    unsigned long long x = winsys::UniqueSeed();
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    for (int i = 0; i < cchUniqueTail; ++i, x /= cUniqueAlphabet) achTail[i] = kUniqueAlphabet[x % cUniqueAlphabet];
    achTail[cchUniqueTail] = '\0';
    char achName[cchWideNameMax];
    int cch = std::snprintf(achName, sizeof achName, "%s.%s.tmp", szFilename, achTail);
    return cch > 0 && cch < int(sizeof achName) && WidenNarrowName(achName, achTemp, cchWideNameMax) >= 0;
}

// A new, empty file under a fresh temporary name, open for us alone.
void* CreateTempFile(LPCSTR szFilename, MMIOREPLACE* pReplace) {
    if (TakeFault(FAULT_CREATE)) return nullptr;
    for (int i = 0; i < cTempNameTries; ++i) {
        if (!FormTempName(szFilename, pReplace->achTemp)) return nullptr;
        bool fNameTaken = false;
        void* hFile = winsys::OpenFile(pReplace->achTemp, winsys::Access::Write, winsys::Share::None,
                                       winsys::Disposition::CreateNew, &fNameTaken);
        if (hFile != nullptr || !fNameTaken) return hFile;
    }
    return nullptr;
}

void FreeReplace(MMIOREPLACE* pReplace) {
    if (pReplace->hmmio != nullptr) mmioClose(pReplace->hmmio, 0);
    if (pReplace->hTarget != nullptr) winsys::CloseFile(pReplace->hTarget);
    delete pReplace;
}

}  // namespace

// An existing file must open for writing with no one else holding it (which is
// the permission and the sharing check); a folder or device under the name
// refuses the open. The file stays held until the replacement ends.
HREPLACE mmioBeginReplace(LPCSTR szFilename, HMMIO* phmmio) {
    if (szFilename == nullptr || phmmio == nullptr) return nullptr;
    MMIOREPLACE* pReplace = new (std::nothrow) MMIOREPLACE{};
    if (pReplace == nullptr) return nullptr;
    bool ok = WidenNarrowName(szFilename, pReplace->achTarget, cchWideNameMax) >= 0;
    if (ok) {
        pReplace->hTarget = winsys::OpenFile(pReplace->achTarget, winsys::Access::Write, winsys::Share::None,
                                             winsys::Disposition::OpenExisting, nullptr);
        // Without a file to hold, the name must be free: not a folder, nor a file held by others.
        ok = pReplace->hTarget != nullptr || winsys::IsFreeName(pReplace->achTarget);
    }
    void* hTemp = ok ? CreateTempFile(szFilename, pReplace) : nullptr;
    pReplace->hmmio = mmioOpenHandle(hTemp);
    if (pReplace->hmmio == nullptr) {
        if (hTemp != nullptr) winsys::RemoveFile(pReplace->achTemp);
        FreeReplace(pReplace);
        return nullptr;
    }
    *phmmio = pReplace->hmmio;
    return pReplace;
}

// The existing file is let go just before the move, which cannot replace a file
// that is open. Within one folder the move is one step: a reader sees the old
// file or the new one whole. Nothing is forced to disk.
UINT mmioEndReplace(HREPLACE hReplace, BOOL fCommit) {
    if (hReplace == nullptr) return MMIOERR_CANNOTOPEN;
    UINT uResult = 0;
    UINT uClosed = mmioClose(hReplace->hmmio, 0);
    hReplace->hmmio = nullptr;
    if (fCommit) {
        if (hReplace->hTarget != nullptr) winsys::CloseFile(hReplace->hTarget);
        hReplace->hTarget = nullptr;
        if (uClosed != 0) uResult = MMIOERR_CANNOTWRITE;
        else if (TakeFault(FAULT_CREATE) || !winsys::MoveFileOver(hReplace->achTemp, hReplace->achTarget))
            uResult = MMIOERR_CANNOTOPEN;
    }
    if (!fCommit || uResult != 0) winsys::RemoveFile(hReplace->achTemp);
    FreeReplace(hReplace);
    return uResult;
}

// Temporary files here are named after their frame and held alone by their
// writer; a dead writer's is left for the user to see, as other savers leave theirs.
void mmioReclaimTempFiles(LPCSTR) {}
