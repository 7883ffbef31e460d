// frame_hash.h: digests of the pixels the module hands out, laid out as
// libav lays out the same picture (top row first, rows unpadded).
#pragma once

#include <string>

#include "series.h"

namespace tgaseq {

// The digest's name as the option gives it: md5, sha1 or sha256; a usage
// error for any other.
std::string CheckedHashName(const std::string& name);

// The hex digest of the frame's pixels: rows top-down without padding, in
// the frame's own layout (bgr24, rgb555le or pal8); an 8-bit frame's rows are
// followed by its 256 palette entries as B, G, R, 255. These are the bytes of
// ffmpeg's rawvideo for the same picture, so `ffmpeg -f framemd5` of the TGA
// files gives the same MD5.
std::string FrameDigest(const DibFrame& frame, const std::string& name);

}  // namespace tgaseq
