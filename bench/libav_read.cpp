// libav_read.cpp: decodes a series with FFmpeg's libraries in-process, for
// timing beside the module: tgaseq_libav_read [--dump FILE] PREFIX DIGITS FRAMES
// reads PREFIX000.TGA, PREFIX001.TGA, ... Each file is opened with the image2
// demuxer, its one packet decoded by the TGA decoder on one thread, and the
// frame's planes copied into the host's buffer, allocated once. --dump writes
// the last frame's copy (top-down rows, the decoder's pixel format) to FILE.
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

// Reads the frames into pixels, cbFrame bytes each; the codec context, packet
// and frame serve every file.
int ReadSeries(const char* szPrefix, int cDigits, int cFrames, std::vector<uint8_t>& pixels, int& cbFrame) {
    const AVInputFormat* image2 = av_find_input_format("image2");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_TARGA);
    if (image2 == nullptr || codec == nullptr)
        return Fail(szPrefix, "no image2 demuxer or TGA decoder", AVERROR_DEMUXER_NOT_FOUND);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int status = 0;
    if (context == nullptr || packet == nullptr || frame == nullptr) {
        status = Fail(szPrefix, "allocation", AVERROR(ENOMEM));
    } else {
        context->thread_count = 1;
        if (int err = avcodec_open2(context, codec, nullptr); err < 0) status = Fail(szPrefix, "avcodec_open2", err);
    }
    for (int i = 0; i < cFrames && status == 0; ++i) {
        char achName[4096];
        std::snprintf(achName, sizeof achName, "%s%0*d.TGA", szPrefix, cDigits, i);
        // The name is the file itself, not a pattern to expand.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "pattern_type", "none", 0);
        AVFormatContext* input = nullptr;
        int err = avformat_open_input(&input, achName, image2, &options);
        av_dict_free(&options);
        if (err < 0) {
            status = Fail(achName, "avformat_open_input", err);
            break;
        }
        if ((err = av_read_frame(input, packet)) < 0) {
            status = Fail(achName, "av_read_frame", err);
        } else {
            err = avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            if (err < 0)
                status = Fail(achName, "avcodec_send_packet", err);
            else if ((err = avcodec_receive_frame(context, frame)) < 0)
                status = Fail(achName, "avcodec_receive_frame", err);
        }
        avformat_close_input(&input);
        if (status != 0) break;
        auto format = static_cast<AVPixelFormat>(frame->format);
        cbFrame = av_image_get_buffer_size(format, frame->width, frame->height, 1);
        if (cbFrame < 0) {
            status = Fail(achName, "av_image_get_buffer_size", cbFrame);
            break;
        }
        // Sized by the first frame; only a larger later frame would grow it.
        if (pixels.size() < std::size_t(cbFrame)) pixels.resize(std::size_t(cbFrame));
        err = av_image_copy_to_buffer(pixels.data(), cbFrame, frame->data, frame->linesize, format, frame->width,
                                      frame->height, 1);
        if (err < 0) status = Fail(achName, "av_image_copy_to_buffer", err);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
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
