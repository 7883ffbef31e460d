// video_out.cpp: the video writer. In AVI the default is raw DIB rows, bottom
// row first and each padded to four bytes, the layout that AVI players take
// for uncompressed RGB; other codecs get top-down frames through libswscale.
#include "video_out.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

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
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    AVRational tb{1, 15};
    AVPixelFormat pixfmt = AV_PIX_FMT_BGR24;
    int width = 0, height = 0, depth = 24;
    bool opened = false, headerWritten = false, finished = false, noted = false;
    Scaler scaler;
    std::unique_ptr<OutputFile> file;  // the temporary file renamed into place by Finish
    DibFrame converted;                // reused for frames of another layout

    void Convert(const DibFrame& in, DibFrame& out);

    ~State() {
        if (headerWritten && !finished) av_write_trailer(fmt);
        if (fmt != nullptr && opened && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        avformat_free_context(fmt);
    }

    std::string CannotHold(const AVOutputFormat* of) const {
        return path + ": a " + of->name + " file cannot hold " + codec->name +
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
// Whether the container holds the codec, as far as can be told before writing:
// y4m takes nothing but its own uncompressed pictures, and a container that
// lists its codecs must list this one. Others tell when the header is written.
bool CanHold(const AVOutputFormat* of, AVCodecID codec) {
    if (std::strcmp(of->name, "yuv4mpegpipe") == 0) return codec == of->video_codec;
    return of->codec_tag == nullptr || avformat_query_codec(of, codec, FF_COMPLIANCE_NORMAL) != 0 ||
           std::strcmp(of->name, "matroska") == 0;
}

// A y4m file holds YUV and grey pictures only (libav says no more than "Invalid
// argument" for others): colour frames go into it as yuv444p, which keeps every
// chroma sample.
AVPixelFormat HeldPixelFormat(const AVOutputFormat* of, AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    if (std::strcmp(of->name, "yuv4mpegpipe") == 0 && d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)))
        return AV_PIX_FMT_YUV444P;
    return f;
}
}  // namespace

