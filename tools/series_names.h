// series_names.h: the forms a series may be named by on the command line (first
// frame, folder, printf or # pattern), natural name order, and frame picks by
// the numbers in the file names (--frames A-B:STEP) or by index.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tgaseq {

struct CommandLine;

// The first frame's file of the series that arg names: arg itself when it is
// a file or names none of the other forms; the lowest-numbered file that
// matches a printf (SHOT%04d.TGA) or # (SHOT####.TGA) pattern; the one series
// of numbered TGA files in a folder. A folder holding several series is a
// usage error that lists them.
std::string ResolveSeriesPath(const std::string& arg);
// The files a printf or # pattern names, from the lowest number that exists
// up to the first number missing; empty when arg is no pattern. No file
// matching is a Failure.
std::vector<std::string> PatternRun(const std::string& arg);
// Whether arg names TGA frames in one of those forms (a .tga name, a pattern
// ending in .tga, or a folder holding TGA files).
bool NamesTgaSeries(const std::string& arg);

// a before b in natural order: runs of digits compare by their value (f2 before f10).
bool NaturalLess(const std::string& a, const std::string& b);

// The number field of a printf pattern as libavformat names image files: one
// %d, or %0Nd (%Nd) for N digits padded with zeros; %% stands for %.
struct NumberField {
    std::string head, tail;  // the text around the field, %% as %
    int width = 0;           // 0 for %d
    // The name of number (at least one digit).
    std::string Name(long number) const;
};
// The field of pattern; std::nullopt when it has none, more than one, or
// another % conversion (%x, %s, %-4d).
std::optional<NumberField> ParseNumberField(const std::string& pattern);

// A usage error when the number field of an OUT pattern stands in its folder
// part (d%02d/x.png): the frames of one run go into one folder, told apart by
// their file names. Refused before anything is made, by export and import alike.
void RefuseNumberInFolder(const std::string& pattern, const NumberField& field);

// A # pattern as a printf one (SHOT####.TGA -> SHOT%04d.TGA); other names as they are.
std::string HashesToPrintf(const std::string& pattern);

// The number in the first frame's file name, std::nullopt when it has none.
std::optional<long> FirstFrameNumber(const std::string& path);

// Frames to take from a series: indices first, first + step, ... below end.
struct FramePick {
    long first = 0;
    long end = 0;
    long step = 1;
    long Count() const { return end > first ? (end - first + step - 1) / step : 0; }
    long Index(long i) const { return first + i * step; }
};

// --frames A-B[:STEP] (numbers in the file names, both ends included) or
// --start N / --count N (indices), checked against a series of length frames
// whose first frame is path. Without either: the whole series.
FramePick PickFrames(const CommandLine& cl, const std::string& path, long length);

}  // namespace tgaseq
