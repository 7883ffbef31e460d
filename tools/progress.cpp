// progress.cpp: the progress line and the interrupt flag.
#include "progress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace tgaseq {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

void CatchInterrupt() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

Progress::Progress(std::string verb, long total, bool quiet)
    : verb_(std::move(verb)), total_(total), shown_(!quiet && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Update(long done) {
    if (!shown_) return;
    auto now = std::chrono::steady_clock::now();
    // The first frame shows at once, later ones at most ten times a second.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double fps = seconds > 0 ? done / seconds : 0.0;
    char line[160];
    if (total_ > 0) {
        long left = fps > 0 ? long((total_ - done) / fps + 0.5) : 0;
        std::snprintf(line, sizeof line, "\r%s: %ld/%ld frames, %.1f fps, %ld:%02ld left ", verb_.c_str(), done, total_,
                      fps, left / 60, left % 60);
    } else {
        std::snprintf(line, sizeof line, "\r%s: %ld frames, %.1f fps ", verb_.c_str(), done, fps);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace tgaseq
