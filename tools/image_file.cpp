// image_file.cpp: PNG and BMP writing through OutputFile, so an interrupted or
// failed write leaves no partial picture and never replaces a non-regular file.
#include "image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <png.h>

#include "output_file.h"
#include "reasons.h"

namespace tgaseq {

namespace {

// Writes through fill into a temporary file beside path, then renames it over path.
void WriteWhole(const std::string& path, const std::function<bool(std::FILE*)>& fill) {
    OutputFile out(path);
    int fd = out.Create();
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        int err = errno;
        ::close(fd);
        throw Failure(path + ": cannot write the file: " + ErrnoReason(err));
    }
    errno = 0;
    bool ok = fill(f);
    ok = std::fflush(f) == 0 && ok;
    int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw Failure(path + ": cannot write the file: " + ErrnoReason(err != 0 ? err : errno != 0 ? errno : EIO));
    out.Commit();
}

void PutLe16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

}  // namespace

void WritePng(const std::string& path, const Picture& picture) {
    WriteWhole(path, [&](std::FILE* f) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(picture.width);
        image.height = png_uint_32(picture.height);
        image.format = PNG_FORMAT_BGR;
        bool ok = png_image_write_to_stdio(&image, f, 0, picture.bgr.data(), picture.width * 3, nullptr) != 0;
        png_image_free(&image);
        if (!ok) errno = EIO;
        return ok;
    });
}

void WriteBmp(const std::string& path, const DibFrame& frame) {
    // BITMAPFILEHEADER: 'BM', file size, two reserved words, offset of the rows.
    std::string header = "BM";
    uint32_t offset = uint32_t(14 + frame.format.size());
    PutLe32(header, uint32_t(offset + frame.rows.size()));
    PutLe32(header, 0);
    PutLe32(header, offset);
    WriteWhole(path, [&](std::FILE* f) {
        return std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
               std::fwrite(frame.format.data(), 1, frame.format.size(), f) == frame.format.size() &&
               std::fwrite(frame.rows.data(), 1, frame.rows.size(), f) == frame.rows.size();
    });
}

std::string Extension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tgaseq
