// image_file.h: single-picture files the tool writes: PNG (libpng), BMP (the
// module's DIB as it is) and other types through libavcodec. Each appears
// under its name only when whole.
#pragma once

#include <string>

#include "picture.h"
#include "series.h"

namespace tgaseq {

void WritePng(const std::string& path, const Picture& picture);
// A BMP file of the frame exactly as the module delivered it.
void WriteBmp(const std::string& path, const DibFrame& frame);
// One picture file of the frame, its type by the name's extension: PNG and BMP
// as above, any other image type libavformat names (.jpg, .tif, .webp, .ppm,
// ...) through its libavcodec encoder.
void WriteImage(const std::string& path, const DibFrame& frame);
// Whether the name's extension is one of a single picture type WriteImage writes.
bool IsImageName(const std::string& path);
// Why a name that libavformat's image muxer takes is no picture WriteImage
// writes (the muxer would write a JPEG under it, or no encoder); empty for
// other names.
std::string UnwritableImageReason(const std::string& path);
// "PNG", "JPEG", ... for the name's extension.
std::string ImageTypeName(const std::string& path);

// The extension of a file name, dot included, in lower case; empty when it has none.
std::string Extension(const std::string& path);
// The folder part of a file name, without the last slash; empty when it has none.
std::string ParentFolder(const std::string& path);

bool IsFolder(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace tgaseq
