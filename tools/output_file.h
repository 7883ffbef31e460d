// output_file.h: how the tool puts a file where the user asked: a name held by
// anything but a regular file (folder, device, FIFO, socket) is refused, a
// symbolic link is followed and the file it names replaced, and the data goes
// to a temporary name in the same folder that is renamed into place only when
// whole (and removed on failure, or by a second interrupting signal). A file
// this process may not write is not replaced; a replaced file keeps its mode,
// owner and group. Folders made for an output are removed again when the run
// fails before it put anything in them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tgaseq {

// Throws a Failure when path names something other than a regular file (after
// following links); says nothing when it is a regular file or does not exist.
void RefuseNonRegular(const std::string& path);
// RefuseNonRegular, and a Failure when an existing file at path (or at the end
// of its links) may not be replaced by this process: one it may not write (a
// 0444 file, another user's write-protected file), or another user's file in
// a sticky folder such as /tmp, where only its owner may rename over it.
void RefuseUnreplaceable(const std::string& path);
// The Failure text for an output name that exists under --no-clobber.
std::string ExistsText(const std::string& path);
// From now on Commit never replaces an existing file (--no-clobber): a name
// that appeared while the output was written fails with ExistsText.
void KeepExistingFiles();
// Removes every temporary file not yet committed or discarded. Safe to call
// from a signal handler, just before the process dies of the signal.
void RemoveTempFilesNow();
// Whether a and b name one file: the same name after following links, or
// the same file on disk.
bool SameFile(const std::string& a, const std::string& b);

// The files a run reads, which none of its outputs may replace (export
// S0000.TGA S%04d.TGA would write over the frames it reads). The files are
// looked at once, when the first output name that exists is checked.
class InputFiles {
public:
    // count names, name(i) the i-th.
    InputFiles(long count, std::function<std::string(long)> name) : count_(count), name_(std::move(name)) {}
    // Throws a Failure when output is (a link to, or another name of) one of the files.
    void Refuse(const std::string& output);

private:
    long count_;
    std::function<std::string(long)> name_;
    std::map<std::pair<dev_t, ino_t>, long> ids_;
    bool looked_ = false;
};

class OutputFile {
public:
    // Checks path (RefuseUnreplaceable) and finds its target; nothing is made yet.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file beside the target (a name of bounded length,
    // so any valid target name works) and returns its descriptor;
    // the caller owns and closes it (or names TempPath to a library instead).
    int Create();
    const std::string& Path() const { return path_; }
    const std::string& TempPath() const { return temp_; }
    // Renames the whole temporary file over the target, with the mode a new file gets
    // (or the replaced file's mode, owner and group, as far as this process may set them).
    void Commit();
    // Removes the temporary file.
    void Discard();

private:
    std::string path_, target_, temp_;
    int slot_ = -1;  // where RemoveTempFilesNow finds temp_
};

// Folders made for an output, with their missing parents. Unless Keep is
// called, the destructor removes those it made that are still empty.
class MadeFolders {
public:
    MadeFolders() = default;
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    // Makes path and every missing folder above it; a Failure names the one
    // that could not be made and why.
    void Make(const std::string& path);
    void Keep() { made_.clear(); }

private:
    std::vector<std::string> made_;  // outermost first
};

}  // namespace tgaseq
