// replace_win32.cpp: whole-file replacement on Windows: a uniquely named new
// file beside the target, moved over it with the system's one-step replace
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING), and removal.
#include <cstdio>

#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/win32_sys.h"

namespace {

constexpr int cTempNameTries = 64;
constexpr int cchUniqueTail = 6;
constexpr char kUniqueAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned cUniqueAlphabet = sizeof kUniqueAlphabet - 1;

// Forms szFilename + ".XXXXXX.tmp" into achName; false when it does not fit.
bool FormTempName(LPCSTR szFilename, LPSTR achName, int cchName) {
    char achTail[cchUniqueTail + 1];
    unsigned long long x = winsys::UniqueSeed();
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    for (int i = 0; i < cchUniqueTail; ++i, x /= cUniqueAlphabet) achTail[i] = kUniqueAlphabet[x % cUniqueAlphabet];
    achTail[cchUniqueTail] = '\0';
    int cch = std::snprintf(achName, std::size_t(cchName), "%s.%s.tmp", szFilename, achTail);
    return cch > 0 && cch < cchName;
}

bool Widen(LPCSTR szName, char16_t (&achWide)[cchWideNameMax]) {
    return szName != nullptr && WidenNarrowName(szName, achWide, cchWideNameMax) >= 0;
}

}  // namespace

// The new file is made with CreateNew and kept open, alone, for the writer.
HMMIO mmioCreateTemp(LPCSTR szFilename, LPSTR achTempName, int cchTempName) {
    if (szFilename == nullptr || achTempName == nullptr || cchTempName <= 0) return nullptr;
    for (int i = 0; i < cTempNameTries; ++i) {
        char16_t achWide[cchWideNameMax];
        if (!FormTempName(szFilename, achTempName, cchTempName) || !Widen(achTempName, achWide)) break;
        bool fNameTaken = false;
        void* hFile = winsys::OpenFile(achWide, winsys::Access::Write, winsys::Share::None,
                                       winsys::Disposition::CreateNew, &fNameTaken);
        if (hFile == nullptr) {
            if (fNameTaken) continue;
            break;
        }
        winsys::CloseFile(hFile);
        HMMIO hmmio = mmioOpen(achTempName, nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
        if (hmmio == nullptr) winsys::RemoveFile(achWide);
        return hmmio;
    }
    achTempName[0] = '\0';
    return nullptr;
}

// Within one folder the move is one step: a reader sees the old file or the new
// one whole. A folder or device under the target name is left alone.
UINT mmioRename(LPCSTR szFilename, LPCSTR szNewFilename) {
    char16_t achFrom[cchWideNameMax], achTo[cchWideNameMax];
    if (!Widen(szFilename, achFrom) || !Widen(szNewFilename, achTo)) return 1;
    if (!winsys::IsFreeOrRegularFile(achTo)) return 1;
    return winsys::MoveFileOver(achFrom, achTo) ? 0 : 1;
}

UINT mmioRemove(LPCSTR szFilename) {
    char16_t achWide[cchWideNameMax];
    if (!Widen(szFilename, achWide)) return 1;
    return winsys::RemoveFile(achWide) ? 0 : 1;
}
