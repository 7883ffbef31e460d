// files.cpp: the existence probe and the per-thread error mode.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {
thread_local UINT g_uErrorMode = 0;
}

// Only OF_EXIST is offered: the name counts as existing when it is a regular
// file that this process may open for reading. The read permission is asked of
// the system with the effective ids, as an open would check it, so nothing is
// opened at all: a FIFO or device cannot block the probe, and a long series
// costs two calls a frame.
HFILE OpenFile(LPCSTR szFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle) {
    if (szFileName == nullptr || !(uStyle & OF_EXIST)) return HFILE_ERROR;
    int err = 0;
    struct stat st;
    if (::stat(szFileName, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (::faccessat(AT_FDCWD, szFileName, R_OK, AT_EACCESS) != 0) err = errno;
    if (lpReOpenBuff != nullptr) {
        lpReOpenBuff->cBytes = BYTE(sizeof(OFSTRUCT));
        lpReOpenBuff->fFixedDisk = 1;
        lpReOpenBuff->nErrCode = WORD(err);
        std::strncpy(lpReOpenBuff->szPathName, szFileName, sizeof lpReOpenBuff->szPathName - 1);
        lpReOpenBuff->szPathName[sizeof lpReOpenBuff->szPathName - 1] = '\0';
    }
    return err == 0 ? 0 : HFILE_ERROR;
}

// Nothing here ever shows a message box; the mode is kept so that callers' save
// and restore can be observed, and it is per thread so threads do not mix.
UINT SetErrorMode(UINT uMode) {
    UINT uPrevious = g_uErrorMode;
    g_uErrorMode = uMode;
    return uPrevious;
}

UINT GetErrorMode() { return g_uErrorMode; }
