// mmio_win32.h: what the Windows platform files share about multimedia files:
// a file over a handle that is already open.
#ifndef TGASEQ_PLATFORM_MMIO_WIN32_H
#define TGASEQ_PLATFORM_MMIO_WIN32_H

#include "platform/platform.h"

// A file over the open handle hFile, which it then owns (and closes), or null,
// with hFile closed, when no record can be had.
HMMIO mmioOpenHandle(void* hFile);

#endif  // TGASEQ_PLATFORM_MMIO_WIN32_H
