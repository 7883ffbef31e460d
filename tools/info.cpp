// info.cpp: tgaseq info: the series as the module reports it, as text or JSON.
#include <cstdio>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "frame_hash.h"
#include "json_text.h"
#include "series.h"
#include "series_end.h"
#include "series_names.h"
#include "tga_header.h"

namespace tgaseq {

namespace {

// Reports on a frame series read through the handler module. RunInfo opens the module and the
// series, looks past the series' end and, when a frame list is wanted, has ReadFrames fill one
// FrameReport per picked frame. PrintJson or PrintText then formats these results. A frame that
// fails to read leaves its reason in its record instead of ending the run, so the report is
// printed first and the exit code is worked out afterwards from the same records.
std::string FourCC(DWORD fcc) {
    std::string s;
    // The lowest byte is the first character: 0x73646976 gives 76 69 64 73, "vids".
    for (int i = 0; i < 4; ++i) s += char((fcc >> (8 * i)) & 0xFF);
    return s;
}

// A fixed-size text field of a record, up to its terminator.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its last character with no terminator is still read
    // within its bounds.
    return std::string(field, strnlen(field, N));
}

// One frame as info reports it: read whole through the module (so a frame
// that export would fail on is marked), and its file's own header.
struct FrameReport {
    long index = 0;
    std::string file;
    std::string digest;     // of the pixels, when a digest is asked for
    DibFrame frame;         // format and rows; empty when error is set
    std::string error;      // the module's or the tool's reason, empty when the frame reads
    std::optional<TgaFileHeader> header;
    std::string headerError;
};

// The picked frames; each one's digest when hash names one.
std::vector<FrameReport> ReadFrames(const SeriesReader& series, const FramePick& pick, const std::string& hash) {
    std::vector<FrameReport> reports(std::size_t(pick.Count()));
    for (long i = 0; i < pick.Count(); ++i) {
        FrameReport& r = reports[std::size_t(i)];
        r.index = pick.Index(i);
        r.file = FrameFileName(series.Path(), r.index);
        // Read apart from the module's own read, so a record can hold a header and an error at
        // once, and the printers show each on its own.
        r.header = ReadTgaHeader(r.file, &r.headerError);
        // Only a Failure marks the frame and lets the loop go on; anything else, such as
        // std::bad_alloc, leaves the function and ends the report.
        try {
            series.ReadFrameInto(r.index, r.frame);
            if (!hash.empty()) r.digest = FrameDigest(r.frame, hash, r.header ? &*r.header : nullptr);
            // Dropping the rows has to come after the digest, which is taken from them.
            r.frame.rows = {};  // only the format is reported
        } catch (const Failure& e) {
            r.error = ReasonOnly(e.what(), r.file);
            // The throw may come after the frame was partly or wholly filled, for instance from
            // the digest, so it is emptied to keep the rule that a record with an error has no
            // format.
            r.frame = DibFrame{};
        }
    }
    return reports;
}

// The cast comes before the division, so 30000/1001 gives about 29.97 and not 29. A zero scale
// gives 0, since an infinite value would turn into null in the JSON.
double Fps(DWORD rate, DWORD scale) { return scale != 0 ? double(rate) / scale : 0.0; }
// The product is formed as a double, so a long series cannot wrap at 32 bits. 300 frames at
// 30000/1001 last 300 * 1001 / 30000 = 10.01 seconds.
double Duration(DWORD length, DWORD rate, DWORD scale) { return rate != 0 ? double(length) * scale / rate : 0.0; }

nlohmann::ordered_json Names(DWORD bits, std::initializer_list<std::pair<DWORD, const char*>> table) {
    // Made an array at once, so that no set bit gives [] and not null. Names follow the table's
    // order, and a set bit with no entry adds nothing; the callers print the raw number beside the
    // names.
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& [bit, name] : table)
        if (bits & bit) names.push_back(name);
    return names;
}

nlohmann::ordered_json HeaderJson(const TgaFileHeader& h) {
    // The brace list becomes an object only while each element is a two-item list starting with a
    // string; one element of another shape would turn the whole into an array.
    return {{"image_type", h.imageType},   {"depth", h.depth},       {"alpha_bits", h.alphaBits},
            {"run_length", h.runLength},   {"origin", h.Origin()},   {"width", h.width},
            {"height", h.height},          {"colour_map_length", h.colourMapLength},
            {"colour_map_depth", h.colourMapDepth}};
}

nlohmann::ordered_json EndJson(const SeriesEnd& end) {
    nlohmann::ordered_json later = nlohmann::ordered_json::array();
    for (const SeriesEnd::Run& run : end.later)
        later.push_back({{"first", JsonText(run.first)}, {"last", JsonText(run.last)}, {"count", run.count}});
    // File names may hold bytes that are not UTF-8, and dump throws on those, so they pass through
    // JsonText first.
    return {{"last_file", JsonText(end.lastFile)}, {"next_file", JsonText(end.nextFile)},
            {"next_state", JsonText(end.nextState)}, {"later_files", end.laterFiles},
            {"later_runs", later}, {"listing_cut", end.listingCut}, {"text", JsonText(end.Text())}};
}

