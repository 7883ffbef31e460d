// picture.cpp: DIB frames to BGR pictures, DIB plane pointers for libav, and
// the libswscale wrapper.
#include "picture.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "checked.h"

namespace tgaseq {

// Moves pixels between DIB frames, top-down BGR pictures and libav frames. ToPicture and ToDib
// convert by hand, row by row, without changing the size. Scaler goes through libswscale, with
// DibPlanes and DibPixelFormat describing a DIB in libav's terms, and its public conversions all
// end in Convert, which keeps one context for reuse. FillAvFrame chooses between the scaler and a
// plain copy for palette targets.
Picture::Picture(int w, int h)
    : width(w), height(h), stride(LibavLineSize(std::size_t(w) * 3)),
      pixels(CheckedProduct({stride, std::size_t(h)}, "a picture of " + std::to_string(w) + " x " + std::to_string(h))) {}

Picture ToPicture(const DibFrame& frame) {
    Picture pic(frame.Width(), frame.Height());
    const RGBQUAD* pal = frame.Palette();
    for (int y = 0; y < pic.height; ++y) {
        const BYTE* src = frame.TopRow(y);
        uint8_t* dst = pic.Row(y);
        for (int x = 0; x < pic.width; ++x, dst += 3) {
            switch (frame.Depth()) {
            case 8: {
                const RGBQUAD& q = pal[src[x]];
                dst[0] = q.rgbBlue;
                dst[1] = q.rgbGreen;
                dst[2] = q.rgbRed;
                break;
            }
            case 16: {
                // Built from single bytes, low one first, so neither the host's byte order nor
                // alignment matters.
                unsigned w = unsigned(src[2 * x]) | unsigned(src[2 * x + 1]) << 8;
                unsigned b = w & 31, g = (w >> 5) & 31, r = (w >> 10) & 31;
                // Repeating the top bits spreads 0 to 31 over the full 0 to 255: 31 becomes 248 +
                // 7 = 255 and 16 becomes 128 + 4 = 132. A shift alone would stop at 248.
                dst[0] = uint8_t(b << 3 | b >> 2);
                dst[1] = uint8_t(g << 3 | g >> 2);
                dst[2] = uint8_t(r << 3 | r >> 2);
                break;
            }
            default:
                std::memcpy(dst, src + 3 * x, 3);
            }
        }
    }
    return pic;
}

void ToDib(const Picture& pic, int depth, DibFrame& f) {
    // Reshape comes before any TopRow call, as it may change the buffer the rows lie in. Any depth
    // but 24 is written below as two bytes a pixel.
    f.Reshape(pic.width, pic.height, depth);
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t* src = pic.Row(y);
        BYTE* dst = f.TopRow(y);
        if (depth == 24) {
            std::memcpy(dst, src, std::size_t(pic.width) * 3);
            continue;
        }
        // 5-5-5 with each channel rounded to the nearest of its 32 levels.
        for (int x = 0; x < pic.width; ++x, src += 3) {
            // 127 is half of 255, rounded down, so the division rounds to nearest: 4 gives 251 /
            // 255 = 0 and 5 gives 282 / 255 = 1. Channels widened by ToPicture return to their old
            // 5-bit value.
            auto five = [](uint8_t v) { return unsigned(v * 31 + 127) / 255; };
            unsigned w = five(src[2]) << 10 | five(src[1]) << 5 | five(src[0]);
            dst[2 * x] = BYTE(w & 0xFF);
            dst[2 * x + 1] = BYTE(w >> 8);
        }
    }
}

AVPixelFormat DibPixelFormat(int depth) {
    switch (depth) {
    case 8: return AV_PIX_FMT_PAL8;
    case 16: return AV_PIX_FMT_RGB555LE;
    default: return AV_PIX_FMT_BGR24;
    }
}

