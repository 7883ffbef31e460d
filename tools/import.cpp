// import.cpp: tgaseq import: pictures from a video or from image files, written
// as a TGA series through the module's write path (CreateStream, SetFormat,
// Write with AVIIF_KEYFRAME per frame).
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "commands.h"
#include "image_file.h"
#include "output_file.h"
#include "palette.h"
#include "progress.h"
#include "picture.h"
#include "series.h"
#include "series_end.h"
#include "series_names.h"
#include "video_in.h"

namespace tgaseq {

namespace {

bool IsPictureFile(const std::string& name) {
    std::string ext = Extension(name);
    return ext == ".png" || ext == ".bmp";
}

// Says where a series or picture pattern input ends when later numbers exist
// past a gap (unless --count cuts the import short anyway).
void NoteGap(const CommandLine& cl, const std::string& input, const std::string& first, long length) {
    if (cl.Value("count")) return;
    if (SeriesEnd past = LookPastEnd(first, length); !past.Quiet())
        Note(cl, input + ": " + past.Text() + "; the import takes the pictures up to the gap");
}

// A folder stands for its PNG and BMP files in natural order, unless it holds
// a TGA series, which the module reads; a picture pattern for its numbered
// files from the lowest number up to the first one missing.
std::vector<std::string> ExpandInputs(const CommandLine& cl, const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& in : inputs) {
        if (IsPictureFile(in) && !FileExists(in) && !NamesTgaSeries(in)) {
            std::vector<std::string> run = PatternRun(in);
            if (!run.empty()) {
                NoteGap(cl, in, run.front(), long(run.size()));
                files.insert(files.end(), run.begin(), run.end());
                continue;
            }
        }
        if (!IsFolder(in) || NamesTgaSeries(in)) {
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
        std::sort(names.begin(), names.end(), NaturalLess);
        for (const std::string& n : names) files.push_back(in + (in.back() == '/' ? "" : "/") + n);
    }
    return files;
}

const char* const kStandardInput = "pipe:0";

// The frames of a TGA series, read through the module, as pictures.
class SeriesPictures {
public:
    SeriesPictures(const Module& module, const std::string& path) : series_(module, path) {}
    bool Next(Picture& out) {
        if (next_ >= series_.Length()) return false;
        out = ToPicture(series_.ReadFrame(next_++));
        return true;
    }
    long Length() const { return series_.Length(); }

private:
    SeriesReader series_;
    long next_ = 0;
};

// The pictures of all inputs in turn, from picture start on, count of them (-1: all).
class PictureSource {
public:
    PictureSource(const Module& module, const std::vector<std::string>& files, long start, long count)
        : module_(module), files_(files), start_(start), count_(count) {}

