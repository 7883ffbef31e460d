// mmio_posix.h: what the POSIX platform files share about disk files: an I/O
// handle made over a descriptor, and the descriptor behind a handle.
#ifndef TGASEQ_PLATFORM_MMIO_POSIX_H
#define TGASEQ_PLATFORM_MMIO_POSIX_H

#include "platform/platform.h"

// A handle over the open descriptor fd, which it then owns (mmioClose closes
// it). Null, with fd closed, when no memory can be had.
HMMIO mmioOpenDescriptor(int fd);

// The descriptor of a disk file's handle; -1 for a memory file.
int mmioDescriptorOf(HMMIO hmmio);

#endif  // TGASEQ_PLATFORM_MMIO_POSIX_H
