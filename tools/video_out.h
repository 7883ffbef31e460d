// video_out.h: a video file written with libavformat from the module's DIB
// frames: raw DIB rows in AVI by default, or any libavcodec encoder.
#pragma once

#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "series.h"

namespace tgaseq {

struct VideoSettings {
    std::string path;
    std::string codec;  // empty: uncompressed where the container takes it, else its default
    AVRational fps{15, 1};
};

class VideoWriter {
public:
    // The first frame fixes the video's size and pixel format.
    VideoWriter(const VideoSettings& settings, const DibFrame& first);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Adds a frame; one whose size or depth differs from the first is converted
    // to the first's, and note is called once, for the first such frame.
    void Add(const DibFrame& frame, const std::function<void(const std::string&)>& note);
    // Drains the encoder and writes the index and trailer; the file is then whole.
    void Finish();

    // "rawvideo bgr24", "ffv1 bgr0", ...
    std::string Description() const;
    long Frames() const { return frames_; }
    int Width() const;
    int Height() const;

private:
    struct State;
    std::unique_ptr<State> s_;
    long frames_ = 0;
};

}  // namespace tgaseq
