// video_in.cpp: demuxing, decoding and conversion to BGR of the first video stream.
#include "video_in.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "reasons.h"

namespace tgaseq {

namespace {
// Whether some pixel of the frame is less than opaque: an alpha channel that
// is all opaque (a palette without transparency, CMYK's K turned into colour)
// loses nothing when it is dropped.
bool SomeAlphaBelowOpaque(const AVFrame* frame) {
    // A format libavutil has no descriptor for, or one without an alpha flag, returns false before
    // any pixel is read.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (d == nullptr || !(d->flags & AV_PIX_FMT_FLAG_ALPHA)) return false;
    if (d->flags & AV_PIX_FMT_FLAG_PAL) {
        // Only the entries the pixels use count.
        const uint32_t* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
        // Two passes: the first marks each index found in plane 0, the second tests only marked
        // entries. An entry's alpha is its top byte, so a used 0x80FF0000 gives 0x80 and returns
        // true, while the same entry unused is ignored.
        bool used[256] = {};
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) used[frame->data[0][std::size_t(y) * std::size_t(frame->linesize[0]) + std::size_t(x)]] = true;
        for (int i = 0; i < 256; ++i)
            if (used[i] && (palette[i] >> 24) != 0xFF) return true;
        return false;
    }
    const int c = d->nb_components - 1;  // alpha comes last
    // The largest value the component can hold: a depth of 8 gives 255, 16 gives 65535.
    const uint32_t opaque = (1u << d->comp[c].depth) - 1;
    std::vector<uint32_t> line(std::size_t(frame->width));
    for (int y = 0; y < frame->height; ++y) {
        // The final 4 is the size in bytes of each output element and must match the uint32_t of
        // line; the 0 before it asks for no palette lookup.
        av_read_image_line2(line.data(), const_cast<const uint8_t**>(frame->data), frame->linesize, d, 0, y, c, frame->width, 0, 4);
        for (uint32_t a : line)
            if (a < opaque) return true;
    }
    return false;
}
}  // namespace

struct VideoReader::State {
    std::string path;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int stream = -1;
    // flushed: the end of input has been passed on to the decoder; drained: the decoder has handed
    // out its last frame. The first comes before the second, with delayed frames in between.
    bool flushed = false, drained = false;
    AVPixelFormat lastFormat = AV_PIX_FMT_NONE;
    bool alphaDropped = false;  // the last picture has a pixel less than opaque
    Scaler scaler;

    // Also runs when the VideoReader constructor throws part way, since s_ is already built by
    // then; the pointers not yet set are null, which these calls accept.
    ~State() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }
    void Check(int err, const std::string& what) const {
        if (err < 0) throw Failure(path + ": " + what + ": " + AvReason(err));
    }
};

VideoReader::VideoReader(const std::string& path) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = path;
    s.Check(avformat_open_input(&s.fmt, path.c_str(), nullptr, nullptr), "cannot open it as a picture or video");
    s.Check(avformat_find_stream_info(s.fmt, nullptr), "cannot read the video's streams");
    const AVCodec* codec = nullptr;
    s.stream = av_find_best_stream(s.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s.stream < 0 || codec == nullptr) throw Failure(path + ": holds no video stream that libavcodec decodes");
    s.dec = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    s.pkt = av_packet_alloc();
    if (s.dec == nullptr || s.frame == nullptr || s.pkt == nullptr) throw Failure(path + ": out of memory");
    // The stream's parameters must be in the context before avcodec_open2, as some decoders need
    // their size or extradata to start.
    s.Check(avcodec_parameters_to_context(s.dec, s.fmt->streams[s.stream]->codecpar), "cannot set up the decoder");
    s.dec->thread_count = 0;  // frame or slice threads, one per processor
    s.Check(avcodec_open2(s.dec, codec, nullptr), "cannot open the decoder");
}

VideoReader::~VideoReader() = default;

// Asks the decoder for a frame first and feeds it a packet only when it wants more, since one
// packet may yield no frame or several.
bool VideoReader::Next(Picture& out) {
    State& s = *s_;
    for (;;) {
        if (!s.drained) {
            int err = avcodec_receive_frame(s.dec, s.frame);
            if (err == 0) {
                // Noted for AlphaFormat, which is asked after the frame has been unreferenced.
                s.lastFormat = AVPixelFormat(s.frame->format);
                s.alphaDropped = SomeAlphaBelowOpaque(s.frame);
                // Bicubic, as the ffmpeg program converts by default.
                s.scaler.ToBgr(s.frame, out, SWS_BICUBIC);
                av_frame_unref(s.frame);
                return true;
            }
            // EAGAIN falls through to reading the next packet; other errors throw.
            if (err == AVERROR_EOF) s.drained = true;
            else if (err != AVERROR(EAGAIN)) s.Check(err, "cannot decode a frame");
        }
        if (s.drained) return false;
        if (s.flushed) continue;
        int err = av_read_frame(s.fmt, s.pkt);
        if (err == AVERROR_EOF) {
            s.flushed = true;
            // A null packet starts draining, so frames held back for reordering or by threads
            // still come out.
            s.Check(avcodec_send_packet(s.dec, nullptr), "cannot decode a frame");
            continue;
        }
        s.Check(err, "cannot read the video");
        if (s.pkt->stream_index == s.stream) {
            err = avcodec_send_packet(s.dec, s.pkt);
            // Released before the check, so err keeps the result of the send.
            av_packet_unref(s.pkt);
            s.Check(err, "cannot decode a frame");
        } else {
            av_packet_unref(s.pkt);
        }
    }
}

const char* VideoReader::AlphaFormat() const {
    // Before the first picture lastFormat is AV_PIX_FMT_NONE, which has no descriptor, so the
    // answer is null.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(s_->lastFormat);
    return d != nullptr && s_->alphaDropped ? d->name : nullptr;
}

long VideoReader::FrameCountHint(bool estimate) const {
    const AVStream* st = s_->fmt->streams[s_->stream];
    if (st->nb_frames > 0 || !estimate) return long(st->nb_frames);
    AVRational rate = FrameRate();
    if (s_->fmt->duration <= 0 || rate.num <= 0 || rate.den <= 0) return 0;
    // Duration counts in units of AV_TIME_BASE (1000000 a second): 2500000 at 30 frames a second
    // is 2.5 * 30 = 75; the 0.5 rounds to nearest.
    return long(double(s_->fmt->duration) / AV_TIME_BASE * av_q2d(rate) + 0.5);
}

AVRational VideoReader::FrameRate() const { return s_->fmt->streams[s_->stream]->avg_frame_rate; }

}  // namespace tgaseq
