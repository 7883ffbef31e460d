// picture.h: top-down BGR pictures, their making from the module's DIB frames,
// and the libswscale conversions and libav error texts the commands share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "libav_bytes.h"
#include "series.h"

struct SwsContext;
struct AVCodec;
struct AVFrame;

namespace tgaseq {

// 24-bit pixels, blue, green, red, top row first. Rows are laid out as libav
// lays out a frame (aligned line length, padding after the last), so that
// libswscale may write and read them directly; walk them with Row().
struct Picture {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    LibavBytes pixels;

    Picture() = default;
    Picture(int w, int h);
    uint8_t* Row(int y) { return pixels.data() + std::size_t(y) * stride; }
    const uint8_t* Row(int y) const { return pixels.data() + std::size_t(y) * stride; }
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
// libswscale's vector loops go past the end of the lines they are handed, so
// it is given nothing but buffers laid out as libav's own: AVFrames libav
// allocated, Pictures, and DIB frames (whose rows are LibavBytes).
class Scaler {
public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // A decoded frame to a BGR picture of its size (out reshaped when it has another).
    void ToBgr(const AVFrame* frame, Picture& out, int flags);
    // A DIB frame to a BGR picture of the given size.
    Picture ToBgr(const DibFrame& frame, int width, int height, int flags);
    // A DIB frame into an AVFrame that libav allocated, at the AVFrame's size and format.
    void ConvertDib(const DibFrame& frame, AVFrame* out, int flags);

private:
    void Convert(const uint8_t* const srcData[], const int srcLinesize[], int srcW, int srcH, AVPixelFormat srcFmt,
                 uint8_t* const dstData[], const int dstLinesize[], int dstW, int dstH, AVPixelFormat dstFmt,
                 int flags);
    SwsContext* ctx_ = nullptr;
};

// The encoder's pixel format for frames of src: src itself when it takes it,
// else the closest one it lists.
AVPixelFormat EncoderPixelFormat(const AVCodec* codec, AVPixelFormat src);
// Fills an allocated AVFrame of the frame's size from the DIB: PAL8 targets get
// the rows and palette as they are (libswscale makes no palette pictures),
// others go through the scaler.
void FillAvFrame(Scaler& scaler, const DibFrame& frame, AVFrame* out);

}  // namespace tgaseq
