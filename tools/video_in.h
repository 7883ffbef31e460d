// video_in.h: pictures read with libavformat and libavcodec from a video file,
// a single image (PNG, BMP, ...) or an image-name pattern with %d.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "picture.h"

namespace tgaseq {

class VideoReader {
public:
    explicit VideoReader(const std::string& path);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The next picture, converted to BGR at its own size; false at the end.
    bool Next(Picture& out);
    // The pixel format name of the last picture when it has an alpha channel, else null.
    const char* AlphaFormat() const;
    // The frame count the container states, 0 when it states none; with
    // estimate, else its duration times its frame rate when it states those.
    long FrameCountHint(bool estimate = false) const;
    AVRational FrameRate() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tgaseq