    bool Next(Picture& out) {
        if (count_ >= 0 && taken_ >= count_) return false;
        for (;;) {
            if (!NextPicture(out)) return false;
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
    const char* AlphaDropped() const { return video_ ? video_->AlphaFormat() : alpha_; }

    // Pictures to come in all, when the inputs say; 0 when not known. With
    // estimate, a video that states no frame count counts its duration times
    // its frame rate (for the progress line only: it may be off by a frame).
    long Total(bool estimate = false) const {
        long total = 0;
        for (const std::string& f : files_) {
            if (IsSinglePicture(f)) {
                ++total;
                continue;
            }
            if (f == kStandardInput) return 0;  // read once only
            long hint = NamesTgaSeries(f) ? SeriesPictures(module_, f).Length() : VideoReader(f).FrameCountHint(estimate);
            if (hint <= 0) return 0;
            total += hint;
        }
        total = std::max(0L, total - start_);
        return count_ >= 0 ? std::min(total, count_) : total;
    }

private:
    // A picture file decoded on a thread of its own.
    struct Decoded {
        Picture pic;
        const char* alpha = nullptr;
    };

    static bool IsSinglePicture(const std::string& f) { return IsPictureFile(f) && f.find('%') == std::string::npos; }

    static Decoded Decode(const std::string& file) {
        VideoReader reader(file);
        Decoded d;
        if (!reader.Next(d.pic)) throw Failure(file + ": holds no picture");
        d.alpha = reader.AlphaFormat();
        return d;
    }

    // The next picture of the inputs in turn. Picture files are decoded
    // ahead, as many at once as the machine has processors, and taken in order.
    bool NextPicture(Picture& out) {
        for (;;) {
            if (video_ || series_) {
                if (video_ ? video_->Next(out) : series_->Next(out)) return true;
                video_.reset();
                series_.reset();
            }
            if (next_ >= files_.size()) return false;
            const std::string& f = files_[next_++];
            if (IsSinglePicture(f)) {
                launched_ = std::max(launched_, next_ - 1);
                std::size_t window = std::max(1u, std::thread::hardware_concurrency());
                while (ahead_.size() < window && launched_ < files_.size() && IsSinglePicture(files_[launched_]))
                    ahead_.push_back(std::async(std::launch::async, Decode, files_[launched_++]));
                Decoded d = ahead_.front().get();
                ahead_.pop_front();
                out = std::move(d.pic);
                alpha_ = d.alpha;
                return true;
            }
            alpha_ = nullptr;
            if (NamesTgaSeries(f)) series_ = std::make_unique<SeriesPictures>(module_, f);
            else video_ = std::make_unique<VideoReader>(f);
        }
    }

    const Module& module_;
    std::vector<std::string> files_;
    long start_, count_;
    std::size_t next_ = 0;
    long skipped_ = 0, taken_ = 0;
    std::unique_ptr<VideoReader> video_;
    std::unique_ptr<SeriesPictures> series_;
    std::deque<std::future<Decoded>> ahead_;  // files_[next_ ..] being decoded
    std::size_t launched_ = 0;                // the next file to start decoding
    const char* alpha_ = nullptr;
};

// The pictures of a source read ahead on a thread of their own while this
// thread writes them through the module: videos decode there, and a TGA
// input's handler object is driven from that thread only.
class ReadAhead {
public:
    struct Item {
        Picture pic;
        std::string input;           // the input it came from
        const char* alpha = nullptr;  // its pixel format when alpha is dropped
    };

    explicit ReadAhead(PictureSource& source) : source_(source), thread_([this] { Run(); }) {}
    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next picture; false at the end. The reader's failure is thrown here.
    bool Next(Item& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !items_.empty() || ended_; });
        if (items_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return false;
        }
        out = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return true;
    }

private:
    static constexpr std::size_t kAhead = 3;

