// frame_hash.cpp: frame digests through libavutil's hash API.
#include "frame_hash.h"

#include <memory>

extern "C" {
#include <libavutil/hash.h>
}

#include "commands.h"

namespace tgaseq {

namespace {
// libavutil's name for each digest the tool offers.
const char* LibavName(const std::string& name) {
    if (name == "md5") return "MD5";
    if (name == "sha1") return "SHA160";
    if (name == "sha256") return "SHA256";
    return nullptr;
}

// av_hash_freep wants the address of a pointer and nulls what it finds there; here that is only
// the deleter's own copy.
struct HashFree {
    void operator()(AVHashContext* ctx) const { av_hash_freep(&ctx); }
};
}  // namespace

std::string CheckedHashName(const std::string& name) {
    if (LibavName(name) == nullptr) throw UsageError("--hash takes md5, sha1 or sha256, not " + name);
    return name;
}

std::string FrameDigest(const DibFrame& frame, const std::string& name, const TgaFileHeader* header) {
    AVHashContext* raw = nullptr;
    // CheckedHashName throws on an unknown name first, so a null name never reaches av_hash_alloc.
    if (av_hash_alloc(&raw, LibavName(CheckedHashName(name))) < 0) throw Failure("libavutil offers no " + name + " digest");
    std::unique_ptr<AVHashContext, HashFree> ctx(raw);
    av_hash_init(ctx.get());
    // Depths 15 and 16 both give 2 bytes a pixel. DIB row padding stays out: 5 pixels at 24 bits
    // hash 15 bytes, not 16.
    const int rowBytes = frame.Width() * ((frame.Depth() + 7) / 8);
    for (int y = 0; y < frame.Height(); ++y) av_hash_update(ctx.get(), frame.TopRow(y), std::size_t(rowBytes));
    // The mask matches grey types 3 and 11 (run-length coded), while colour-mapped 1 and 9 give 1.
    if (frame.Depth() == 8 && !(header != nullptr && (header->imageType & 3) == 3)) {
        // Without the header every entry counts as a map entry.
        int first = header != nullptr ? header->colourMapFirst : 0;
        int end = header != nullptr ? first + header->colourMapLength : 256;
        bool widen = header != nullptr && (header->colourMapDepth == 15 || header->colourMapDepth == 16);
        // A 5-bit 19 stored as 152 becomes 152 | 4 = 156, equal to 19 << 3 | 19 >> 2.
        auto channel = [widen](BYTE v) { return widen ? uint8_t(v | v >> 5) : v; };
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& q = frame.Palette()[i];
            uint8_t entry[4] = {};
            if (i >= first && i < end)
                entry[0] = channel(q.rgbBlue), entry[1] = channel(q.rgbGreen), entry[2] = channel(q.rgbRed), entry[3] = 0xFF;
            // Entries outside the map are hashed as zeros, so the palette always adds 1024 bytes.
            av_hash_update(ctx.get(), entry, sizeof entry);
        }
    }
    // Two digits per digest byte, plus the terminating zero.
    char hex[2 * AV_HASH_MAX_SIZE + 1] = {};
    av_hash_final_hex(ctx.get(), reinterpret_cast<uint8_t*>(hex), int(sizeof hex));
    return hex;
}

}  // namespace tgaseq
