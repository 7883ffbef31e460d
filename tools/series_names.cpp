// series_names.cpp: series named by pattern or folder, natural order, and the
// frames picked by --frames or --start/--count.
#include "series_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "checked.h"
#include "commands.h"
#include "image_file.h"
#include "module_client.h"
#include "series.h"
#include "series_end.h"

namespace tgaseq {

namespace {

namespace fs = std::filesystem;

// Turns what the user typed, be it a file, a folder or a numbered pattern, into the first file of
// a series, and a frame selection into an index range. ResolveSeriesPath lets existing files
// stand, sends folders to FirstOfFolder and matches patterns against a listing in natural order,
// so the first match has the lowest number. PatternRun continues from that file through
// consecutive numbers. NumberField serves both reading and output names, and PickFrames converts
// numbers from file names into zero-based indexes, with LookPastEnd explaining requests beyond the
// end.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A file-name pattern: folder, the text around the number, and the number's
// width (0: any width, as %d).
struct Pattern {
    std::string dir, prefix, suffix;
    std::size_t width = 0;

    bool Matches(const std::string& name) const {
        // Requires at least one character between prefix and suffix, and keeps the two from
        // overlapping: prefix "A1" and suffix "1.TGA" do not match "A1.TGA".
        if (name.size() <= prefix.size() + suffix.size()) return false;
        if (name.compare(0, prefix.size(), prefix) != 0) return false;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
        std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (width != 0 && digits.size() != width) return false;
        return std::all_of(digits.begin(), digits.end(), IsDigit);
    }
};

std::string FolderOf(const std::string& path, std::string& base) {
    std::size_t slash = path.find_last_of('/');
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The trailing slash stays with the folder and a bare name gives an empty one, so folder +
    // base is again the path.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// SHOT%04d.TGA, SHOT%d.TGA (%% is a literal %) or SHOT####.TGA in the last
// part of the path; std::nullopt when it is none of them.
std::optional<Pattern> ParsePattern(const std::string& path) {
    Pattern p;
    std::string base;
    p.dir = FolderOf(path, base);
    // One run of # marks is allowed; "A##B##.TGA" does not match and is no pattern.
    static const std::regex hashForm("^([^#]*?)(#+)([^#]*)$");
    std::smatch m;
    // The printf form is tried first, so in "a#%d.TGA" the # is an ordinary character.
    if (std::optional<NumberField> field = ParseNumberField(base)) {
        p.prefix = field->head;
        p.width = std::size_t(field->width);
        p.suffix = field->tail;
        return p;
    }
    if (std::regex_match(base, m, hashForm)) {
        p.prefix = m[1];
        p.width = std::size_t(m[2].length());
        p.suffix = m[3];
        return p;
    }
    return std::nullopt;
}

std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec passed in, a folder that cannot be opened gives an empty list instead of an
    // exception, and the callers word the failure themselves.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.empty() ? "." : dir, ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    // Callers depend on this order, as they take the first match or the front name as the start of
    // a series.
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

std::string Joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + (dir.back() == '/' ? "" : "/") + name;
}

// The series key of a TGA file name: its digit field as # marks (SHOT####.TGA).
std::string SeriesKey(const std::string& name) {
    // "SHOT0001.TGA" and "SHOT0002.TGA" share the key "SHOT####.TGA", while "SHOT001.TGA" gets
    // "SHOT###.TGA" and counts as another series.
    FrameNameParts p = SplitFrameName(name);
    return p.head + std::string(std::size_t(p.width), '#') + p.tail;
}

std::string FirstOfFolder(const std::string& dir) {
    std::map<std::string, std::vector<std::string>> series;  // key -> names, natural order
    std::vector<std::string> keys;                            // in order of first appearance
    for (const std::string& name : FileNames(dir)) {
        if (Extension(name) != ".tga") continue;
        std::string key = SeriesKey(name);
        // operator[] creates an empty list for a new key, so an empty list marks the first sight
        // of it.
        if (series[key].empty()) keys.push_back(key);
        series[key].push_back(name);
    }
    if (keys.empty()) throw Failure(dir + ": the folder holds no TGA files");
    // A TGA file without a number beside numbered ones (a slate, a thumbnail) is no series.
    if (std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return k.find('#') != std::string::npos; }))
        keys.erase(std::remove_if(keys.begin(), keys.end(), [](const std::string& k) { return k.find('#') == std::string::npos; }), keys.end());
    // With several series left there is no sensible default, so the user gets the list, each entry
    // spelled as a pattern that can be passed back in.
    if (keys.size() > 1) {
        std::string list;
        for (const std::string& k : keys) {
            const std::vector<std::string>& names = series[k];
            list += "\n  " + Joined(dir, k) + "  (" + std::to_string(names.size()) + (names.size() == 1 ? " file, " : " files, ") + names.front() +
                    (names.size() > 1 ? " .. " + names.back() : "") + ")";
        }
        throw UsageError(dir + " holds " + std::to_string(keys.size()) + " series; name one of them:" + list);
    }
    return Joined(dir, series[keys.front()].front());
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits are compared as numbers once both names reach one: "F9" comes before
        // "F10" because one digit is fewer than two.
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            // Compare the values without leading zeros: by length, then digit by digit.
            std::size_t iz = i, jz = j;
            while (iz + 1 < ie && a[iz] == '0') ++iz;
            while (jz + 1 < je && b[jz] == '0') ++jz;
            if (ie - iz != je - jz) return ie - iz < je - jz;
            // Both runs now have the same length, so comparing them as text orders them by value,
            // and numbers too long for any integer type work as well.
            if (int c = a.compare(iz, ie - iz, b, jz, je - jz); c != 0) return c < 0;
            if (ie - i != je - j) return ie - i < je - j;  // 7 before 07
            i = ie, j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i, ++j;
    }
    // One name is used up here; the shorter comes first, and two equal names give false, as
    // std::sort requires.
    return a.size() - i < b.size() - j;
}