// A null frames means no list was asked for and leaves the "frames" key out; an empty vector still
// writes [].
void PrintJson(const SeriesReader& series, const SeriesEnd& end, const std::vector<FrameReport>* frames,
               const std::string& hash) {
    const std::string& path = series.Path();
    const AVIFILEINFO& fi = series.FileInfo();
    const AVISTREAMINFO& si = series.StreamInfo();
    nlohmann::ordered_json doc;
    // The file and stream blocks come from two separate records of the module and are written as
    // given, so a difference between their lengths or rates stays visible.
    doc["file"] = {
        {"path", JsonText(path)},
        {"file_type", JsonText(Text(fi.szFileType))},
        {"streams", fi.dwStreams},
        {"width", fi.dwWidth},
        {"height", fi.dwHeight},
        {"length", fi.dwLength},
        {"rate", fi.dwRate},
        {"scale", fi.dwScale},
        {"frame_rate", Fps(fi.dwRate, fi.dwScale)},
        {"duration", Duration(fi.dwLength, fi.dwRate, fi.dwScale)},
        {"suggested_buffer_size", fi.dwSuggestedBufferSize},
        {"max_bytes_per_sec", fi.dwMaxBytesPerSec},
        {"caps", fi.dwCaps},
        {"caps_names", Names(fi.dwCaps, {{AVIFILECAPS_CANREAD, "can_read"},
                                         {AVIFILECAPS_CANWRITE, "can_write"},
                                         {AVIFILECAPS_ALLKEYFRAMES, "all_key_frames"}})},
        {"flags", fi.dwFlags},
        {"edit_count", fi.dwEditCount},
    };
    // Frames count from 0, so a length of 10 ends at index 9. The length is cast to long before
    // the subtraction to keep the arithmetic signed.
    doc["stream"] = {
        {"index", 0},
        {"type", FourCC(si.fccType)},
        {"handler", si.fccHandler},
        {"name", JsonText(Text(si.szName))},
        {"first_file", JsonText(FrameFileName(path, 0))},
        {"last_file", JsonText(FrameFileName(path, long(si.dwLength) - 1))},
        {"start", si.dwStart},
        {"length", si.dwLength},
        {"rate", si.dwRate},
        {"scale", si.dwScale},
        {"frame_rate", Fps(si.dwRate, si.dwScale)},
        {"duration", Duration(si.dwLength, si.dwRate, si.dwScale)},
        {"suggested_buffer_size", si.dwSuggestedBufferSize},
        {"flags", si.dwFlags},
        {"flags_names", Names(si.dwFlags, {{AVISTREAMINFO_FORMATCHANGES, "format_changes"}})},
        {"caps", si.dwCaps},
        {"priority", si.wPriority},
        {"language", si.wLanguage},
        {"initial_frames", si.dwInitialFrames},
        {"quality", si.dwQuality},
        {"sample_size", si.dwSampleSize},
        {"frame_rect",
         {{"left", si.rcFrame.left}, {"top", si.rcFrame.top}, {"right", si.rcFrame.right}, {"bottom", si.rcFrame.bottom}}},
        {"edit_count", si.dwEditCount},
        {"format_change_count", si.dwFormatChangeCount},
    };
    doc["series_end"] = EndJson(end);
    if (frames != nullptr) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const FrameReport& r : *frames) {
            // "ok" speaks only of the read through the module; a file header that could not be
            // read does not change it.
            nlohmann::ordered_json f = {{"index", r.index}, {"file", JsonText(r.file)}, {"ok", r.error.empty()}};
            if (!r.error.empty()) {
                f["error"] = JsonText(r.error);
            } else {
                const BITMAPINFOHEADER& bih = r.frame.Header();
                f.update({{"width", bih.biWidth},
                          {"height", bih.biHeight},
                          {"bit_count", bih.biBitCount},
                          {"compression", bih.biCompression},
                          {"size_image", bih.biSizeImage},
                          {"palette_entries", r.frame.PaletteEntries()},
                          {"format_size", r.frame.format.size()}});
                // The digest's name is itself the key, so the document tells which digest was
                // asked for.
                if (!hash.empty()) f[hash] = r.digest;
            }
            // Good and failed frames alike get exactly one of these two keys.
            if (r.header) f["file_header"] = HeaderJson(*r.header);
            else f["file_header_error"] = JsonText(r.headerError);
            list.push_back(f);
        }
        doc["frames"] = list;
    }
    // dump builds the whole text before any of it is written, so an exception in it leaves no half
    // document on the output.
    std::cout << doc.dump(2) << "\n";
}

