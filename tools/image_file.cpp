// image_file.cpp: PNG and BMP writing through OutputFile, so an interrupted or
// failed write leaves no partial picture and never replaces a non-regular file.
#include "image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <functional>
#include <vector>

#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "output_file.h"
#include "reasons.h"

namespace tgaseq {

namespace {

// Writes through fill into a temporary file beside path, then renames it over path.
void WriteWhole(const std::string& path, const std::function<bool(std::FILE*)>& fill) {
    OutputFile out(path);
    int fd = out.Create();
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        int err = errno;
        ::close(fd);
        throw Failure(path + ": cannot write the file: " + ErrnoReason(err));
    }
    errno = 0;
    bool ok = fill(f);
    ok = std::fflush(f) == 0 && ok;
    int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw Failure(path + ": cannot write the file: " + ErrnoReason(err != 0 ? err : errno != 0 ? errno : EIO));
    out.Commit();
}

// Whether libavformat's table of picture types has one for the extension.
// The image muxer gives its default type, JPEG, to any other name it lists;
// the image demuxer, which reads the same table, claims a numbered name only
// when the table has its extension.
bool ImageTableHas(const std::string& ext) {
    std::string name = "frame%d" + ext;
    uint8_t none[AVPROBE_PADDING_SIZE] = {};
    AVProbeData probe{name.c_str(), none, 0, nullptr};
    int score = 0;
    const AVInputFormat* in = av_probe_input_format2(&probe, 0, &score);
    return in != nullptr && std::strcmp(in->name, "image2") == 0;
}

// The encoder of the picture type libavformat's image muxer writes for the
// name; null when another muxer takes the name (.avif, .gif) or the image
// muxer has no type of its own for it (it would write a JPEG under it).
const AVCodec* ImageEncoder(const std::string& path) {
    const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
    if (image2 == nullptr || av_guess_format(nullptr, path.c_str(), nullptr) != image2) return nullptr;
    AVCodecID id = av_guess_codec(image2, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    if (id == AV_CODEC_ID_NONE || (id == image2->video_codec && !ImageTableHas(Extension(path)))) return nullptr;
    return avcodec_find_encoder(id);
}

// The frame encoded as one picture by codec; the bytes of its packets.
std::string EncodePicture(const std::string& path, const AVCodec* codec, const DibFrame& frame) {
    struct Holder {
        AVCodecContext* ctx = nullptr;
        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        ~Holder() {
            av_packet_free(&pkt);
            av_frame_free(&frame);
            avcodec_free_context(&ctx);
        }
    } h;
    h.ctx = avcodec_alloc_context3(codec);
    if (h.ctx == nullptr || h.frame == nullptr || h.pkt == nullptr) throw Failure(path + ": out of memory");
    auto check = [&](int err, const char* what) {
        if (err < 0) throw Failure(path + ": " + what + ": " + AvReason(err));
    };
    h.ctx->width = frame.Width();
    h.ctx->height = frame.Height();
    h.ctx->pix_fmt = EncoderPixelFormat(codec, DibPixelFormat(frame.Depth()));
    h.ctx->time_base = AVRational{1, 25};
    h.ctx->color_range = AVCOL_RANGE_JPEG;  // full-range YUV, as JPEG pictures are
    check(avcodec_open2(h.ctx, codec, nullptr), "cannot open the image encoder");
    h.frame->format = h.ctx->pix_fmt;
    h.frame->width = h.ctx->width;
    h.frame->height = h.ctx->height;
    check(av_frame_get_buffer(h.frame, 0), "out of memory");
    Scaler scaler;
    FillAvFrame(scaler, frame, h.frame);
    h.frame->pts = 0;
    check(avcodec_send_frame(h.ctx, h.frame), "the image encoder refused the frame");
    check(avcodec_send_frame(h.ctx, nullptr), "the image encoder failed");
    std::string bytes;
    for (int err; (err = avcodec_receive_packet(h.ctx, h.pkt)) != AVERROR_EOF;) {
        check(err, "the image encoder failed");
        bytes.append(reinterpret_cast<const char*>(h.pkt->data), std::size_t(h.pkt->size));
        av_packet_unref(h.pkt);
    }
    return bytes;
}

// BGR rows, top row first, as a PNG file into f through libpng. The Sub
// filter on every row and zlib's level 5 write a frame in a third of the time
// of libpng's adaptive filters at level 6, for files about a tenth larger
// than ffmpeg's.
// libpng's errors end the write without its own "libpng error" line on
// stderr: the tool's message names the file and the reason.
extern "C" void QuietPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void QuietPngWarning(png_structp, png_const_charp) {}

bool WritePngRows(std::FILE* f, int width, int height, const std::vector<png_const_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError, QuietPngWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        errno = ENOMEM;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (errno == 0) errno = EIO;  // libpng keeps the errno of the write that failed
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_level(png, 5);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), png_uint_32(height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture whose row y (top first) row(y) gives, as the PNG file path.
void WritePngFile(const std::string& path, int width, int height, const std::function<const uint8_t*(int)>& row) {
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rows[std::size_t(y)] = row(y);
    WriteWhole(path, [&](std::FILE* f) { return WritePngRows(f, width, height, rows); });
}

void PutLe16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

}  // namespace

void WritePng(const std::string& path, const Picture& picture) {
    WritePngFile(path, picture.width, picture.height, [&](int y) { return picture.Row(y); });
}

void WriteBmp(const std::string& path, const DibFrame& frame) {
    // BITMAPFILEHEADER: 'BM', file size, two reserved words, offset of the rows.
    std::string header = "BM";
    uint32_t offset = uint32_t(14 + frame.format.size());
    PutLe32(header, uint32_t(offset + frame.rows.size()));
    PutLe32(header, 0);
    PutLe32(header, offset);
    WriteWhole(path, [&](std::FILE* f) {
        return std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
               std::fwrite(frame.format.data(), 1, frame.format.size(), f) == frame.format.size() &&
               std::fwrite(frame.rows.data(), 1, frame.rows.size(), f) == frame.rows.size();
    });
}

void WriteImage(const std::string& path, const DibFrame& frame) {
    std::string ext = Extension(path);
    if (ext == ".png" && frame.Depth() == 24) {
        // 24-bit rows are BGR already: libpng takes them from the frame, bottom-up rows read top first.
        return WritePngFile(path, frame.Width(), frame.Height(), [&](int y) { return frame.TopRow(y); });
    }
    if (ext == ".png") return WritePng(path, ToPicture(frame));
    if (ext == ".bmp") return WriteBmp(path, frame);
    const AVCodec* codec = ImageEncoder(path);
    if (codec == nullptr) throw Failure(path + ": libavcodec has no encoder for " + ext + " pictures");
    std::string bytes = EncodePicture(path, codec, frame);
    WriteWhole(path, [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

bool IsImageName(const std::string& path) {
    std::string ext = Extension(path);
    return ext == ".png" || ext == ".bmp" || ImageEncoder(path) != nullptr;
}

std::string UnwritableImageReason(const std::string& path) {
    const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
    if (IsImageName(path) || image2 == nullptr || av_guess_format(nullptr, path.c_str(), nullptr) != image2) return "";
    std::string ext = Extension(path);
    if (!ImageTableHas(ext))
        return "libavformat has no picture type of its own for " + ext + " names (it would write a JPEG picture under it)";
    AVCodecID id = av_guess_codec(image2, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    return "libavcodec has no encoder for " + ext + " pictures (" + avcodec_get_name(id) + ")";
}

std::string ImageTypeName(const std::string& path) {
    std::string ext = Extension(path);
    if (ext == ".jpg" || ext == ".jpeg") return "JPEG";
    if (ext == ".tif") return "TIFF";
    std::string name = ext.empty() ? "image" : ext.substr(1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string Extension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string ParentFolder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tgaseq