std::optional<NumberField> ParseNumberField(const std::string& pattern) {
    // Outside the number field a % must be doubled, so exactly one %d is accepted:
    // "100%%_%04d.png" gives the head "100%_" and the width 4, and "%d_%d.png" is refused.
    static const std::regex printfForm("^((?:[^%]|%%)*)%([0-9]*)d((?:[^%]|%%)*)$");
    std::smatch m;
    if (!std::regex_match(pattern, m, printfForm)) return std::nullopt;
    auto unescape = [](std::string s) { return std::regex_replace(s, std::regex("%%"), "%"); };
    NumberField field;
    field.head = unescape(m[1]);
    field.tail = unescape(m[3]);
    std::string width = m[2];
    // A width written with more than six digits is capped before std::stoi, which would throw on a
    // value too large for int.
    field.width = width.size() > 6 ? 999999 : width.empty() ? 0 : std::stoi(width);
    return field;
}

std::string NumberField::Name(long number) const {
    char digits[32];
    // At most 20 digits of padding are left to snprintf, which keeps to the 32-byte buffer; the
    // rest is added as zeros below. A width of 25 gives 5 zeros and then 20 digits.
    std::snprintf(digits, sizeof digits, "%0*ld", std::max(1, std::min(width, 20)), number);
    return head + std::string(std::size_t(std::max(0, width - 20)), '0') + digits + tail;
}

void RefuseNumberInFolder(const std::string& pattern, const NumberField& field) {
    // A slash after the number means that the number lies in a folder's name. Slashes in head are
    // fine.
    if (field.tail.find('/') != std::string::npos)
        throw UsageError("OUT pattern " + pattern + " has its number in a folder name; the frames go into one folder, " +
                         "numbered in the file name (out/f%04d.png, out/SHOT%04d.TGA)");
}

std::string HashesToPrintf(const std::string& pattern) {
    if (pattern.find('%') != std::string::npos) return pattern;
    std::smatch m;
    // The tail excludes # and /, so the last run of marks counts and must be in the file name:
    // "out/f####.png" becomes "out/f%04d.png", and "a#b##.png" keeps its first #.
    static const std::regex hashes("^(.*?)(#+)([^#/]*)$");
    if (!std::regex_match(pattern, m, hashes)) return pattern;
    return std::string(m[1]) + "%0" + std::to_string(m[2].length()) + "d" + std::string(m[3]);
}

std::string ResolveSeriesPath(const std::string& arg) {
    // An existing file wins over the pattern reading, so a file whose own name contains # can
    // still be opened.
    if (arg.empty() || (FileExists(arg) && !IsFolder(arg))) return arg;
    if (IsFolder(arg)) return FirstOfFolder(arg);
    std::optional<Pattern> p = ParsePattern(arg);
    // A plain name that does not exist is passed through unchanged; SeriesReader reports it with
    // the reason.
    if (!p) return arg;
    for (const std::string& name : FileNames(p->dir))
        if (p->Matches(name)) return p->dir + name;  // natural order: the lowest number first
    if (!p->dir.empty() && !IsFolder(p->dir)) throw Failure(arg + ": the folder " + p->dir + " is not there, so no series");
    throw Failure(arg + ": no file matches the pattern, so no series");
}

