// export.cpp: tgaseq export: the frames of a series, decoded through
// IAVIStream::Read, into a video file, one picture file per frame, or one
// single picture; bad frames handled as --on-error says.
#include <climits>
#include <cstdio>
#include <iostream>
#include <memory>
#include <tuple>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include "commands.h"
#include "image_file.h"
#include "output_file.h"
#include "picture.h"
#include "progress.h"
#include "series.h"
#include "series_end.h"
#include "tga_header.h"
#include "video_out.h"

namespace tgaseq {

namespace {

// Where the frames go: a video file, a folder, a name pattern with %d, or one picture.
struct Output {
    enum Kind { kVideo, kFolder, kPattern, kImage } kind = kVideo;
    std::string path;

    // The file for frame k (its index in the stream) of the series at seriesPath.
    std::string FrameFile(const std::string& seriesPath, long k) const {
        if (kind == kImage) return path;
        if (kind == kFolder) {
            std::string name = FrameFileName(seriesPath, k);
            std::size_t slash = name.find_last_of('/');
            if (slash != std::string::npos) name = name.substr(slash + 1);
            std::size_t dot = name.find_last_of('.');
            if (dot != std::string::npos) name = name.substr(0, dot);
            return path + (path.back() == '/' ? "" : "/") + name + ".png";
        }
        return ExpandPattern(path, k);
    }
    std::string TypeName() const { return kind == kFolder ? "PNG" : ImageTypeName(path); }

    // %d or %0Nd takes the number, %% stands for %, as libavformat names image
    // files; empty when the pattern has not exactly one %d.
    static std::string ExpandPattern(const std::string& pattern, long k) {
        char name[PATH_MAX];
        if (av_get_frame_filename2(name, sizeof name, pattern.c_str(), int(k), 0) < 0) return "";
        return name;
    }
};

Output ChooseOutput(const std::string& out) {
    Output o;
    o.path = out;
    if (out.find('%') != std::string::npos) {
        if (Output::ExpandPattern(out, 0).empty()) throw UsageError("OUT pattern " + out + " needs exactly one %d (or %04d, ...)");
        if (!IsImageName(out))
            throw UsageError("OUT pattern " + out + " must end in an image extension (.png, .bmp, .jpg, .tif, ...)");
        o.kind = Output::kPattern;
    } else if (out.back() == '/' || IsFolder(out)) {
        o.kind = Output::kFolder;
    } else if (Extension(out).empty()) {
        throw UsageError("OUT " + out + " has no extension: name a video (out.avi), a folder (out/), a pattern (out/f%04d.png) or one picture (out.png)");
    } else if (IsImageName(out)) {
        o.kind = Output::kImage;
    }
    return o;
}

AVRational ParseFps(const std::string& text) {
    AVRational r{0, 1};
    if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0)
        throw UsageError("--fps " + text + " is not a frame rate (25, 12.5, 30000/1001, ntsc, ...)");
    return r;
}

enum class OnError { kStop, kSkip, kHold, kBlack };

OnError ParseOnError(const CommandLine& cl) {
    std::string v = cl.Value("on-error").value_or("stop");
    if (v == "stop") return OnError::kStop;
    if (v == "skip") return OnError::kSkip;
    if (v == "hold") return OnError::kHold;
    if (v == "black") return OnError::kBlack;
    throw UsageError("--on-error takes stop, skip, hold or black, not " + v);
}

// A frame that cannot be read while --on-error is stop.
class BadFrame : public Failure {
public:
    using Failure::Failure;
};

// The frames in turn, with bad ones stopped at, left out, or replaced by the
// last good frame or a black one; says once when a file's alpha is dropped.
class FrameFeed {
public:
    FrameFeed(const SeriesReader& series, OnError policy, std::function<void(const std::string&)> note)
        : series_(series), policy_(policy), note_(std::move(note)) {}

