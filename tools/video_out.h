// video_out.h: a video file written with libavformat from the module's DIB
// frames: raw DIB rows in AVI by default, or any libavcodec encoder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
struct AVFrame;
}

#include "series.h"

namespace tgaseq {

struct VideoSettings {
    std::string path;    // a file name, or pipe:1 for standard output
    std::string format;  // a libavformat muxer by name; empty: by the name's extension
    std::string codec;   // empty: uncompressed where the container takes it, H.264 in
                         // .mp4 and .mov, else the container's default
    std::string pixFmt;  // empty: the codec's closest to the first frame's (yuv420p for H.264)
    int scaleWidth = 0, scaleHeight = 0;  // a box to fit the frames in; 0 none, -1 follows the other
    AVRational fps{15, 1};
    // Encoder options as libavcodec names them (crf, preset, b, g, ...), in order.
    std::vector<std::pair<std::string, std::string>> codecOptions;
};

// The tool's own options that set an encoder option: --crf sets crf, --bitrate b, ...
struct NamedCodecOption {
    const char* option;
    const char* key;
};
inline constexpr NamedCodecOption kNamedCodecOptions[] = {{"crf", "crf"}, {"bitrate", "b"}, {"preset", "preset"}, {"gop", "g"}};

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
    // Add in two halves, so that converting a frame (on the reading thread)
    // overlaps encoding the ones before (on another): Prepare converts the frame
    // into the encoder's picture, or gives null when the video takes raw rows
    // (use Add); Encode hands such pictures to the encoder, in order.
    std::shared_ptr<AVFrame> Prepare(const DibFrame& frame, const std::function<void(const std::string&)>& note);
    void Encode(AVFrame& picture);
    // Drains the encoder and writes the index and trailer; the file is then whole.
    void Finish();

    // "rawvideo bgr24", "ffv1 bgr0", ...
    std::string Description() const;
    // The video's size (the first frame's, or fitted by --scale).
    int Width() const;
    int Height() const;

private:
    struct State;
    std::unique_ptr<State> s_;
    long frames_ = 0;
};

}  // namespace tgaseq
