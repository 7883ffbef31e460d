// series_end.h: what lies past the end of a series. The module's series stops
// at the first frame it cannot find; one bounded listing of the folder tells
// whether later numbers exist, and why the next name was not taken.
#pragma once

#include <string>
#include <vector>

namespace tgaseq {

struct SeriesEnd {
    std::string lastFile;  // the series' last frame
    std::string nextFile;  // the name after it
    // Why nextFile is not in the series: "missing", or what is wrong with it
    // when it exists ("is a folder", "cannot be read: permission denied").
    std::string nextState;
    struct Run {
        std::string first, last;
        long count = 0;
    };
    std::vector<Run> later;  // runs of frame files with higher numbers, in number order
    long laterFiles = 0;     // how many such files in all
    bool listingCut = false; // the folder had more entries than the look goes through

    bool Quiet() const { return nextState == "missing" && laterFiles == 0; }
    // "series ends at G0007.TGA; G0009.TGA .. G0020.TGA also exist (G0008.TGA missing)"
    std::string Text() const;
};

// The end of the series whose first frame is path and which has length frames.
SeriesEnd LookPastEnd(const std::string& path, long length);

}  // namespace tgaseq
