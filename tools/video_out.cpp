// video_out.cpp: the video writer. In AVI the default is raw DIB rows, bottom
// row first and each padded to four bytes, the layout that AVI players take
// for uncompressed RGB; other codecs get top-down frames through libswscale.
#include "video_out.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "commands.h"
#include "libav_log.h"
#include "output_file.h"
#include "palette.h"
#include "picture.h"
#include "reasons.h"

namespace tgaseq {

struct VideoWriter::State {
    std::string path;
    AVFormatContext* fmt = nullptr;
    AVStream* st = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* enc = nullptr;  // null when raw DIB rows go straight into the file
    // Pictures handed to the encoder, reused once it has let go of them: a
    // fresh buffer per frame costs more in page faults than the conversion.
    std::vector<AVFrame*> spare;
    AVPacket* pkt = nullptr;
    AVRational tb{1, 15};
    AVPixelFormat pixfmt = AV_PIX_FMT_BGR24;
    int width = 0, height = 0, depth = 24;  // the video's size, the first frame's depth
    int firstWidth = 0, firstHeight = 0;
    bool opened = false, headerWritten = false, finished = false, noted = false;
    long frameCounter = 0;
    Scaler scaler;
    std::unique_ptr<OutputFile> file;  // the temporary file renamed into place by Finish
    DibFrame converted;                // reused for frames of another layout

    void Convert(const DibFrame& in, DibFrame& out);
    const DibFrame& Fit(const DibFrame& frame, const std::function<void(const std::string&)>& note);

