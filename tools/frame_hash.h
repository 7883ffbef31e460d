// frame_hash.h: digests of the pixels the module hands out, laid out as
// libav lays out the same picture (top row first, rows unpadded).
#pragma once

#include <string>

#include "series.h"
#include "tga_header.h"

namespace tgaseq {

// The digest's name as the option gives it: md5, sha1 or sha256; a usage
// error for any other.
std::string CheckedHashName(const std::string& name);

// The hex digest of the frame's pixels: rows top-down without padding, in
// the frame's own layout (bgr24, rgb555le, gray or pal8), the bytes of
// ffmpeg's rawvideo for the same TGA file. header is the file's own header
// (nullptr when it cannot be read): an 8-bit grey file hashes as gray (rows
// only); an 8-bit colour-mapped frame's rows are followed by 256 palette
// entries B, G, R, 255 where the file's colour map has an entry and 0, 0, 0, 0
// elsewhere, 16-bit map entries widened as libav widens them (v << 3 | v >> 2).
// 32-bit files and 32-bit map entries cannot match: the module's frames carry
// no alpha.
std::string FrameDigest(const DibFrame& frame, const std::string& name, const TgaFileHeader* header);

}  // namespace tgaseq
