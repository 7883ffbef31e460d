// import.cpp: tgaseq import: pictures from a video or from image files, written
// as a TGA series through the module's write path (CreateStream, SetFormat,
// Write with AVIIF_KEYFRAME per frame).
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

#include "commands.h"
#include "image_file.h"
#include "output_file.h"
#include "palette.h"
#include "progress.h"
#include "series.h"
#include "video_in.h"

namespace tgaseq {

namespace {

bool IsPictureFile(const std::string& name) {
    std::string ext = Extension(name);
    return ext == ".png" || ext == ".bmp";
}

// A folder stands for its PNG and BMP files in name order.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& in : inputs) {
        if (!IsFolder(in)) {
            files.push_back(in);
            continue;
        }
        std::vector<std::string> names;
        if (DIR* d = ::opendir(in.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.' && IsPictureFile(e->d_name)) names.push_back(e->d_name);
            ::closedir(d);
        }
        if (names.empty()) throw Failure(in + ": the folder holds no PNG or BMP files");
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) files.push_back(in + (in.back() == '/' ? "" : "/") + n);
    }
    return files;
}

// The pictures of all inputs in turn, from picture start on, count of them (-1: all).
class PictureSource {
public:
    PictureSource(const std::vector<std::string>& files, long start, long count)
        : files_(files), start_(start), count_(count) {}

    bool Next(Picture& out) {
        if (count_ >= 0 && taken_ >= count_) return false;
        for (;;) {
            if (!reader_) {
                if (next_ >= files_.size()) return false;
                reader_ = std::make_unique<VideoReader>(files_[next_++]);
            }
            if (!reader_->Next(out)) {
                reader_.reset();
                continue;
            }
            if (skipped_ < start_) {
                ++skipped_;
                continue;
            }
            ++taken_;
            return true;
        }
    }

    // The input the last picture came from.
    std::string Current() const { return next_ > 0 ? files_[next_ - 1] : std::string(); }
    // The last picture's pixel format when it had alpha the import drops, else null.
    const char* AlphaDropped() const { return reader_ ? reader_->AlphaFormat() : nullptr; }

    // Pictures to come in all, when the inputs say; 0 when not known.
    long Total() const {
        long total = 0;
        for (const std::string& f : files_) {
            if (IsPictureFile(f) && f.find('%') == std::string::npos) {
                ++total;
                continue;
            }
            long hint = VideoReader(f).FrameCountHint();
            if (hint <= 0) return 0;
            total += hint;
        }
        total = std::max(0L, total - start_);
        return count_ >= 0 ? std::min(total, count_) : total;
    }

private:
    std::vector<std::string> files_;
    long start_, count_;
    std::size_t next_ = 0;
    long skipped_ = 0, taken_ = 0;
    std::unique_ptr<VideoReader> reader_;
};

// The picture as a 24 or 16-bit frame, into f (its buffers reused).
void ToDib(const Picture& pic, int depth, DibFrame& f) {
    f.Reshape(pic.width, pic.height, depth);
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t* src = pic.Row(y);
        BYTE* dst = f.TopRow(y);
        if (depth == 24) {
            std::memcpy(dst, src, std::size_t(pic.width) * 3);
            continue;
        }
        // 5-5-5 with each channel rounded to the nearest of its 32 levels.
        for (int x = 0; x < pic.width; ++x, src += 3) {
            auto five = [](uint8_t v) { return unsigned(v * 31 + 127) / 255; };
            unsigned w = five(src[2]) << 10 | five(src[1]) << 5 | five(src[0]);
            dst[2 * x] = BYTE(w & 0xFF);
            dst[2 * x + 1] = BYTE(w >> 8);
        }
    }
}

std::string Parent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// OUT names the first frame of a new series: a .TGA name that is not a folder.
void CheckSeriesName(const std::string& out) {
    if (IsFolder(out) || out.back() == '/')
        throw UsageError("OUT " + out + " is a folder; name the first frame of the series (" +
                         (out.back() == '/' ? out : out + "/") + "SHOT0000.TGA)");
    if (Extension(out) != ".tga") throw UsageError("OUT " + out + " must name a .TGA file, the first frame of the series (out/SHOT0000.TGA)");
}