// Only pointers to the frame's rows are kept, so the frame must outlive this object and not be
// reshaped meanwhile. For 8 bits, data[1] points into the object itself, so a plain copy would
// refer to the original's palette.
DibPlanes::DibPlanes(const DibFrame& frame) {
    int stride = int(frame.Stride());
    data[0] = frame.TopRow(0);
    // A DIB stores its bottom row first, so the next row down the picture lies one stride earlier
    // in memory.
    linesize[0] = -stride;
    if (frame.Depth() == 8) {
        const RGBQUAD* pal = frame.Palette();
        // The top byte is alpha, set to opaque; a pure red entry becomes 0xFFFF0000.
        for (int i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | uint32_t(pal[i].rgbRed) << 16 | uint32_t(pal[i].rgbGreen) << 8 | pal[i].rgbBlue;
        data[1] = reinterpret_cast<const uint8_t*>(palette);
        linesize[1] = 0;
    }
}

Scaler::~Scaler() { sws_freeContext(ctx_); }

void Scaler::Convert(const uint8_t* const srcData[], const int srcLinesize[], int srcW, int srcH, AVPixelFormat srcFmt,
                     uint8_t* const dstData[], const int dstLinesize[], int dstW, int dstH, AVPixelFormat dstFmt,
                     int flags) {
    // Returns the same context while the parameters match, otherwise frees it and makes another.
    // The result is stored even when null, since the old context is gone by then and the
    // destructor must not free it again.
    ctx_ = sws_getCachedContext(ctx_, srcW, srcH, srcFmt, dstW, dstH, dstFmt, flags, nullptr, nullptr, nullptr);
    if (ctx_ == nullptr) {
        auto name = [](AVPixelFormat f) { const char* n = av_get_pix_fmt_name(f); return std::string(n ? n : "?"); };
        throw Failure("libswscale cannot convert a " + std::to_string(srcW) + " x " + std::to_string(srcH) + " " + name(srcFmt) +
                      " picture to " + std::to_string(dstW) + " x " + std::to_string(dstH) + " " + name(dstFmt));
    }
    sws_scale(ctx_, srcData, srcLinesize, 0, srcH, dstData, dstLinesize);
}

void Scaler::ToBgr(const AVFrame* frame, Picture& out, int flags) {
    // Must come before the row pointer and stride are taken, because a new Picture has new
    // storage.
    if (out.width != frame->width || out.height != frame->height) out = Picture(frame->width, frame->height);
    uint8_t* dst[4] = {out.Row(0), nullptr, nullptr, nullptr};
    int dstLinesize[4] = {int(out.stride), 0, 0, 0};
    Convert(frame->data, frame->linesize, frame->width, frame->height, AVPixelFormat(frame->format), dst, dstLinesize,
            out.width, out.height, AV_PIX_FMT_BGR24, flags);
}

Picture Scaler::ToBgr(const DibFrame& frame, int width, int height, int flags) {
    Picture out(width, height);
    // Has to live until Convert returns, as libswscale reads the palette out of it.
    DibPlanes planes(frame);
    uint8_t* dst[4] = {out.Row(0), nullptr, nullptr, nullptr};
    int dstLinesize[4] = {int(out.stride), 0, 0, 0};
    Convert(planes.data, planes.linesize, frame.Width(), frame.Height(), DibPixelFormat(frame.Depth()), dst, dstLinesize,
            width, height, AV_PIX_FMT_BGR24, flags);
    return out;
}

void Scaler::ConvertDib(const DibFrame& frame, AVFrame* out, int flags) {
    DibPlanes planes(frame);
    Convert(planes.data, planes.linesize, frame.Width(), frame.Height(), DibPixelFormat(frame.Depth()), out->data,
            out->linesize, out->width, out->height, AVPixelFormat(out->format), flags);
}

AVPixelFormat EncoderPixelFormat(const AVCodec* codec, AVPixelFormat src) {
    // A null list means the encoder names no formats, so there is nothing to choose from.
    if (codec->pix_fmts == nullptr) return src;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == src) return src;
    // The 0 says that alpha in src is not used, so losing it does not count against a format.
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, src, 0, nullptr);
}

void FillAvFrame(Scaler& scaler, const DibFrame& frame, AVFrame* out) {
    if (out->format != AV_PIX_FMT_PAL8) {
        scaler.ConvertDib(frame, out, SWS_BICUBIC);
        return;
    }
    // Nothing is converted or scaled here, so the frame must be 8 bits deep and at least as large
    // as out. Rows are copied singly because the two line sizes can differ.
    DibPlanes planes(frame);
    for (int y = 0; y < out->height; ++y)
        std::memcpy(out->data[0] + std::ptrdiff_t(y) * out->linesize[0], frame.TopRow(y), std::size_t(out->width));
    std::memcpy(out->data[1], planes.palette, sizeof planes.palette);
}

}  // namespace tgaseq
