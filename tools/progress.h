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
// left=2.60", at most twice a second and once more with state=end.
void LogProgressTo(std::FILE* log);

class Progress {
public:
    // total 0 means not known in advance. The line shows only when stderr is a
    // terminal and the user did not ask for quiet.
    Progress(std::string verb, long total, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(long done);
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
    bool loggedAny_ = false;
};

}  // namespace tgaseq
