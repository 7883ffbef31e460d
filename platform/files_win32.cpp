// files_win32.cpp: the existence probe and the error mode on Windows, both the
// system's own: the attributes of the wide name, and the thread's error mode.
#include <cstring>

#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/win32_sys.h"

// Only OF_EXIST is offered. The name counts as existing when the system holds a
// file (not a folder) under it; nothing is opened, so a long series costs one
// call a frame. The system's OpenFile is not used: it takes narrow names of at
// most 127 bytes in the ANSI code page.
HFILE OpenFile(LPCSTR szFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle) {
    if (szFileName == nullptr || !(uStyle & OF_EXIST)) return HFILE_ERROR;
    char16_t achWide[cchWideNameMax];
    std::uint32_t dwError = 0;
    bool fExists = WidenNarrowName(szFileName, achWide, cchWideNameMax) >= 0 &&
                   winsys::IsExistingFile(achWide, &dwError);
    if (lpReOpenBuff != nullptr) {
        lpReOpenBuff->cBytes = BYTE(sizeof(OFSTRUCT));
        lpReOpenBuff->fFixedDisk = 1;
        lpReOpenBuff->nErrCode = fExists ? 0 : WORD(dwError != 0 ? dwError : 1);
        std::strncpy(lpReOpenBuff->szPathName, szFileName, sizeof lpReOpenBuff->szPathName - 1);
        lpReOpenBuff->szPathName[sizeof lpReOpenBuff->szPathName - 1] = '\0';
    }
    return fExists ? 0 : HFILE_ERROR;
}

// The thread's own error mode, so that threads working on separate handler
// objects do not undo each other's setting.
UINT SetErrorMode(UINT uMode) { return UINT(winsys::SetThreadErrorMode(uMode)); }

UINT GetErrorMode() { return UINT(winsys::GetThreadErrorMode()); }