std::vector<std::string> PatternRun(const std::string& arg) {
    std::optional<Pattern> p = ParsePattern(arg);
    if (!p) return {};
    std::string first = ResolveSeriesPath(arg);
    std::string digits = first.substr(p->dir.size() + p->prefix.size(),
                                      first.size() - p->dir.size() - p->prefix.size() - p->suffix.size());
    std::vector<std::string> run{first};
    if (digits.size() > 18) return run;  // past what a number here holds
    for (unsigned long n = std::stoul(digits) + 1;; ++n) {
        std::string number = std::to_string(n);
        // Pads to the pattern's width, so 8 becomes "0008" at width 4. At width 0 nothing is added
        // and 9 is followed by 10.
        if (number.size() < p->width) number.insert(0, p->width - number.size(), '0');
        // A number wider than the field ends the run: after 99 at width 2 there is no next name.
        if (p->width != 0 && number.size() > p->width) break;
        std::string name = p->dir + p->prefix + number + p->suffix;
        // The first gap ends the run, even if higher numbers exist.
        if (!FileExists(name) || IsFolder(name)) break;
        run.push_back(name);
    }
    return run;
}

bool NamesTgaSeries(const std::string& arg) {
    // A folder is judged by its contents, but any other argument by its extension alone, whether
    // or not the file exists.
    if (IsFolder(arg)) {
        for (const std::string& name : FileNames(arg))
            if (Extension(name) == ".tga") return true;
        return false;
    }
    return Extension(arg) == ".tga";
}

std::optional<long> FirstFrameNumber(const std::string& path) {
    FrameNameParts p = SplitFrameName(path);
    if (p.width == 0) return std::nullopt;
    return long(p.number);
}

FramePick PickFrames(const CommandLine& cl, const std::string& path, long length) {
    // The second value is the index after the last frame picked, so the default covers the whole
    // series in steps of 1.
    FramePick pick{0, length, 1};
    std::optional<std::string> frames = cl.Value("frames");
    if (frames && (cl.Value("start") || cl.Value("count")))
        throw UsageError("--frames picks frames by number; it does not go with --start or --count");
    if (frames) {
        static const std::regex range("^([0-9]{1,10})-([0-9]{1,10})(?::([0-9]{1,10}))?$");
        std::smatch m;
        bool fits = std::regex_match(*frames, m, range);
        for (std::size_t i = 1; fits && i <= 3; ++i)
            if (m[i].matched && std::stol(m[i]) > 2147483647)
                throw UsageError("--frames " + *frames + ": the numbers go to 2147483647, the largest a frame number takes");
        // fits is tested first because the groups hold no numbers to convert when the match
        // failed.
        if (!fits || std::stol(m[1]) > std::stol(m[2]) || (m[3].matched && std::stol(m[3]) < 1))
            throw UsageError("--frames needs A-B or A-B:STEP, numbers as in the file names with A <= B, not " + *frames);
        // A name without a number counts from 0, so there --frames takes plain indexes.
        long base = FirstFrameNumber(path).value_or(0);
        long a = std::stol(m[1]), b = std::stol(m[2]);
        long last = base + length - 1;
        if (a < base || b > last)
            throw Failure(path + ": the series holds frame numbers " + std::to_string(base) + " to " +
                          std::to_string(last) + "; --frames " + *frames + " goes outside them" +
                          (b > last ? "; " + LookPastEnd(path, length).Text() : std::string()));
        // File numbers become indexes: with a base of 10, "12-20:3" gives start 2, end 11 and step
        // 3, which are the files 12, 15 and 18.
        pick = {a - base, b - base + 1, m[3].matched ? std::stol(m[3]) : 1};
        return pick;
    }
    long start = cl.Number("start", 0, 0);
    long count = cl.Number("count", -1, 1);
    // A negative count means that --count was not given, and the pick then runs to the end of the
    // series.
    long end = count < 0 ? length : SaturatedSum(start, count);
    // start must lie below length, while end may equal it. With 10 frames, start 8 and count 2 end
    // at 10 and pass; count 3 ends at 11 and is refused, not shortened.
    if (start < length && end <= length) return {start, end, 1};
    std::string asked = count < 0 ? "--start " + std::to_string(start)
                                  : "--start " + std::to_string(start) + " --count " + std::to_string(count);
    throw Failure(path + ": the series has " + std::to_string(length) + " frames (" + FrameFileName(path, 0) + " .. " +
                  FrameFileName(path, length - 1) + "); " + asked + " goes past its end; " + LookPastEnd(path, length).Text());
}

}  // namespace tgaseq
