// series_end.cpp: one listing of the series' folder, names matched against the
// digit field, and the state of the first name past the end.
#include "series_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "reasons.h"
#include "series.h"

namespace tgaseq {

namespace {

// Finds out what follows the last frame of a series and puts it into a sentence. LookPastEnd names
// the last frame and the one after it, has StateOf examine that next file, then lists the folder
// once, collects higher numbers that match the series' name and groups them into runs. Text works
// from the stored result and does not touch the disk again.
constexpr long kMaxEntries = 1000000;  // entries of the folder the look goes through
constexpr std::size_t kRunsShown = 3;

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Why a name that exists is not a frame the module takes.
std::string StateOf(const std::string& file) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as missing too.
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT ? "missing" : "cannot be reached: " + ErrnoReason(errno);
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    // An actual open shows whether this user may read the file, and O_NONBLOCK keeps it from
    // waiting should the name have turned into a FIFO since the stat.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "cannot be read: " + ErrnoReason(errno);
    ::close(fd);
    return "exists but the module did not take it";
}

}  // namespace

SeriesEnd LookPastEnd(const std::string& path, long length) {
    SeriesEnd end;
    // length must be at least 1, or there is no last frame to name.
    end.lastFile = FrameFileName(path, length - 1);
    // When the next number outgrows the digit field there is no next name: after "G9.TGA" nextFile
    // stays empty and counts as missing.
    end.nextFile = FitsDigitField(path, length) ? FrameFileName(path, length) : "";
    end.nextState = end.nextFile.empty() ? "missing" : StateOf(end.nextFile);
    FrameNameParts parts = SplitFrameName(path);
    if (parts.width == 0) return end;
    std::string folder = FolderOf(path);
    std::string head = BaseName(parts.head);
    const std::string& tail = parts.tail;
    unsigned long last = parts.number + static_cast<unsigned long>(length - 1);

    std::vector<unsigned long> numbers;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return end;
    long seen = 0;
    while (dirent* e = ::readdir(d)) {
        if (++seen > kMaxEntries) {
            end.listingCut = true;
            break;
        }
        std::string name = e->d_name;
        // The exact length fixes the digit count and also keeps the offsets in the comparisons
        // below within the name.
        if (name.size() != head.size() + std::size_t(parts.width) + tail.size()) continue;
        if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
        std::string digits = name.substr(head.size(), std::size_t(parts.width));
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) continue;
        unsigned long n = std::stoul(digits);
        // Number last + 1 is nextFile, already covered by nextState. With a first number of 5 and
        // 3 frames, last is 7, 8 is the next file, and collecting begins at 9.
        if (n > last + 1) numbers.push_back(n);
    }
    ::closedir(d);
    std::sort(numbers.begin(), numbers.end());
    end.laterFiles = long(numbers.size());
    // Turns a file number back into the frame index that FrameFileName expects.
    auto nameOf = [&](unsigned long n) { return FrameFileName(path, long(n - parts.number)); };
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        // Sorted numbers 9, 10, 12 become a run from 9 to 10 with count 2 and a run of 12 alone
        // with count 1.
        end.later.push_back({nameOf(numbers[i]), nameOf(numbers[j]), long(j - i + 1)});
        i = j + 1;
    }
    return end;
}

std::string SeriesEnd::Text() const {
    std::string text = "series ends at " + BaseName(lastFile);
    if (laterFiles > 0) {
        text += "; ";
        for (std::size_t i = 0; i < later.size() && i < kRunsShown; ++i) {
            if (i > 0) text += ", ";
            text += BaseName(later[i].first);
            if (later[i].count > 1) text += " .. " + BaseName(later[i].last);
        }
        // later counts runs while laterFiles counts files, so five runs show three and "and 2 more
        // runs".
        if (later.size() > kRunsShown) text += " and " + std::to_string(later.size() - kRunsShown) + " more runs";
        text += laterFiles == 1 ? " also exists" : " also exist (" + std::to_string(laterFiles) + " files)";
    }
    if (!nextFile.empty()) text += " (" + BaseName(nextFile) + " " + nextState + ")";
    if (listingCut) text += "; the folder has more than " + std::to_string(kMaxEntries) + " entries and was looked at only so far";
    return text;
}

}  // namespace tgaseq
