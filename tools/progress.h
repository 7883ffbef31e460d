// progress.h: the progress line on a terminal's stderr, and Ctrl-C turned into
// a request that the running command stops after the frame in hand.
#pragma once

#include <chrono>
#include <string>

namespace tgaseq {

// From now on SIGINT (and SIGTERM) only set a flag; a second one acts as usual.
void CatchInterrupt();
bool Interrupted();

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
    std::string verb_;
    long total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace tgaseq