    ~State() {
        if (headerWritten && !finished) av_write_trailer(fmt);
        if (fmt != nullptr && opened && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
        for (AVFrame*& f : spare) av_frame_free(&f);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        avformat_free_context(fmt);
    }

    std::string CannotHold(const AVOutputFormat* of) const {
        return path + ": the " + of->name + " container cannot hold " + codec->name +
               " video; choose another --codec or another container (.mkv and .avi hold most)";
    }

    void Check(int err, const std::string& what) const {
        if (err < 0) throw Failure(path + ": " + what + ": " + AvReason(err));
    }

    void WritePacket(AVRational from) {
        av_packet_rescale_ts(pkt, from, st->time_base);
        pkt->stream_index = st->index;
        Check(av_interleaved_write_frame(fmt, pkt), "cannot write a frame");
    }

    // A picture of the video's layout that no one else holds: a spare one the
    // encoder has released, a new one while there are few, else one made writable.
    AVFrame* WritableFrame() {
        for (AVFrame* f : spare)
            if (av_frame_is_writable(f)) return f;
        constexpr std::size_t kSpares = 16;
        if (spare.size() >= kSpares) {
            AVFrame* f = spare[std::size_t(frameCounter++ % kSpares)];
            Check(av_frame_make_writable(f), "out of memory");
            return f;
        }
        AVFrame* f = av_frame_alloc();
        if (f == nullptr) throw Failure(path + ": out of memory");
        spare.push_back(f);
        f->format = pixfmt;
        f->width = width;
        f->height = height;
        Check(av_frame_get_buffer(f, 0), "out of memory");
        return f;
    }

    void Drain() {
        for (;;) {
            int err = avcodec_receive_packet(enc, pkt);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            Check(err, "the encoder failed");
            WritePacket(enc->time_base);
        }
    }
};

namespace {
bool Named(const AVOutputFormat* of, const char* name) { return std::strcmp(of->name, name) == 0; }

// Whether raw frames have a name in the container: the tag 0 that stands for
// DIB rows works in AVI and Matroska only (ASF lists it, then refuses it).
bool HoldsRaw(const AVOutputFormat* of) {
    return of->codec_tag == nullptr || av_codec_get_tag(of->codec_tag, AV_CODEC_ID_RAWVIDEO) != 0 ||
           Named(of, "avi") || Named(of, "matroska");
}

// Whether the container holds the codec, as far as can be told before writing:
// y4m takes nothing but its own uncompressed pictures, and a container that
// lists its codecs must list this one. Others tell when the header is written.
bool CanHold(const AVOutputFormat* of, AVCodecID codec) {
    if (Named(of, "yuv4mpegpipe")) return codec == of->video_codec;
    if (codec == AV_CODEC_ID_RAWVIDEO && !HoldsRaw(of)) return false;
    return of->codec_tag == nullptr || avformat_query_codec(of, codec, FF_COMPLIANCE_NORMAL) != 0 ||
           Named(of, "matroska");
}

bool IsFixedPaletteFormat(AVPixelFormat f) {
    return f == AV_PIX_FMT_RGB8 || f == AV_PIX_FMT_BGR8 || f == AV_PIX_FMT_RGB4_BYTE || f == AV_PIX_FMT_BGR4_BYTE;
}

// A y4m file holds YUV and grey pictures only (libav says no more than "Invalid
// argument" for others): colour frames go into it as yuv444p, which keeps every
// chroma sample.
AVPixelFormat HeldPixelFormat(const AVOutputFormat* of, AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    if (Named(of, "yuv4mpegpipe") && d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)))
        return AV_PIX_FMT_YUV444P;
    return f;
}

// The command-line option that set encoder option key to value.
std::string OptionText(const std::string& key, const std::string& value) {
    for (const auto& [option, named] : kNamedCodecOptions)
        if (key == named) return std::string("--") + option + " " + value;
    return "--codec-opt " + key + "=" + value;
}

// The constant-quality scale of the encoders whose option takes more than
// they do (libx264 clamps anything past 51 to 51).
void CheckCrf(const VideoSettings& settings, const AVCodec* codec) {
    static const std::pair<const char*, double> kLargest[] = {{"libx264", 51}, {"libx264rgb", 51}, {"libx265", 51}};
    for (const auto& [key, value] : settings.codecOptions) {
        if (key != "crf") continue;
        for (const auto& [name, largest] : kLargest)
            if (std::strcmp(codec->name, name) == 0 && std::strtod(value.c_str(), nullptr) > largest)
                throw UsageError(OptionText(key, value) + ": the " + codec->name + " encoder takes 0 to " +
                                 std::to_string(int(largest)));
    }
}

// The encoder would not open: an option it refuses is a usage error naming
// the option (libav's line names it); otherwise libav's own reason when it
// gave one, which says more than the error code (a missing GPU driver comes
// back as "operation not permitted").
[[noreturn]] void RefuseEncoderSettings(const VideoSettings& settings, const AVCodec* codec, const std::string& path, int err) {
    std::string said = LastLibavError();
    while (!said.empty() && (said.back() == '\n' || said.back() == '.')) said.pop_back();
    for (const auto& [key, value] : settings.codecOptions)
        if (err == AVERROR(EINVAL) && !said.empty() && (said.find(key) != std::string::npos || (value.size() > 1 && said.find(value) != std::string::npos)))
            throw UsageError(OptionText(key, value) + ": the " + codec->name + " encoder refuses it (" + said + ")");
    throw Failure(path + ": cannot open the " + codec->name + " encoder with these settings: " + (said.empty() ? AvReason(err) : said));
}

// The encoder when none is named: raw where the container holds it, H.264 in
// MP4 and QuickTime files (libx264 when libavcodec has it), else the
// container's default.
const AVCodec* DefaultEncoder(const AVOutputFormat* of, const std::string& path) {
    if (Named(of, "mp4") || Named(of, "mov")) {
        if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
    }
    if (!Named(of, "mov") && HoldsRaw(of) && avformat_query_codec(of, AV_CODEC_ID_RAWVIDEO, FF_COMPLIANCE_NORMAL) == 1)
        return avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    const AVCodec* codec = avcodec_find_encoder(of->video_codec);
    if (codec == nullptr) throw Failure(path + ": no encoder for the default codec of " + std::string(of->name) + " files; choose one with --codec");
    return codec;
}

// The pixel format when none is named: yuv420p for H.264 (what players
// decode), else the codec's closest to the frames' that the container holds.
AVPixelFormat DefaultPixelFormat(const AVCodec* codec, const AVOutputFormat* of, AVPixelFormat src) {
    // H.264, and whatever goes into a WebM file (VP8, VP9, AV1), in the 4:2:0 that browsers and players decode.
    bool players = codec->id == AV_CODEC_ID_H264 || Named(of, "webm");
    if (players && EncoderPixelFormat(codec, AV_PIX_FMT_YUV420P) == AV_PIX_FMT_YUV420P) return AV_PIX_FMT_YUV420P;
    AVPixelFormat f = EncoderPixelFormat(codec, src);
    // A palette encoder (GIF) gets a median-cut palette of each colour frame,
    // not the 3-3-2 colours libswscale would give it.
    if (IsFixedPaletteFormat(f) && EncoderPixelFormat(codec, AV_PIX_FMT_PAL8) == AV_PIX_FMT_PAL8) f = AV_PIX_FMT_PAL8;
    // Raw 8-bit frames keep their palette only as AVI's DIB rows (each frame's
    // palette as packet side data); other containers get them 24-bit.
    if (f == AV_PIX_FMT_PAL8 && codec->id == AV_CODEC_ID_RAWVIDEO && !Named(of, "avi")) f = AV_PIX_FMT_BGR24;
    return HeldPixelFormat(of, f);
}

// The size of a picture of width x height fitted into the box of settings
// (its shape kept), made even in each direction where evenX/evenY say.
void FitSize(const VideoSettings& settings, int width, int height, bool evenX, bool evenY, int& outW, int& outH) {
    outW = width, outH = height;
    int bw = settings.scaleWidth, bh = settings.scaleHeight;
    if (bw != 0 || bh != 0) {
        double sx = bw > 0 ? double(bw) / width : 0, sy = bh > 0 ? double(bh) / height : 0;
        double s = bw <= 0 ? sy : bh <= 0 ? sx : std::min(sx, sy);
        outW = std::max(1, int(width * s + 0.5));
        outH = std::max(1, int(height * s + 0.5));
        if (bw > 0) outW = std::min(outW, bw);
        if (bh > 0) outH = std::min(outH, bh);
    }
    // Halved colour planes need even sizes: round down, but never to nothing.
    if (evenX && outW % 2 != 0) outW = outW > 1 ? outW - 1 : 2;
    if (evenY && outH % 2 != 0) outH = outH > 1 ? outH - 1 : 2;
}
}  // namespace

