// memory_file.h: the "MEM " files of multimedia file I/O, the same on every
// platform: a caller's block read as a file that cannot grow.
#ifndef TGASEQ_PLATFORM_MEMORY_FILE_H
#define TGASEQ_PLATFORM_MEMORY_FILE_H

#include "platform/platform.h"

// Whether mmioOpen may make a memory file of *lpmmioinfo opened with
// dwOpenFlags: a block of its own, read-only, that cannot grow (adwInfo[0] 0).
bool IsMemoryFileRequest(const MMIOINFO* lpmmioinfo, DWORD dwOpenFlags);

// Reads up to cch bytes at *plPos of the cchBuffer bytes at pchBuffer, which
// it moves past them. Returns the bytes read.
LONG ReadMemoryFile(const BYTE* pchBuffer, LONG cchBuffer, LONG* plPos, void* pch, LONG cch);

// Moves *plPos as mmioSeek does, never past the block's end. Returns the new
// position, or -1 (with *plPos left) for a bad origin or position.
LONG SeekMemoryFile(LONG cchBuffer, LONG* plPos, LONG lOffset, int iOrigin);

// The bytes of all the pieces of a gathered write, or -1 when a count is
// negative or the sum exceeds a LONG.
LONG SumSegments(const MMIOSEGMENT* aSegments, LONG cSegments);

#endif  // TGASEQ_PLATFORM_MEMORY_FILE_H