    // The frame to write for index k, or null when it is left out. The
    // frame stays valid until the next call; its buffers are reused.
    const DibFrame* Read(long k) {
        try {
            series_.ReadFrameInto(k, spare_);
        } catch (const Failure& e) {
            if (policy_ == OnError::kStop) throw BadFrame(e.what());
            if (bad_++ == 0) firstBad_ = e.what();
            if (policy_ == OnError::kSkip) return nullptr;
            if (policy_ == OnError::kHold && haveGood_) return &good_;
            return &Black();
        }
        std::swap(good_, spare_);
        haveGood_ = true;
        if (!alphaNoted_) {
            std::string file = FrameFileName(series_.Path(), k);
            std::optional<TgaFileHeader> header = ReadTgaHeader(file);
            if (header && header->HasAlpha()) {
                alphaNoted_ = true;
                note_(file + " holds " + std::to_string(header->alphaBits) +
                      " alpha bits per pixel; the module hands out colour only, so alpha is dropped (said once)");
            }
        }
        return &good_;
    }
    long Bad() const { return bad_; }
    const std::string& FirstBad() const { return firstBad_; }

private:
    // A black frame of the last good frame's layout, or of the series' size at 24 bits.
    const DibFrame& Black() {
        int w = haveGood_ ? good_.Width() : int(series_.FileInfo().dwWidth);
        int h = haveGood_ ? good_.Height() : int(series_.FileInfo().dwHeight);
        int depth = haveGood_ ? good_.Depth() : 24;
        if (black_.format.empty() || black_.Width() != w || black_.Height() != h || black_.Depth() != depth)
            black_ = DibFrame::Make(w, h, depth);
        return black_;
    }

    const SeriesReader& series_;
    OnError policy_;
    std::function<void(const std::string&)> note_;
    DibFrame good_, spare_, black_;
    bool haveGood_ = false, alphaNoted_ = false;
    long bad_ = 0;
    std::string firstBad_;
};

// The frames asked for, [start, end): a range past the series' end is a
// failure that says where the series ends and what lies beyond.
std::pair<long, long> ChooseRange(const SeriesReader& series, long start, long count) {
    long length = series.Length();
    long end = count < 0 ? length : SaturatedSum(start, count);
    if (start < length && end <= length) return {start, end};
    std::string asked = count < 0 ? "--start " + std::to_string(start)
                                  : "--start " + std::to_string(start) + " --count " + std::to_string(count);
    throw Failure(series.Path() + ": the series has " + std::to_string(length) + " frames (" +
                  FrameFileName(series.Path(), 0) + " .. " + FrameFileName(series.Path(), length - 1) + "); " + asked +
                  " goes past its end; " + LookPastEnd(series.Path(), length).Text());
}

std::string RateText(AVRational fps) {
    char rate[32];
    if (fps.den == 1) std::snprintf(rate, sizeof rate, "%d", fps.num);
    else std::snprintf(rate, sizeof rate, "%d/%d", fps.num, fps.den);
    return rate;
}

}  // namespace

