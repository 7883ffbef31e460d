// libav_read.cpp: decodes a series with FFmpeg's libraries in-process, for
// timing beside the module: tgaseq_libav_read [--dump FILE] PREFIX DIGITS FRAMES
// reads PREFIX000.TGA, PREFIX001.TGA, ... through the image2 demuxer on the
// pattern and one TGA decoder on one thread, each frame's planes copied into
// the host's buffer, allocated once. --dump writes the last frame's copy
// (top-down rows, the decoder's pixel format, a palette after the indices) to FILE.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ErrorText(int err) {
    char ach[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, ach, sizeof ach);
    return ach;
}

int Fail(const char* szName, const char* szWhat, int err) {
    std::fprintf(stderr, "libav_read: %s: %s: %s\n", szName, szWhat, ErrorText(err).c_str());
    return 1;
}

// Reads the first cFrames frames of the series PREFIX%0<digits>d.TGA as a host
// using FFmpeg's libraries would: the image2 demuxer on the pattern, one TGA
// decoder on one thread for every frame, the packet and frame records reused,
// and each frame's planes copied into the host's buffer, pixels (sized by the
// first frame, then reused).
int ReadSeries(const char* szPrefix, int cDigits, int cFrames, std::vector<uint8_t>& pixels, int& cbFrame) {
    std::string pattern = std::string(szPrefix) + "%0" + std::to_string(cDigits) + "d.TGA";
    const AVInputFormat* image2 = av_find_input_format("image2");
    if (image2 == nullptr) return Fail(szPrefix, "no image2 demuxer", AVERROR_DEMUXER_NOT_FOUND);
    AVFormatContext* input = nullptr;
    if (int err = avformat_open_input(&input, pattern.c_str(), image2, nullptr); err < 0)
        return Fail(pattern.c_str(), "avformat_open_input", err);
    const AVCodec* codec = avcodec_find_decoder(input->streams[0]->codecpar->codec_id);
    AVCodecContext* context = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int status = 0;
    if (context == nullptr || packet == nullptr || frame == nullptr) {
        status = Fail(szPrefix, "decoder or allocation", AVERROR(ENOMEM));
    } else {
        avcodec_parameters_to_context(context, input->streams[0]->codecpar);
        context->thread_count = 1;
        if (int err = avcodec_open2(context, codec, nullptr); err < 0) status = Fail(szPrefix, "avcodec_open2", err);
    }
    for (int i = 0; i < cFrames && status == 0; ++i) {
        int err = av_read_frame(input, packet);
        if (err < 0) {
            status = Fail(pattern.c_str(), "av_read_frame", err);
            break;
        }
        err = avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        if (err < 0) status = Fail(pattern.c_str(), "avcodec_send_packet", err);
        else if ((err = avcodec_receive_frame(context, frame)) < 0) status = Fail(pattern.c_str(), "avcodec_receive_frame", err);
        if (status != 0) break;
        auto format = static_cast<AVPixelFormat>(frame->format);
        cbFrame = av_image_get_buffer_size(format, frame->width, frame->height, 1);
        if (cbFrame < 0) {
            status = Fail(pattern.c_str(), "av_image_get_buffer_size", cbFrame);
            break;
        }
        // Sized by the first frame; only a larger later frame would grow it.
        if (pixels.size() < std::size_t(cbFrame)) pixels.resize(std::size_t(cbFrame));
        err = av_image_copy_to_buffer(pixels.data(), cbFrame, frame->data, frame->linesize, format, frame->width,
                                      frame->height, 1);
        if (err < 0) status = Fail(pattern.c_str(), "av_image_copy_to_buffer", err);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&input);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const char* szDump = nullptr;
    char** args = argv + 1;
    if (argc == 6 && std::strcmp(args[0], "--dump") == 0) {
        szDump = args[1];
        args += 2;
        argc -= 2;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [--dump FILE] PREFIX DIGITS FRAMES\n", argv[0]);
        return 1;
    }
    // Failures are reported in one line by Fail, not in FFmpeg's log.
    av_log_set_level(AV_LOG_QUIET);
    std::vector<uint8_t> pixels;
    int cbFrame = 0;
    if (ReadSeries(args[0], std::atoi(args[1]), std::atoi(args[2]), pixels, cbFrame) != 0) return 1;
    if (szDump != nullptr) {
        FILE* f = std::fopen(szDump, "wb");
        std::size_t cb = std::size_t(cbFrame);
        bool ok = f != nullptr && std::fwrite(pixels.data(), 1, cb, f) == cb;
        if (f != nullptr && std::fclose(f) != 0) ok = false;
        if (!ok) {
            std::fprintf(stderr, "libav_read: cannot write %s\n", szDump);
            return 1;
        }
    }
    return 0;
}
