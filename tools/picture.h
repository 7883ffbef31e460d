// picture.h: top-down BGR pictures, their making from the module's DIB frames,
// and the libswscale conversions and libav error texts the commands share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "series.h"

struct SwsContext;
struct AVCodec;
struct AVFrame;

namespace tgaseq {

// 24-bit pixels, blue, green, red, top row first, rows packed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), bgr(std::size_t(w) * std::size_t(h) * 3) {}
    uint8_t* Row(int y) { return bgr.data() + std::size_t(y) * std::size_t(width) * 3; }
    const uint8_t* Row(int y) const { return bgr.data() + std::size_t(y) * std::size_t(width) * 3; }
};

// The frame's colours: palette entries looked up, 5-bit channels widened by
// repeating their top bits (v << 3 | v >> 2), 24-bit pixels as they are.
Picture ToPicture(const DibFrame& frame);

// The picture as a 24 or 16-bit frame, into f (its buffers reused); 16 bits
// round each channel to the nearest of its 32 levels.
void ToDib(const Picture& pic, int depth, DibFrame& f);

// The libav pixel format of a DIB depth: PAL8, RGB555LE or BGR24.
AVPixelFormat DibPixelFormat(int depth);

// Plane pointers that let libav read a DIB top row first (negative line size)
// and, for 8 bits, its palette as 256 native-endian ARGB words.
struct DibPlanes {
    const uint8_t* data[4] = {};
    int linesize[4] = {};
    uint32_t palette[256] = {};
    explicit DibPlanes(const DibFrame& frame);
    DibPlanes(const DibPlanes&) = delete;
    DibPlanes& operator=(const DibPlanes&) = delete;
};

// A libswscale conversion, remade only when the source or target changes.
class Scaler {
public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    void Convert(const uint8_t* const srcData[], const int srcLinesize[], int srcW, int srcH, AVPixelFormat srcFmt,
                 uint8_t* const dstData[], const int dstLinesize[], int dstW, int dstH, AVPixelFormat dstFmt,
                 int flags);
    // A DIB frame, read through DibPlanes, into the given planes.
    void ConvertDib(const DibFrame& frame, uint8_t* const dstData[], const int dstLinesize[], int dstW, int dstH,
                    AVPixelFormat dstFmt, int flags);
    // A DIB frame to a BGR picture of the given size.
    Picture ToBgr(const DibFrame& frame, int width, int height, int flags);
    // A BGR picture to another size.
    Picture Resize(const Picture& picture, int width, int height, int flags);

private:
    SwsContext* ctx_ = nullptr;
};

// The encoder's pixel format for frames of src: src itself when it takes it,
// else the closest one it lists.
AVPixelFormat EncoderPixelFormat(const AVCodec* codec, AVPixelFormat src);
// Fills an allocated AVFrame of the frame's size from the DIB: PAL8 targets get
// the rows and palette as they are (libswscale makes no palette pictures),
// others go through the scaler.
void FillAvFrame(Scaler& scaler, const DibFrame& frame, AVFrame* out);

// libav's text for an error number.
std::string AvErrorText(int err);

}  // namespace tgaseq
