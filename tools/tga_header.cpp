// tga_header.cpp: reading and describing a TGA file's header.
#include "tga_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "reasons.h"

namespace tgaseq {

// Reads the 18 header bytes once and checks only their number and the image type; sizes, depths
// and colour-map fields are handed on as the file states them. On success why is left untouched.
std::optional<TgaFileHeader> ReadTgaHeader(const std::string& file, std::string* why) {
    auto fail = [&](const std::string& text) -> std::optional<TgaFileHeader> {
        if (why != nullptr) *why = text;
        return std::nullopt;
    };
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(ErrnoReason(errno));
    uint8_t b[18];
    ssize_t n = ::pread(fd, b, sizeof b, 0);
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(ErrnoReason(err));
    if (n < ssize_t(sizeof b)) return fail("shorter than a TGA header (" + std::to_string(n) + " bytes)");
    TgaFileHeader h;
    h.imageType = b[2];
    // Dropping bit 3 folds the run-length types onto the raw ones: 10 becomes 2 and passes, while
    // 0 and 4 are refused.
    int base = h.imageType & ~8;
    if (base < 1 || base > 3 || (h.imageType & ~0x0B) != 0) return fail("image type " + std::to_string(b[2]) + " is not a TGA type");
    h.runLength = (h.imageType & 8) != 0;
    // Two-byte fields are stored low byte first: 0x80, 0x02 is 0x0280, or 640.
    h.colourMapFirst = b[3] | b[4] << 8;
    h.colourMapLength = b[5] | b[6] << 8;
    h.colourMapDepth = b[7];
    h.width = b[12] | b[13] << 8;
    h.height = b[14] | b[15] << 8;
    h.depth = b[16];
    h.alphaBits = b[17] & 0x0F;
    h.rightToLeft = (b[17] & 0x10) != 0;
    h.topDown = (b[17] & 0x20) != 0;
    return h;
}

const char* TgaFileHeader::Origin() const {
    if (topDown) return rightToLeft ? "top-right" : "top-left";
    return rightToLeft ? "bottom-right" : "bottom-left";
}

std::string TgaFileHeader::Summary() const {
    // The mask removes the run-length bit, so types 3 and 11 both say grey.
    const char* kind = (imageType & 3) == 1 ? "colour-mapped" : (imageType & 3) == 3 ? "grey" : "true-colour";
    std::string text = std::to_string(depth) + " bit " + kind;
    if (alphaBits > 0) text += ", " + std::to_string(alphaBits) + " alpha bit" + (alphaBits == 1 ? "" : "s");
    text += runLength ? ", run-length" : ", raw";
    text += std::string(", ") + Origin() + " origin";
    return text;
}

}  // namespace tgaseq
