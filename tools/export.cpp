// export.cpp: tgaseq export: the frames of a series, decoded through
// IAVIStream::Read, into a video file, a stream on standard output, one
// picture file per frame (written by a pool of threads), or one single
// picture; bad frames handled as --on-error says.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <utility>
#include <vector>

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
#include "series_names.h"
#include "tga_header.h"
#include "video_out.h"
#include "work_pool.h"

namespace tgaseq {

namespace {

// Where the frames go: a video file, standard output, a folder, a name
// pattern with %d, or one picture.
struct Output {
    enum Kind { kVideo, kStream, kFolder, kPattern, kImage } kind = kVideo;
    std::string path;
    std::optional<long> startNumber;  // renumbers pattern files from this number

    bool Images() const { return kind == kFolder || kind == kPattern || kind == kImage; }
    // One picture: an image file, or a container of a still picture (.ico, .avif).
    bool OnePicture() const {
        if (kind == kImage) return true;
        const AVOutputFormat* of = kind == kVideo ? av_guess_format(nullptr, path.c_str(), nullptr) : nullptr;
        return of != nullptr && (std::strcmp(of->name, "ico") == 0 || std::strcmp(of->name, "avif") == 0);
    }

    // The file of frame k (its index in the stream), the ordinal-th file
    // written, of the series whose first frame is seriesPath. A pattern takes
    // the number in the frame's file name, or --start-number plus ordinal.
    std::string FrameFile(const std::string& seriesPath, long k, long ordinal) const {
        if (kind == kImage) return path;
        if (kind == kFolder) {
            std::string name = FrameFileName(seriesPath, k);
            std::size_t slash = name.find_last_of('/');
            if (slash != std::string::npos) name = name.substr(slash + 1);
            std::size_t dot = name.find_last_of('.');
            if (dot != std::string::npos) name = name.substr(0, dot);
            return path + (path.back() == '/' ? "" : "/") + name + ".png";
        }
        // Both parts are below 2^31, so their sum fits a long long.
        long long number = startNumber ? (long long)*startNumber + ordinal : (long long)FirstFrameNumber(seriesPath).value_or(0) + k;
        if (number < 0 || number > kMaxFrames)
            throw Failure(path + ": the file number " + std::to_string(number) + " of frame " + FrameFileName(seriesPath, k) +
                          " would be past 2147483647, the largest a pattern takes");
        return ExpandPattern(path, long(number));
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

constexpr int kMaxPatternDigits = 19;

Output ChooseOutput(const std::string& arg) {
    Output o;
    std::string out = HashesToPrintf(arg);
    o.path = out;
    if (out == "-") {
        o.kind = Output::kStream;
    } else if (out.find('%') != std::string::npos) {
        std::optional<NumberField> field = ParseNumberField(out);
        if (!field || Output::ExpandPattern(out, 0).empty())
            throw UsageError("OUT pattern " + out + " needs exactly one %d (or %04d, ...)");
        RefuseNumberInFolder(out, *field);
        // libavformat writes the number into 19 characters at most: wider fields would cut it.
        if (field->width > kMaxPatternDigits)
            throw UsageError("OUT pattern " + out + " asks for " + std::to_string(field->width) + " digits; a pattern takes at most " +
                             std::to_string(kMaxPatternDigits) + " (libavformat's image names), which every frame number fits");
        if (!IsImageName(out))
            throw UsageError("OUT pattern " + out + " must end in an image extension (.png, .bmp, .jpg, .tif, ...)");
        o.kind = Output::kPattern;
    } else if (out.back() == '/' || IsFolder(out)) {
        o.kind = Output::kFolder;
    } else if (Extension(out).empty()) {
        throw UsageError("OUT " + out + " has no extension: name a video (out.avi), a folder (out/), a pattern (out/f%04d.png), one picture (out.png) or - for standard output");
    } else if (IsImageName(out)) {
        o.kind = Output::kImage;
    } else if (std::string why = UnwritableImageReason(out); !why.empty()) {
        throw UsageError("OUT " + out + ": " + why);
    }
    return o;
}

AVRational ParseFps(const std::string& text) {
    AVRational r{0, 1};
    if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0)
        throw UsageError("--fps " + text + " is not a frame rate (25, 12.5, 30000/1001, ntsc, ...)");
    // libavutil clamps larger rates to 1001000 without a word.
    if (av_q2d(r) > 100000 || av_q2d(r) < 1.0 / 86400)
        throw UsageError("--fps " + text + " is outside the rates the tool writes (one frame a day to 100000 per second)");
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

    // frame, the last Read's, into out: moved when the feed will not need it
    // again (its buffers then serve the next read), copied for hold and black.
    void Hand(const DibFrame* frame, DibFrame& out) {
        if (frame == &good_ && (policy_ == OnError::kStop || policy_ == OnError::kSkip)) std::swap(out, good_);
        else out = *frame;
    }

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

// The encoder settings of the command line: --pix-fmt, --scale, --crf,
// --bitrate, --preset, --gop and every --codec-opt, and for standard output
// the stream format.
void ReadVideoOptions(const CommandLine& cl, const Output& out, VideoSettings& settings) {
    settings.codec = cl.Value("codec").value_or("");
    settings.pixFmt = cl.Value("pix-fmt").value_or("");
    if (std::optional<std::string> scale = cl.Value("scale")) {
        static const std::regex size("^(-1|[1-9][0-9]{0,4})x(-1|[1-9][0-9]{0,4})$");
        std::smatch m;
        if (!std::regex_match(*scale, m, size) || (m[1] == "-1" && m[2] == "-1"))
            throw UsageError("--scale needs WxH (1280x720, 1280x-1, -1x720), not " + *scale);
        settings.scaleWidth = std::stoi(m[1]);
        settings.scaleHeight = std::stoi(m[2]);
    }
    if (cl.Value("crf") && cl.Value("bitrate")) throw UsageError("--crf and --bitrate exclude each other");
    if (std::optional<std::string> crf = cl.Value("crf")) {
        static const std::regex quality("^[0-9]{1,2}(\\.[0-9]+)?$");
        if (!std::regex_match(*crf, quality) || std::stod(*crf) > 63)
            throw UsageError("--crf needs a number from 0 to 63 (libx264 and libx265 take 0 to 51), not " + *crf);
    }
    if (std::optional<std::string> bitrate = cl.Value("bitrate")) {
        static const std::regex rate("^([0-9]{1,10}(\\.[0-9]+)?)([kMG]?)$");
        std::smatch m;
        double bits = std::regex_match(*bitrate, m, rate) ? std::stod(m[1]) * (m[3] == "k" ? 1e3 : m[3] == "M" ? 1e6 : m[3] == "G" ? 1e9 : 1) : 0;
        if (bits < 1 || bits > 2147483647)
            throw UsageError("--bitrate needs a rate from 1 to 2147483647 bits a second (8M, 2500k, 2G), not " + *bitrate);
    }
    for (const auto& [option, key] : kNamedCodecOptions)
        if (std::optional<std::string> v = cl.Value(option)) settings.codecOptions.emplace_back(key, *v);
    for (const std::string& kv : cl.Values("codec-opt")) {
        std::size_t eq = kv.find('=');
        if (eq == 0 || eq == std::string::npos) throw UsageError("--codec-opt needs KEY=VALUE, not " + kv);
        settings.codecOptions.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    }
    std::optional<std::string> format = cl.Value("format");
    if (format && out.kind != Output::kStream) throw UsageError("--format applies to standard output (OUT -) only");
    if (out.kind == Output::kStream) {
        std::string f = format.value_or("nut");
        if (f != "nut" && f != "y4m" && f != "rawvideo") throw UsageError("--format takes nut, y4m or rawvideo, not " + f);
        settings.format = f == "y4m" ? "yuv4mpegpipe" : f;
        settings.path = "pipe:1";
    }
    if (out.Images() && (!settings.codec.empty() || !settings.pixFmt.empty() || settings.scaleWidth != 0 ||
                         !settings.codecOptions.empty()))
        throw UsageError("--codec, --pix-fmt, --scale and the encoder options apply to videos only");
}

std::string RateText(AVRational fps) {
    char rate[32];
    if (fps.den == 1) std::snprintf(rate, sizeof rate, "%d", fps.num);
    else std::snprintf(rate, sizeof rate, "%d/%d", fps.num, fps.den);
    return rate;
}

// Frames for the worker threads, taken back when a job is done so that their
// buffers are reused: a fresh frame-sized buffer per frame costs page faults
// and zeroing worth more than a copy. Outlives the jobs.
class FrameStore {
public:
    // The frame Read just gave, in a frame of its own for a job.
    std::shared_ptr<const DibFrame> Take(FrameFeed& feed, const DibFrame* frame) {
        std::unique_ptr<DibFrame> copy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                copy = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!copy) copy = std::make_unique<DibFrame>();
        feed.Hand(frame, *copy);
        return std::shared_ptr<const DibFrame>(copy.release(), [this](const DibFrame* done) {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.emplace_back(const_cast<DibFrame*>(done));
        });
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<DibFrame>> free_;
};

// One export in progress: the frames picked, where they go, and the feed
// that reads them (on this thread only: one handler object, one thread).
class ExportRun {
public:
    ExportRun(const CommandLine& cl, const SeriesReader& series, const FramePick& pick, const Output& out, OnError policy)
        : cl_(cl), series_(series), path_(series.Path()), pick_(pick), out_(out), policy_(policy),
          progress_("export", pick.Count(), cl.quiet), feed_(series, policy, [this](const std::string& t) { Say(t); }) {}

    int Images();
    int Video(const VideoSettings& settings);

private:
    void CheckImageNames();
    void Say(const std::string& text) {
        progress_.Clear();
        Note(cl_, text);
    }
    void SayBad() {
        if (feed_.Bad() > 0)
            Say(std::to_string(feed_.Bad()) + " bad frame" + (feed_.Bad() == 1 ? "" : "s") + " " +
                (policy_ == OnError::kSkip ? "left out" : policy_ == OnError::kHold ? "replaced by the frame before" : "replaced by black") +
                "; the first: " + feed_.FirstBad());
    }
    bool Stopped(long done) const { return Interrupted() && done < pick_.Count(); }
    // When every frame asked for was bad and left out.
    Failure NoneReadable() const { return Failure(path_ + ": none of the frames asked for can be read; nothing written"); }

    const CommandLine& cl_;
    const SeriesReader& series_;
    const std::string& path_;
    FramePick pick_;
    const Output& out_;
    OnError policy_;
    Progress progress_;
    FrameFeed feed_;
    FrameStore store_;  // before the pools of Images and Video, which end first
    InputFiles inputs_{series_.Length(), [this](long k) { return FrameFileName(path_, k); }};
};

// Every file name is looked at before the first file is written: none may be
// a file that cannot be replaced, a file the run reads, or the name of
// another frame too, nor exist under --no-clobber.
void ExportRun::CheckImageNames() {
    std::map<std::string, long> names;
    for (long i = 0; i < pick_.Count(); ++i) {
        long k = pick_.Index(i);
        std::string file = out_.FrameFile(path_, k, i);
        auto [it, fresh] = names.emplace(file, k);
        if (!fresh)
            throw Failure(out_.path + ": frames " + FrameFileName(path_, it->second) + " and " + FrameFileName(path_, k) +
                          " would both be written to " + file + "; nothing written");
        RefuseUnreplaceable(file);
        RefuseClobber(cl_, file);
        inputs_.Refuse(file);
    }
}

// After a failure: the files written in order up to the first one missing
// stay, those finished after it are removed, so that what is left is a
// series without a hole. Returns how many stay.
long KeepWholePrefix(const std::vector<std::string>& files, const std::vector<char>& whole) {
    std::size_t kept = 0;
    while (kept < files.size() && whole[kept]) ++kept;
    for (std::size_t i = kept + 1; i < files.size(); ++i)
        if (whole[i]) ::unlink(files[i].c_str());
    return long(kept);
}

// Each frame is read here and copied to a job that encodes and writes its
// file on one of the pool's threads.
int ExportRun::Images() {
    MadeFolders folders;  // removed again when no frame file went in
    std::string dir = out_.kind == Output::kFolder ? out_.path : ParentFolder(out_.FrameFile(path_, pick_.first, 0));
    if (!dir.empty()) folders.Make(dir);
    CheckImageNames();
    WorkPool pool;
    long done = 0, submitted = 0, firstFrame = -1;
    std::vector<std::string> files;             // by the order submitted
    std::vector<char> whole(std::size_t(pick_.Count()), 0);  // set by each job when its file is in place
    try {
        for (; done < pick_.Count() && !Interrupted(); ++done) {
            long k = pick_.Index(done);
            if (const DibFrame* frame = feed_.Read(k)) {
                std::string file = out_.FrameFile(path_, k, submitted);
                RefuseClobber(cl_, file);  // again: a name may have appeared meanwhile
                files.push_back(file);
                pool.Submit([copy = store_.Take(feed_, frame), file, flag = &whole[std::size_t(submitted)]] {
                    WriteImage(file, *copy);
                    *flag = 1;
                });
                ++submitted;
                if (firstFrame < 0) firstFrame = k;
            }
            progress_.Update(pool.Done());
        }
        pool.Finish();
    } catch (const Failure& e) {
        progress_.Clear();
        try {
            pool.Finish();  // the files in hand are finished before the failure is told
        } catch (const Failure&) {
        }
        long kept = KeepWholePrefix(files, whole);
        if (kept > 0) folders.Keep();
        progress_.Kept(kept);
        if (files.empty()) throw;
        std::string what = kept == 0 ? "no frame file is kept"
                                     : "the first " + std::to_string(kept) + " frame files (" + files.front() + " .. " +
                                           files[std::size_t(kept - 1)] + ") are whole and stay";
        if (kept > 0 && std::size_t(kept) < files.size()) what += "; none from " + files[std::size_t(kept)] + " on is kept";
        throw Failure(std::string(e.what()) + "; " + what);
    }
    if (pool.Done() > 0) folders.Keep();
    progress_.Update(pool.Done());
    progress_.Clear();
    SayBad();
    if (Stopped(done)) {
        std::cerr << "tgaseq export: interrupted; " << pool.Done() << " whole frame files written to " << out_.path << "\n";
        return kExitInterrupted;
    }
    if (submitted == 0) throw NoneReadable();
    if (cl_.quiet) return 0;
    if (out_.kind == Output::kImage)
        std::cout << out_.path << ": one " << out_.TypeName() << " picture of frame " << firstFrame << " ("
                  << FrameFileName(path_, firstFrame) << ")\n";
    else
        std::cout << out_.path << ": " << pool.Done() << " " << out_.TypeName() << " files, " << files.front() << " .. "
                  << files.back() << "\n";
    return 0;
}

// Notes made on the encoding thread, told on this one.
class NoteBox {
public:
    void Put(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back(text);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(notes_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

// Frames are read and converted to the encoder's pictures here and handed, in
// order, to one thread that encodes them (the encoder adds threads of its own),
// so that reading and converting the next frame overlaps encoding this one.
int ExportRun::Video(const VideoSettings& settings) {
    bool stream = out_.kind == Output::kStream;
    std::string where = stream ? std::string("standard output") : out_.path;
    if (!stream) {
        RefuseUnreplaceable(out_.path);  // before any frame is encoded
        RefuseClobber(cl_, out_.path);
    }
    MadeFolders folders;  // removed again when the video cannot be made
    if (std::string dir = ParentFolder(out_.path); !stream && !dir.empty()) folders.Make(dir);
    std::unique_ptr<VideoWriter> writer;
    NoteBox notes;
    WorkPool encoder(1, 4);  // declared after the writer, so its thread ends first
    auto tell = [&] {
        for (const std::string& t : notes.Take()) Say(t);
    };
    long done = 0, written = 0;
    if (!stream) progress_.Kept(0);  // the video stays only once it is whole
    try {
        for (; done < pick_.Count() && !Interrupted(); ++done) {
            if (const DibFrame* frame = feed_.Read(pick_.Index(done))) {
                if (!writer) writer = std::make_unique<VideoWriter>(settings, *frame);
                VideoWriter* w = writer.get();
                auto note = [&notes](const std::string& t) { notes.Put(t); };
                if (std::shared_ptr<AVFrame> picture = w->Prepare(*frame, note)) {
                    encoder.Submit([w, picture] { w->Encode(*picture); });
                } else {
                    encoder.Submit([w, copy = store_.Take(feed_, frame), note] { w->Add(*copy, note); });
                }
                ++written;
            }
            tell();
            progress_.Update(done + 1);
        }
        encoder.Finish();
    } catch (const BadFrame& e) {
        // The frames before the bad one still make a whole video.
        progress_.Clear();
        if (!writer) throw Failure(std::string(e.what()) + "; nothing written");
        encoder.Finish();
        tell();
        writer->Finish();
        folders.Keep();  // the video is in place
        progress_.Kept(written);
        throw Failure(std::string(e.what()) + "; " + where + " is kept, a valid video of the " + std::to_string(written) +
                      " frames before it (--on-error skip, hold or black go on past bad frames)");
    }
    progress_.Clear();
    tell();
    SayBad();
    if (!writer) throw NoneReadable();
    writer->Finish();
    folders.Keep();  // the video is in place
    if (Stopped(done)) {
        progress_.Kept(written);
        std::cerr << "tgaseq export: interrupted; " << where << " is closed with the " << written << " frames written\n";
        return kExitInterrupted;
    }
    // Standard output carries the stream alone; the summary goes to stderr then.
    if (!cl_.quiet && out_.OnePicture())
        std::cout << out_.path << ": one " << out_.TypeName() << " picture of frame " << pick_.first << " ("
                  << FrameFileName(path_, pick_.first) << "), " << writer->Description() << "\n";
    else if (!cl_.quiet)
        (stream ? std::cerr : std::cout) << where << ": " << written << " frames, " << writer->Width() << " x "
                                         << writer->Height() << ", " << RateText(settings.fps) << " fps, "
                                         << writer->Description() << "\n";
    return 0;
}

}  // namespace

int RunExport(const CommandLine& cl) {
    if (cl.args.size() != 2) throw UsageError("export needs PATH and OUT");
    std::optional<std::string> fpsText = cl.Value("fps");
    std::optional<AVRational> fps;
    if (fpsText) fps = ParseFps(*fpsText);
    Output out = ChooseOutput(cl.args[1]);
    if (out.kind == Output::kStream && ::isatty(STDOUT_FILENO) == 1)
        throw UsageError("OUT - writes the video to standard output, which is a terminal here; pipe it (| ffplay -) or redirect it (> x.nut)");
    VideoSettings settings;
    settings.path = out.path;
    ReadVideoOptions(cl, out, settings);
    if (cl.Value("start-number")) {
        if (out.kind != Output::kPattern) throw UsageError("--start-number applies to a numbered pattern (out/f%04d.png)");
        out.startNumber = cl.Number("start-number", 0, 0);
    }
    OnError policy = ParseOnError(cl);

    Module module(cl.modulePath);
    SeriesReader series(module, cl.args[0]);
    const std::string& path = series.Path();
    FramePick pick = PickFrames(cl, path, series.Length());
    if (pick.Count() > 1 && out.OnePicture()) {
        Note(cl, out.path + " is one " + out.TypeName() + " picture, so it holds frame " + std::to_string(pick.first) + " (" +
                     FrameFileName(path, pick.first) + ") only; name a folder (out/) or a pattern with %d for every frame");
    }
    if (out.OnePicture()) pick.end = pick.first + 1;
    if (pick.Count() > 0) out.FrameFile(path, pick.Index(pick.Count() - 1), pick.Count() - 1);  // every name fits, before any is written
    if (!cl.Value("count") && !cl.Value("frames") && !out.OnePicture()) {
        if (SeriesEnd past = LookPastEnd(path, series.Length()); !past.Quiet()) Note(cl, past.Text());
    }
    const AVISTREAMINFO& si = series.StreamInfo();
    settings.fps = fps.value_or(AVRational{int(si.dwRate), int(si.dwScale == 0 ? 1 : si.dwScale)});

    CatchInterrupt();
    if (out.kind == Output::kVideo) InputFiles(series.Length(), [&](long k) { return FrameFileName(path, k); }).Refuse(out.path);
    ExportRun run(cl, series, pick, out, policy);
    return out.Images() ? run.Images() : run.Video(settings);
}

}  // namespace tgaseq