// Rate, duration and frame count come from the stream record, frame size and buffer size from the
// file record. Strings are printed as their raw bytes, without JsonText's escapes.
void PrintText(const SeriesReader& series, const SeriesEnd& end, const std::vector<FrameReport>* frames) {
    const std::string& path = series.Path();
    const AVIFILEINFO& fi = series.FileInfo();
    const AVISTREAMINFO& si = series.StreamInfo();
    double fps = Fps(si.dwRate, si.dwScale);
    std::printf("%s\n", Text(si.szName).c_str());
    std::printf("  file type     %s\n", Text(fi.szFileType).c_str());
    std::printf("  frames        %u (%s .. %s)\n", si.dwLength, FrameFileName(path, 0).c_str(),
                FrameFileName(path, long(si.dwLength) - 1).c_str());
    std::printf("  frame size    %u x %u\n", fi.dwWidth, fi.dwHeight);
    std::printf("  rate          %u/%u = %.3g fps, duration %.3f s\n", si.dwRate, si.dwScale, fps,
                Duration(si.dwLength, si.dwRate, si.dwScale));
    std::printf("  buffer size   %u bytes per frame\n", fi.dwSuggestedBufferSize);
    std::printf("  caps          0x%02X%s%s%s\n", fi.dwCaps, fi.dwCaps & AVIFILECAPS_CANREAD ? " can-read" : "",
                fi.dwCaps & AVIFILECAPS_CANWRITE ? " can-write" : "",
                fi.dwCaps & AVIFILECAPS_ALLKEYFRAMES ? " all-key-frames" : "");
    std::printf("  stream flags  0x%08X%s\n", si.dwFlags,
                si.dwFlags & AVISTREAMINFO_FORMATCHANGES ? " format-changes" : "");
    // Left out when there is nothing to tell, while the JSON carries series_end in either case.
    if (!end.Quiet()) std::printf("  series end    %s\n", end.Text().c_str());
    if (frames == nullptr) return;
    for (const FrameReport& r : *frames) {
        long k = r.index;
        // Built before the error test because the BAD line ends with it too.
        std::string file = r.header ? "  [" + r.header->Summary() + "]" : "  [file header: " + r.headerError + "]";
        if (!r.error.empty()) {
            std::printf("  %5ld  %-28s BAD: %s%s\n", k, r.file.c_str(), r.error.c_str(), file.c_str());
            continue;
        }
        const BITMAPINFOHEADER& bih = r.frame.Header();
        std::printf("  %5ld  %-28s %2u bit  %5d x %-5d  %4d palette entries%s%s%s\n", k, r.file.c_str(), bih.biBitCount,
                    bih.biWidth, bih.biHeight, r.frame.PaletteEntries(), file.c_str(), r.digest.empty() ? "" : "  ",
                    r.digest.c_str());
    }
}

}  // namespace

// Returns 1 when a listed frame cannot be read, otherwise 0. With no list no frame is checked
// here, so 0 then says nothing about the frames.
int RunInfo(const CommandLine& cl) {
    if (cl.args.size() != 1) throw UsageError("info needs one PATH");
    std::string hash = cl.Value("hash") ? CheckedHashName(*cl.Value("hash")) : std::string();
    // Locals are destroyed in reverse order, so the series goes before the module, whose
    // destructor asks whether the library is still in use.
    Module module(cl.modulePath);
    SeriesReader series(module, cl.args[0]);
    SeriesEnd end = LookPastEnd(series.Path(), series.Length());
    // A range or a digest asks for the frame list as --frames does.
    bool listed = cl.Flag("frames") || cl.Value("frames") || !hash.empty();
    std::vector<FrameReport> frames;
    if (listed) frames = ReadFrames(series, PickFrames(cl, series.Path(), series.Length()), hash);
    const std::vector<FrameReport>* list = listed ? &frames : nullptr;
    // --json prints even under quiet. Quiet drops only the text; listed frames are still read and
    // counted for the exit code.
    if (cl.Flag("json")) PrintJson(series, end, list, hash);
    else if (!cl.quiet) PrintText(series, end, list);
    // Puts the report ahead of the summary on stderr when both go to one place.
    std::fflush(stdout);
    long bad = 0;
    const FrameReport* first = nullptr;
    // bad++ == 0 holds only at the first failure, so first is set once and is non-null whenever
    // bad is above 0, which the message below relies on.
    for (const FrameReport& r : frames)
        if (!r.error.empty() && bad++ == 0) first = &r;
    if (bad == 0) return 0;
    std::cerr << "tgaseq info: " << bad << " of " << frames.size() << " frames cannot be read; the first is " << first->file
              << ": " << first->error << "\n";
    return 1;
}

}  // namespace tgaseq