// Every input is there: a missing one is named before anything is made.
void CheckInputsExist(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        if (f.find('%') != std::string::npos || f.find("://") != std::string::npos || FileExists(f)) continue;
        throw Failure(f + ": no such picture or video file");
    }
}

}  // namespace

int RunImport(const CommandLine& cl) {
    if (cl.args.size() < 2) throw UsageError("import needs INPUT and OUT");
    long depth = cl.Number("depth", 24, 8, 24);
    if (depth != 8 && depth != 16 && depth != 24) throw UsageError("--depth must be 8, 16 or 24");
    long start = cl.Number("start", 0, 0);
    long count = cl.Number("count", -1, 1);
    const std::string out = cl.args.back();
    CheckSeriesName(out);
    std::vector<std::string> inputs(cl.args.begin(), cl.args.end() - 1);
    CheckInputsExist(inputs);
    std::vector<std::string> files = ExpandInputs(inputs);

    Module module(cl.modulePath);
    CatchInterrupt();
    long total = PictureSource(files, start, count).Total();

    std::unique_ptr<PaletteMapper> mapper;
    if (depth == 8) {
        // First pass: the colours of every frame to be imported.
        ColourHistogram histogram;
        PictureSource source(files, start, count);
        Progress progress("import: palette", total, cl.quiet);
        Picture pic;
        long seen = 0;
        while (!Interrupted() && source.Next(pic)) {
            histogram.Add(pic);
            progress.Update(++seen);
        }
        progress.Clear();
        if (Interrupted()) {
            std::cerr << "tgaseq import: interrupted while choosing the palette; nothing written\n";
            return kExitInterrupted;
        }
        std::vector<RGBQUAD> palette = histogram.Palette();
        if (palette.size() < 256 && seen > 0)
            Note(cl, "8 bit: the frames' own " + std::to_string(palette.size()) + " colours as the palette, exactly");
        else
            Note(cl, "8 bit: one median-cut palette of 256 colours from all " + std::to_string(seen) +
                         " frames; each pixel takes the nearest colour, no dithering");
        mapper = std::make_unique<PaletteMapper>(std::move(palette));
        total = seen;
    }

    MadeFolders folders;  // removed again when nothing is written into them
    if (std::string dir = Parent(out); !dir.empty()) folders.Make(dir);
    SeriesWriter writer(module, out);
    PictureSource source(files, start, count);
    Progress progress("import", total, cl.quiet);
    Picture pic;
    DibFrame frame;
    int width = 0, height = 0;
    bool interrupted = false, alphaNoted = false;
    for (;;) {
        if (Interrupted()) {
            interrupted = true;
            break;
        }
        if (!source.Next(pic)) break;
        if (!alphaNoted && source.AlphaDropped()) {
            alphaNoted = true;
            progress.Clear();
            Note(cl, source.Current() + " has an alpha channel (" + source.AlphaDropped() +
                         "); TGA frames written through the module hold colour only, so alpha is dropped (said once)");
        }
        if (writer.Written() == 0) width = pic.width, height = pic.height;
        if (mapper) mapper->MapInto(pic, frame);
        else ToDib(pic, int(depth), frame);
        try {
            writer.Append(frame);
        } catch (const Failure& e) {
            long n = writer.Written();
            if (n == 0) throw;
            throw Failure(std::string(e.what()) + "; the " + std::to_string(n) + " frames before (" + FrameFileName(out, 0) +
                          " .. " + FrameFileName(out, n - 1) + ") are whole and stay");
        }
        progress.Update(writer.Written());
    }
    progress.Clear();
    long written = writer.Written();
    if (written == 0 && !interrupted) throw Failure(files.front() + ": no pictures to import");
    if (written > 0) folders.Keep();
    std::string range = written > 0 ? FrameFileName(out, 0) + " .. " + FrameFileName(out, written - 1) : "none";
    if (interrupted) {
        std::cerr << "tgaseq import: interrupted; " << written << " whole frames written (" << range << ")\n";
        return kExitInterrupted;
    }
    std::string after = FrameFileName(out, written);
    if (FitsDigitField(out, written) && FileExists(after))
        Note(cl, after + " is left from before: readers of the series will take it and the frames after it as part of it");
    if (!cl.quiet)
        std::cout << out << ": " << written << " frames, " << width << " x " << height << ", " << depth << " bit, "
                  << range << "\n";
    return 0;
}

}  // namespace tgaseq
