// progress.h: the progress line on a terminal's stderr, machine-readable
// progress lines for logs (--progress), and Ctrl-C turned into a request that
// the running command stops after the frame in hand.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tgaseq {

// From now on SIGINT, SIGTERM and SIGHUP only set a flag; a second one, or a
// SIGQUIT, removes the temporary files in hand and ends the process by the signal.
void CatchInterrupt();
bool Interrupted();

// Every Progress from now on also writes its lines to log (not closed here):
// "tgaseq-progress command=export frame=12 total=120 fps=41.5 elapsed=0.29
// left=2.60 state=running", at most twice a second.
void LogProgressTo(std::FILE* log);
// The log's last line once the command is over with exit status code:
// state=end (code 0), state=interrupted (130) or state=failed, then code=N;
// frame= the frames the last Progress counted, or on a failure the frames it
// was told are kept.
void LogProgressEnd(const std::string& command, int code);
// The same into the file at path, opened (for appending, so an existing log
// grows and nothing is truncated) when the first Progress is made: after the
// command line has been checked. A Failure then when it cannot be opened.
void LogProgressToFile(const std::string& path);
// Closes the log file, if one was opened.
void CloseProgressLog();

class Progress {
public:
    // total 0 means not known in advance. The line shows only when stderr is a
    // terminal and the user did not ask for quiet.
    Progress(std::string verb, long total, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(long done);
    // The frames that stay on disk should the run stop now, when that is not
    // the frames done (a video is kept only once it is whole).
    void Kept(long frames) { kept_ = frames; }
    // Clears the line so that a message can follow.
    void Clear();

private:
    void Log(long done, const char* state);

    std::string verb_;
    long total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::time_point logged_;
    long done_ = 0;
    long kept_ = -1;  // -1: the frames done
    bool loggedAny_ = false;
};

}  // namespace tgaseq