VideoWriter::VideoWriter(const VideoSettings& settings, const DibFrame& first) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = settings.path;
    s.width = first.Width();
    s.height = first.Height();
    s.depth = first.Depth();
    s.tb = av_inv_q(settings.fps);
    if (avformat_alloc_output_context2(&s.fmt, nullptr, nullptr, s.path.c_str()) < 0 || s.fmt == nullptr)
        throw Failure(s.path + ": libavformat knows no video file of this name's extension");
    const AVOutputFormat* of = s.fmt->oformat;
    if (!settings.codec.empty()) {
        s.codec = avcodec_find_encoder_by_name(settings.codec.c_str());
        if (s.codec == nullptr) throw Failure("libavcodec has no encoder named " + settings.codec + " (ffmpeg -encoders lists them)");
        if (s.codec->type != AVMEDIA_TYPE_VIDEO) throw Failure(settings.codec + " is not a video encoder");
    } else if (avformat_query_codec(of, AV_CODEC_ID_RAWVIDEO, FF_COMPLIANCE_NORMAL) == 1) {
        s.codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    } else {
        s.codec = avcodec_find_encoder(of->video_codec);
        if (s.codec == nullptr) throw Failure(s.path + ": no encoder for the default codec of " + of->name + " files; choose one with --codec");
    }
    if (!CanHold(of, s.codec->id)) throw Failure(s.CannotHold(of));
    bool avi = std::strcmp(of->name, "avi") == 0;
    AVPixelFormat src = DibPixelFormat(s.depth);

    s.st = avformat_new_stream(s.fmt, nullptr);
    if (s.st == nullptr) throw Failure(s.path + ": out of memory");
    s.pkt = av_packet_alloc();
    if (s.pkt == nullptr) throw Failure(s.path + ": out of memory");
    if (avi && s.codec->id == AV_CODEC_ID_RAWVIDEO) {
        // The DIB rows as they are: codec tag 0 (BI_RGB), the depth as bit count.
        s.pixfmt = src;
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
        s.pixfmt = EncoderPixelFormat(s.codec, src);
        // Palettes outside AVI are poorly carried; raw frames there are 24-bit.
        if (s.pixfmt == AV_PIX_FMT_PAL8 && s.codec->id == AV_CODEC_ID_RAWVIDEO) s.pixfmt = AV_PIX_FMT_BGR24;
        s.pixfmt = HeldPixelFormat(of, s.pixfmt);
        s.enc = avcodec_alloc_context3(s.codec);
        if (s.enc == nullptr) throw Failure(s.path + ": out of memory");
        s.enc->width = s.width;
        s.enc->height = s.height;
        s.enc->pix_fmt = s.pixfmt;
        s.enc->time_base = s.tb;
        s.enc->framerate = settings.fps;
        s.enc->gop_size = 12;
        if (of->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        s.Check(avcodec_open2(s.enc, s.codec, nullptr), std::string("cannot open the ") + s.codec->name + " encoder");
        s.Check(avcodec_parameters_from_context(s.st->codecpar, s.enc), "cannot set up the stream");
        s.st->time_base = s.enc->time_base;
        s.frame = av_frame_alloc();
        if (s.frame == nullptr) throw Failure(s.path + ": out of memory");
        s.frame->format = s.pixfmt;
        s.frame->width = s.width;
        s.frame->height = s.height;
        s.Check(av_frame_get_buffer(s.frame, 0), "out of memory");
    }
    s.st->avg_frame_rate = settings.fps;
    s.st->r_frame_rate = settings.fps;

    if (!(of->flags & AVFMT_NOFILE)) {
        // A plain file is written under a temporary name; other protocols get the name as it is.
        std::string url = s.path;
        const char* protocol = avio_find_protocol_name(s.path.c_str());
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
    if (s.codec->id == AV_CODEC_ID_RAWVIDEO && std::strcmp(of->name, "matroska") == 0)
        av_dict_set(&opts, "allow_raw_vfw", "1", 0);
    int err = avformat_write_header(s.fmt, &opts);
    av_dict_free(&opts);
    if (err < 0 && LastLibavError().find("Could not find tag for codec") != std::string::npos) throw Failure(s.CannotHold(of));
    s.Check(err, "cannot write the file header");
    s.headerWritten = true;
}

VideoWriter::~VideoWriter() = default;

// A frame of another size or depth in the video's layout: an 8-bit video
// gets a median-cut palette of the frame, others libswscale's conversion.
void VideoWriter::State::Convert(const DibFrame& in, DibFrame& out) {
    if (depth == 8) {
        Picture pic = scaler.ToBgr(in, width, height, SWS_BICUBIC);
        ColourHistogram histogram;
        histogram.Add(pic);
        out = PaletteMapper(histogram.Palette()).Map(pic);
        return;
    }
    out = DibFrame::Make(width, height, depth);
    uint8_t* dst[4] = {out.TopRow(0), nullptr, nullptr, nullptr};
    int dstLinesize[4] = {-int(out.Stride()), 0, 0, 0};
    scaler.ConvertDib(in, dst, dstLinesize, width, height, DibPixelFormat(depth), SWS_BICUBIC);
}

void VideoWriter::Add(const DibFrame& frame, const std::function<void(const std::string&)>& note) {
    State& s = *s_;
    bool same = frame.Width() == s.width && frame.Height() == s.height && frame.Depth() == s.depth;
    if (!same && !s.noted) {
        s.noted = true;
        char text[240];
        std::snprintf(text, sizeof text,
                      "frames of another size or depth than the first (%d x %d, %d bit) are converted to it, "
                      "the first of them %d x %d, %d bit",
                      s.width, s.height, s.depth, frame.Width(), frame.Height(), frame.Depth());
        note(text);
    }
    const DibFrame* in = &frame;
    // Raw rows and palette encoders take the frame in the video's own DIB layout.
    if (!same && (s.enc == nullptr || s.pixfmt == AV_PIX_FMT_PAL8)) {
        s.Convert(frame, s.converted);
        in = &s.converted;
    }
    if (s.enc == nullptr) {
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
    } else {
        s.Check(av_frame_make_writable(s.frame), "out of memory");
        FillAvFrame(s.scaler, *in, s.frame);
        s.frame->pts = frames_;
        s.Check(avcodec_send_frame(s.enc, s.frame), "the encoder refused a frame");
        s.Drain();
    }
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
