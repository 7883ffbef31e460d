// image_file.cpp: PNG and BMP writing through a temporary file that is renamed
// into place, so an interrupted or failed write leaves no partial picture.
#include "image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <png.h>

namespace tgaseq {

namespace {

std::string ErrnoText() { return std::strerror(errno); }

// Writes through fill into a temporary file beside path, then renames it over path.
void WriteWhole(const std::string& path, const std::function<bool(std::FILE*)>& fill) {
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Failure(path + ": cannot create the file: " + ErrnoText());
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw Failure(path + ": cannot create the file: " + ErrnoText());
    }
    bool ok = fill(f);
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ::chmod(temp.c_str(), 0644);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::string why = ErrnoText();
        ::unlink(temp.c_str());
        throw Failure(path + ": cannot write the file: " + why);
    }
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

void MakeFolders(const std::string& path) {
    if (path.empty() || IsFolder(path)) return;
    std::size_t slash = path.find_last_of('/', path.size() - 2);
    if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) throw Failure(path + ": cannot make the folder: " + ErrnoText());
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