    void Run() {
        try {
            for (;;) {
                Item item;
                if (!source_.Next(item.pic)) break;
                item.input = source_.Current();
                item.alpha = source_.AlphaDropped();
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return items_.size() < kAhead || stop_; });
                if (stop_) break;
                items_.push_back(std::move(item));
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    PictureSource& source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    bool stop_ = false, ended_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once everything above is made
};

// OUT as the first frame's name: a printf or # pattern takes number first.
std::string FirstOutputName(const std::string& out, long first) {
    std::string pattern = HashesToPrintf(out);
    if (pattern.find('%') == std::string::npos) return out;
    std::optional<NumberField> field = ParseNumberField(pattern);
    if (!field) throw UsageError("OUT pattern " + out + " needs exactly one %d (or %04d, ...)");
    RefuseNumberInFolder(out, *field);
    return field->Name(first);
}

// The module numbers frames in digit fields of at most 9 digits (10 do not fit its 32-bit count).
constexpr int kMaxFrameDigits = 9;

// OUT names the first frame of a new series: a .TGA name that is not a folder,
// with a digit field the module can number.
void CheckSeriesName(const std::string& out, const std::string& given) {
    if (IsFolder(out) || out.back() == '/')
        throw UsageError("OUT " + out + " is a folder; name the first frame of the series (" +
                         (out.back() == '/' ? out : out + "/") + "SHOT0000.TGA)");
    if (Extension(out) != ".tga") throw UsageError("OUT " + out + " must name a .TGA file, the first frame of the series (out/SHOT0000.TGA)");
    if (int digits = DigitFieldWidth(out); digits > kMaxFrameDigits)
        throw UsageError("OUT " + given + " gives frame names with " + std::to_string(digits) + " digits; the module numbers frames with at most " +
                         std::to_string(kMaxFrameDigits) + " (out/SHOT000000000.TGA)");
}

// The files the run reads, which no frame written may replace: each input,
// and for a TGA series input every one of its frames (and a note where the
// series ends before a gap, from the same opening of the series).
std::vector<std::string> ReadFileNames(const CommandLine& cl, const Module& module, const std::vector<std::string>& files) {
    std::vector<std::string> names;
    for (const std::string& f : files) {
        if (!NamesTgaSeries(f)) {
            names.push_back(f);
            continue;
        }
        SeriesReader series(module, f);
        NoteGap(cl, f, series.Path(), series.Length());
        for (long k = 0; k < series.Length(); ++k) names.push_back(FrameFileName(series.Path(), k));
    }
    return names;
}

// Every input is there: a missing one is named before anything is made.
void CheckInputsExist(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        if (f == kStandardInput || f.find_first_of("%#") != std::string::npos || f.find("://") != std::string::npos ||
            FileExists(f))
            continue;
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
    const std::string out = FirstOutputName(cl.args.back(), cl.Number("start-number", 0, 0));
    if (cl.Value("start-number") && out == cl.args.back())
        throw UsageError("--start-number applies to an OUT pattern (out/SHOT%04d.TGA, out/SHOT####.TGA)");
    CheckSeriesName(out, cl.args.back());
    std::vector<std::string> inputs(cl.args.begin(), cl.args.end() - 1);
    for (std::string& in : inputs)
        if (in == "-") in = kStandardInput;
    if (depth == 8 && std::count(inputs.begin(), inputs.end(), kStandardInput) > 0)
        throw UsageError("--depth 8 reads the input twice, which standard input cannot give");
    CheckInputsExist(inputs);
    std::vector<std::string> files = ExpandInputs(cl, inputs);

    Module module(cl.modulePath);
    const std::vector<std::string> readNames = ReadFileNames(cl, module, files);
    CatchInterrupt();
    long total = PictureSource(module, files, start, count).Total();

    std::unique_ptr<PaletteMapper> mapper;
    if (depth == 8) {
        // First pass: the colours of every frame to be imported.
        ColourHistogram histogram;
        PictureSource source(module, files, start, count);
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

    // Every frame's name is looked at first, as far as the count is known: none
    // may be a file the run reads, nor exist under --no-clobber.
    InputFiles readFiles(long(readNames.size()), [&](long i) { return readNames[std::size_t(i)]; });
    for (long k = 0; k == 0 || k < total; ++k) {
        const std::string name = FrameFileName(out, k);
        RefuseClobber(cl, name);
        readFiles.Refuse(name);
    }
    MadeFolders folders;  // removed again when nothing is written into them
    if (std::string dir = ParentFolder(out); !dir.empty()) folders.Make(dir);
    SeriesWriter writer(module, out);
    PictureSource source(module, files, start, count);
    Progress progress("import", total > 0 ? total : source.Total(true), cl.quiet);
    ReadAhead ahead(source);
    ReadAhead::Item item;
    const Picture& pic = item.pic;
    DibFrame frame;
    int width = 0, height = 0;
    bool interrupted = false, alphaNoted = false;
    // A failure once frames are written: they are whole and stay, and the message says so.
    auto SayWhatStays = [&](const Failure& e) {
        long n = writer.Written();
        if (n == 0) throw;
        throw Failure(std::string(e.what()) + "; the " + std::to_string(n) + " frames before (" + FrameFileName(out, 0) + " .. " +
                      FrameFileName(out, n - 1) + ") are whole and stay");
    };
    for (;;) {
        if (Interrupted()) {
            interrupted = true;
            break;
        }
        try {
            if (!ahead.Next(item)) break;
        } catch (const Failure& e) {
            SayWhatStays(e);
        }
        if (!alphaNoted && item.alpha != nullptr) {
            alphaNoted = true;
            progress.Clear();
            Note(cl, item.input + " has an alpha channel (" + item.alpha +
                         "); TGA frames written through the module hold colour only, so alpha is dropped (said once)");
        }
        if (writer.Written() == 0) width = pic.width, height = pic.height;
        try {
            if (mapper) mapper->MapInto(pic, frame);
            else ToDib(pic, int(depth), frame);
        } catch (const Failure& e) {
            throw Failure(item.input + ": " + e.what());  // the picture that does not fit
        }
        try {
            const std::string next = writer.NextFileName();
            RefuseClobber(cl, next);
            readFiles.Refuse(next);
            writer.Append(frame);
        } catch (const Failure& e) {
            SayWhatStays(e);
        }
        progress.Update(writer.Written());
    }
    progress.Clear();
    long written = writer.Written();
    if (written == 0 && !interrupted)
        throw Failure(files.front() + (start > 0 ? ": --start " + std::to_string(start) + " skips every picture the input holds; nothing written"
                                                 : ": no pictures to import"));
    if (!interrupted && count > written)
        Note(cl, "--count " + std::to_string(count) + " asks for more pictures than the input holds from picture " +
                     std::to_string(start) + ": " + std::to_string(written) + " written");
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
