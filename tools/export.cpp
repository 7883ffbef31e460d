// export.cpp: tgaseq export: every frame of a series, decoded through
// IAVIStream::Read, into a video file or into one PNG or BMP file per frame.
#include <climits>
#include <cstdio>
#include <iostream>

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
#include "video_out.h"

namespace tgaseq {

namespace {

// Where the frames go: a video file, a folder, or a name pattern with %d.
struct Output {
    enum Kind { kVideo, kFolder, kPattern } kind = kVideo;
    std::string path;
    bool bmp = false;

    // The file for frame k (its index in the stream) of the series at seriesPath.
    std::string FrameFile(const std::string& seriesPath, long k) const {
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
        std::string ext = Extension(out);
        if (ext != ".png" && ext != ".bmp") throw UsageError("OUT pattern " + out + " must end in .png or .bmp");
        o.kind = Output::kPattern;
        o.bmp = ext == ".bmp";
    } else if (out.back() == '/' || IsFolder(out)) {
        o.kind = Output::kFolder;
    } else if (Extension(out).empty()) {
        throw UsageError("OUT " + out + " has no extension: name a video (out.avi), a folder (out/) or a pattern (out/f%04d.png)");
    }
    return o;
}

AVRational ParseFps(const std::string& text) {
    AVRational r{0, 1};
    if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0)
        throw UsageError("--fps " + text + " is not a frame rate (25, 12.5, 30000/1001, ntsc, ...)");
    return r;
}

}  // namespace

int RunExport(const CommandLine& cl) {
    if (cl.args.size() != 2) throw UsageError("export needs PATH and OUT");
    const std::string& path = cl.args[0];
    long start = cl.Number("start", 0, 0);
    long count = cl.Number("count", -1, 1);
    std::optional<std::string> fpsText = cl.Value("fps");
    std::optional<AVRational> fps;
    if (fpsText) fps = ParseFps(*fpsText);
    Output out = ChooseOutput(cl.args[1]);
    if (out.kind != Output::kVideo && cl.Value("codec")) throw UsageError("--codec applies to video files only");

    Module module(cl.modulePath);
    SeriesReader series(module, path);
    long length = series.Length();
    if (start >= length)
        throw Failure(path + ": the series has " + std::to_string(length) + " frames; --start " + std::to_string(start) +
                      " is past its end");
    long end = count < 0 ? length : std::min(length, start + count);
    const AVISTREAMINFO& si = series.StreamInfo();
    if (!fps) fps = AVRational{int(si.dwRate), int(si.dwScale == 0 ? 1 : si.dwScale)};

    CatchInterrupt();
    Progress progress("export", end - start, cl.quiet);
    long done = 0;
    auto stopped = [&] { return Interrupted() && start + done < end; };

    if (out.kind != Output::kVideo) {
        MadeFolders folders;  // removed again when no frame file went in
        if (out.kind == Output::kFolder) folders.Make(out.path);
        for (long k = start; k < end && !Interrupted(); ++k) {
            DibFrame frame = series.ReadFrame(k);
            std::string file = out.FrameFile(path, k);
            if (out.bmp) WriteBmp(file, frame);
            else WritePng(file, ToPicture(frame));
            progress.Update(++done);
            folders.Keep();
        }
        progress.Clear();
        if (stopped()) {
            std::cerr << "tgaseq export: interrupted; " << done << " whole frame files written to " << out.path << "\n";
            return kExitInterrupted;
        }
        if (!cl.quiet)
            std::cout << out.path << ": " << done << " " << (out.bmp ? "BMP" : "PNG") << " files, "
                      << out.FrameFile(path, start) << " .. " << out.FrameFile(path, end - 1) << "\n";
        return 0;
    }

    VideoSettings settings;
    settings.path = out.path;
    settings.codec = cl.Value("codec").value_or("");
    settings.fps = *fps;
    DibFrame first = series.ReadFrame(start);
    VideoWriter writer(settings, first);
    auto note = [&](const std::string& text) {
        progress.Clear();
        Note(cl, text);
    };
    try {
        writer.Add(first, note);
        progress.Update(++done);
        for (long k = start + 1; k < end && !Interrupted(); ++k) {
            writer.Add(series.ReadFrame(k), note);
            progress.Update(++done);
        }
    } catch (const Failure&) {
        // The frames before the one that failed still make a whole video.
        progress.Clear();
        writer.Finish();
        throw;
    }
    writer.Finish();
    progress.Clear();
    if (stopped()) {
        std::cerr << "tgaseq export: interrupted; " << out.path << " is closed with the " << done << " frames written\n";
        return kExitInterrupted;
    }
    char rate[32];
    if (fps->den == 1) std::snprintf(rate, sizeof rate, "%d", fps->num);
    else std::snprintf(rate, sizeof rate, "%d/%d", fps->num, fps->den);
    if (!cl.quiet)
        std::cout << out.path << ": " << done << " frames, " << first.Width() << " x " << first.Height() << ", " << rate
                  << " fps, " << writer.Description() << "\n";
    return 0;
}

}  // namespace tgaseq