VideoWriter::VideoWriter(const VideoSettings& settings, const DibFrame& first) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = settings.path == "pipe:1" ? "standard output" : settings.path;  // as messages name it
    s.depth = first.Depth();
    s.firstWidth = first.Width();
    s.firstHeight = first.Height();
    s.tb = av_inv_q(settings.fps);
    const char* muxer = settings.format.empty() ? nullptr : settings.format.c_str();
    if (avformat_alloc_output_context2(&s.fmt, nullptr, muxer, settings.path.c_str()) < 0 || s.fmt == nullptr)
        throw Failure(s.path + ": libavformat knows no video file of " + (muxer ? std::string("format ") + muxer : std::string("this name's extension")));
    const AVOutputFormat* of = s.fmt->oformat;
    // A GIF times its frames in hundredths of a second.
    if (Named(of, "gif") && av_q2d(settings.fps) > 100)
        throw UsageError("--fps " + std::to_string(settings.fps.num) + (settings.fps.den != 1 ? "/" + std::to_string(settings.fps.den) : "") +
                         ": a GIF holds frame times in hundredths of a second, so 100 frames a second at most");
    if (!settings.codec.empty()) {
        s.codec = avcodec_find_encoder_by_name(settings.codec.c_str());
        if (s.codec == nullptr)
            throw UsageError("--codec " + settings.codec + ": libavcodec has no encoder named " + settings.codec + " (ffmpeg -encoders lists them)");
        if (s.codec->type != AVMEDIA_TYPE_VIDEO) throw UsageError("--codec " + settings.codec + ": " + settings.codec + " is not a video encoder");
    } else {
        s.codec = DefaultEncoder(of, s.path);
    }
    if (!CanHold(of, s.codec->id)) throw Failure(s.CannotHold(of));
    AVPixelFormat src = DibPixelFormat(s.depth);
    s.pixfmt = DefaultPixelFormat(s.codec, of, src);
    if (!settings.pixFmt.empty()) {
        s.pixfmt = av_get_pix_fmt(settings.pixFmt.c_str());
        if (s.pixfmt == AV_PIX_FMT_NONE)
            throw UsageError("--pix-fmt " + settings.pixFmt + ": libavutil knows no pixel format " + settings.pixFmt + " (ffmpeg -pix_fmts lists them)");
        if (EncoderPixelFormat(s.codec, s.pixfmt) != s.pixfmt)
            throw UsageError("--pix-fmt " + settings.pixFmt + ": the " + s.codec->name + " encoder does not take pixel format " + settings.pixFmt);
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(s.pixfmt);
    FitSize(settings, first.Width(), first.Height(), desc->log2_chroma_w > 0, desc->log2_chroma_h > 0, s.width, s.height);
    bool avi = Named(of, "avi");
    bool asTheyAre = s.width == first.Width() && s.height == first.Height() && s.pixfmt == src;

    s.st = avformat_new_stream(s.fmt, nullptr);
    if (s.st == nullptr) throw Failure(s.path + ": out of memory");
    s.pkt = av_packet_alloc();
    if (s.pkt == nullptr) throw Failure(s.path + ": out of memory");
    if (avi && s.codec->id == AV_CODEC_ID_RAWVIDEO && asTheyAre && settings.codecOptions.empty()) {
        // The DIB rows as they are: codec tag 0 (BI_RGB), the depth as bit count.
        AVCodecParameters* par = s.st->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->codec_tag = 0;
        par->width = s.width;
        par->height = s.height;
        par->format = s.pixfmt;
        par->bits_per_coded_sample = s.depth;
        s.st->time_base = s.tb;
    } else {
        s.enc = avcodec_alloc_context3(s.codec);
        if (s.enc == nullptr) throw Failure(s.path + ": out of memory");
        s.enc->width = s.width;
        s.enc->height = s.height;
        s.enc->pix_fmt = s.pixfmt;
        s.enc->time_base = s.tb;
        s.enc->framerate = settings.fps;
        s.enc->thread_count = 0;  // as many threads as the machine has
        if (of->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        CheckCrf(settings, s.codec);
        AVDictionary* options = nullptr;
        std::string x265 = EncoderLogOptions(s.codec->name, "");
        for (const auto& [key, value] : settings.codecOptions) {
            if (key == "x265-params") x265 = EncoderLogOptions(s.codec->name, value);
            else av_dict_set(&options, key.c_str(), value.c_str(), 0);
        }
        if (!x265.empty()) av_dict_set(&options, "x265-params", x265.c_str(), 0);
        int err = avcodec_open2(s.enc, s.codec, &options);
        const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        std::string unusedKey = unused != nullptr ? unused->key : "";
        av_dict_free(&options);
        if (!unusedKey.empty()) {
            auto it = std::find_if(settings.codecOptions.begin(), settings.codecOptions.end(), [&](const auto& kv) { return kv.first == unusedKey; });
            throw UsageError(OptionText(unusedKey, it != settings.codecOptions.end() ? it->second : "") + ": the " + s.codec->name +
                             " encoder has no option " + unusedKey);
        }
        if (err < 0) RefuseEncoderSettings(settings, s.codec, s.path, err);
        s.Check(avcodec_parameters_from_context(s.st->codecpar, s.enc), "cannot set up the stream");
        s.st->time_base = s.enc->time_base;
        s.WritableFrame();  // the first picture, allocated before any frame comes
    }
    s.st->avg_frame_rate = settings.fps;
    s.st->r_frame_rate = settings.fps;

    if (!(of->flags & AVFMT_NOFILE)) {
        // A plain file is written under a temporary name; other protocols get the name as it is.
        std::string url = settings.path;
        const char* protocol = avio_find_protocol_name(url.c_str());
        if (protocol != nullptr && std::strcmp(protocol, "file") == 0) {
            s.file = std::make_unique<OutputFile>(s.path);
            ::close(s.file->Create());
            url = s.file->TempPath();
        }
        s.Check(avio_open(&s.fmt->pb, url.c_str(), AVIO_FLAG_WRITE), "cannot create the file");
        s.opened = true;
    }
    AVDictionary* opts = nullptr;
    if (s.enc == nullptr) av_dict_set(&opts, "flipped_raw_rgb", "1", 0);
    // Matroska holds raw RGB only in its compatibility form, which it writes when asked.
    if (s.codec->id == AV_CODEC_ID_RAWVIDEO && Named(of, "matroska")) av_dict_set(&opts, "allow_raw_vfw", "1", 0);
    int err = avformat_write_header(s.fmt, &opts);
    av_dict_free(&opts);
    // The container's own refusal of the codec (no tag for it) in the same words as the check above.
    if (std::string said = LastLibavError(); err < 0 && said.find("tag") != std::string::npos && said.find("codec") != std::string::npos)
        throw Failure(s.CannotHold(of));
    s.Check(err, "cannot write the file header");
    s.headerWritten = true;
}

VideoWriter::~VideoWriter() = default;

// A frame of another size or depth in the video's layout, scaled by libswscale
// to a picture and from there made a DIB: a median-cut palette for an 8-bit
// video, the rows of 16 or 24 bits for others.
void VideoWriter::State::Convert(const DibFrame& in, DibFrame& out) {
    Picture pic = scaler.ToBgr(in, width, height, SWS_BICUBIC);
    if (depth == 8 || pixfmt == AV_PIX_FMT_PAL8) {
        ColourHistogram histogram;
        histogram.Add(pic);
        out = PaletteMapper(histogram.Palette()).Map(pic);
        return;
    }
    ToDib(pic, depth, out);
}

// The frame in the video's layout where it needs converting first: the frame
// itself, or converted. note tells of the first frame of another size or depth.
const DibFrame& VideoWriter::State::Fit(const DibFrame& frame, const std::function<void(const std::string&)>& note) {
    bool same = frame.Width() == firstWidth && frame.Height() == firstHeight && frame.Depth() == depth;
    if (!same && !noted) {
        noted = true;
        char text[240];
        std::snprintf(text, sizeof text,
                      "frames of another size or depth than the first (%d x %d, %d bit) are converted to it, "
                      "the first of them %d x %d, %d bit",
                      firstWidth, firstHeight, depth, frame.Width(), frame.Height(), frame.Depth());
        note(text);
    }
    // Raw rows take the frame in the video's DIB layout; a palette encoder takes
    // 8-bit frames of the video's size as they are, others after a median cut.
    bool fitsPalette = frame.Depth() == 8 && frame.Width() == width && frame.Height() == height;
    if ((!same && enc == nullptr) || (pixfmt == AV_PIX_FMT_PAL8 && !fitsPalette)) {
        Convert(frame, converted);
        return converted;
    }
    return frame;
}

std::shared_ptr<AVFrame> VideoWriter::Prepare(const DibFrame& frame, const std::function<void(const std::string&)>& note) {
    State& s = *s_;
    if (s.enc == nullptr) return nullptr;
    const DibFrame& in = s.Fit(frame, note);
    AVFrame* picture = s.WritableFrame();
    try {
        FillAvFrame(s.scaler, in, picture);
    } catch (const Failure& e) {
        throw Failure(s.path + ": " + e.what());
    }
    // A reference of its own, so that the picture is not taken for a spare one
    // until the encoder has let go of it.
    AVFrame* held = av_frame_clone(picture);
    if (held == nullptr) throw Failure(s.path + ": out of memory");
    return std::shared_ptr<AVFrame>(held, [](AVFrame* f) { av_frame_free(&f); });
}

void VideoWriter::Encode(AVFrame& picture) {
    State& s = *s_;
    picture.pts = frames_;
    s.Check(avcodec_send_frame(s.enc, &picture), "the encoder refused a frame");
    s.Drain();
    ++frames_;
}

void VideoWriter::Add(const DibFrame& frame, const std::function<void(const std::string&)>& note) {
    State& s = *s_;
    if (s.enc != nullptr) {
        Encode(*Prepare(frame, note));
        return;
    }
    const DibFrame* in = &s.Fit(frame, note);
    // The rows go out as they are, without a copy: av_write_frame uses them during the call only.
    av_packet_unref(s.pkt);
    s.pkt->data = const_cast<uint8_t*>(in->rows.data());
    s.pkt->size = int(in->rows.size());
    if (s.depth == 8) {
        uint8_t* side = av_packet_new_side_data(s.pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
        if (side == nullptr) throw Failure(s.path + ": out of memory");
        DibPlanes planes(*in);
        std::memcpy(side, planes.palette, AVPALETTE_SIZE);
    }
    s.pkt->pts = s.pkt->dts = frames_;
    s.pkt->duration = 1;
    s.pkt->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(s.pkt, s.tb, s.st->time_base);
    s.pkt->stream_index = s.st->index;
    int err = av_write_frame(s.fmt, s.pkt);
    av_packet_unref(s.pkt);
    s.Check(err, "cannot write a frame");
    ++frames_;
}

void VideoWriter::Finish() {
    State& s = *s_;
    if (s.finished) return;
    s.finished = true;
    if (s.enc != nullptr) {
        s.Check(avcodec_send_frame(s.enc, nullptr), "the encoder failed");
        s.Drain();
    }
    s.Check(av_write_trailer(s.fmt), "cannot write the index");
    if (s.opened) {
        s.opened = false;
        s.Check(avio_closep(&s.fmt->pb), "cannot close the file");
    }
    if (s.file) s.file->Commit();
}

int VideoWriter::Width() const { return s_->width; }
int VideoWriter::Height() const { return s_->height; }

std::string VideoWriter::Description() const {
    return std::string(s_->codec->name) + " " + av_get_pix_fmt_name(s_->pixfmt);
}

}  // namespace tgaseq