int RunExport(const CommandLine& cl) {
    if (cl.args.size() != 2) throw UsageError("export needs PATH and OUT");
    const std::string& path = cl.args[0];
    std::optional<std::string> fpsText = cl.Value("fps");
    std::optional<AVRational> fps;
    if (fpsText) fps = ParseFps(*fpsText);
    Output out = ChooseOutput(cl.args[1]);
    if (out.kind != Output::kVideo && cl.Value("codec")) throw UsageError("--codec applies to video files only");
    OnError policy = ParseOnError(cl);
    long start = cl.Number("start", 0, 0), count = cl.Number("count", -1, 1);

    Module module(cl.modulePath);
    SeriesReader series(module, path);
    long end = 0;
    std::tie(start, end) = ChooseRange(series, start, count);
    if (count != 1 && start + 1 < end && out.kind == Output::kImage) {
        Note(cl, out.path + " is one " + out.TypeName() + " picture, so it holds frame " + std::to_string(start) + " (" +
                     FrameFileName(path, start) + ") only; name a folder (out/) or a pattern with %d for every frame");
    }
    if (out.kind == Output::kImage) end = start + 1;
    if (count < 0 && out.kind != Output::kImage) {
        if (SeriesEnd past = LookPastEnd(path, series.Length()); !past.Quiet()) Note(cl, past.Text());
    }
    const AVISTREAMINFO& si = series.StreamInfo();
    if (!fps) fps = AVRational{int(si.dwRate), int(si.dwScale == 0 ? 1 : si.dwScale)};

    CatchInterrupt();
    Progress progress("export", end - start, cl.quiet);
    auto note = [&](const std::string& text) {
        progress.Clear();
        Note(cl, text);
    };
    FrameFeed feed(series, policy, note);
    long done = 0, written = 0;
    auto stopped = [&] { return Interrupted() && start + done < end; };
    auto sayBad = [&] {
        if (feed.Bad() > 0)
            note(std::to_string(feed.Bad()) + " bad frame" + (feed.Bad() == 1 ? "" : "s") + " " +
                 (policy == OnError::kSkip ? "left out" : policy == OnError::kHold ? "replaced by the frame before" : "replaced by black") +
                 "; the first: " + feed.FirstBad());
    };

    if (out.kind != Output::kVideo) {
        MadeFolders folders;  // removed again when no frame file went in
        if (out.kind == Output::kFolder) folders.Make(out.path);
        for (long k = start; k < end && !Interrupted(); ++k) {
            const DibFrame* frame = feed.Read(k);
            if (frame != nullptr) {
                WriteImage(out.FrameFile(path, k), *frame);
                ++written;
                folders.Keep();
            }
            progress.Update(++done);
        }
        progress.Clear();
        sayBad();
        if (stopped()) {
            std::cerr << "tgaseq export: interrupted; " << written << " whole frame files written to " << out.path << "\n";
            return kExitInterrupted;
        }
        if (cl.quiet) return 0;
        if (out.kind == Output::kImage)
            std::cout << out.path << ": one " << out.TypeName() << " picture of frame " << start << " ("
                      << FrameFileName(path, start) << ")\n";
        else
            std::cout << out.path << ": " << written << " " << out.TypeName() << " files, " << out.FrameFile(path, start)
                      << " .. " << out.FrameFile(path, end - 1) << "\n";
        return 0;
    }

    VideoSettings settings;
    settings.path = out.path;
    settings.codec = cl.Value("codec").value_or("");
    settings.fps = *fps;
    std::unique_ptr<VideoWriter> writer;
    try {
        for (long k = start; k < end && !Interrupted(); ++k) {
            const DibFrame* frame = feed.Read(k);
            if (frame != nullptr) {
                if (!writer) writer = std::make_unique<VideoWriter>(settings, *frame);
                writer->Add(*frame, note);
                ++written;
            }
            progress.Update(++done);
        }
    } catch (const BadFrame& e) {
        // The frames before the bad one still make a whole video.
        progress.Clear();
        if (!writer) throw Failure(std::string(e.what()) + "; nothing written");
        writer->Finish();
        throw Failure(std::string(e.what()) + "; " + out.path + " is kept, a valid video of the " + std::to_string(written) +
                      " frames before it (--on-error skip, hold or black go on past bad frames)");
    }
    progress.Clear();
    sayBad();
    if (!writer) throw Failure(path + ": none of the frames asked for can be read; nothing written");
    writer->Finish();
    if (stopped()) {
        std::cerr << "tgaseq export: interrupted; " << out.path << " is closed with the " << written << " frames written\n";
        return kExitInterrupted;
    }
    if (!cl.quiet)
        std::cout << out.path << ": " << written << " frames, " << writer->Width() << " x " << writer->Height() << ", "
                  << RateText(*fps) << " fps, " << writer->Description() << "\n";
    return 0;
}

}  // namespace tgaseq
