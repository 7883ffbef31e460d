// progress.cpp: the progress line and the interrupt flag.
#include "progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "module_client.h"
#include "output_file.h"
#include "reasons.h"

namespace tgaseq {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
std::FILE* g_log = nullptr;
std::string g_logPath;  // opened by the first Progress

// The temporary files removed, the process dies of sig as it would have.
void DieOf(int sig) {
    RemoveTempFilesNow();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// The first request to stop is a flag the commands look at; a second one
// (the impatient Ctrl-C) ends the process at once, without half files.
extern "C" void OnInterrupt(int sig) {
    if (g_interrupted == 0) g_interrupted = 1;
    else DieOf(sig);
}

extern "C" void OnQuit(int sig) { DieOf(sig); }
}  // namespace

void CatchInterrupt() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = OnQuit;
    sigaction(SIGQUIT, &sa, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

void LogProgressTo(std::FILE* log) { g_log = log; }

void LogProgressToFile(const std::string& path) { g_logPath = path; }

void CloseProgressLog() {
    if (g_log != nullptr && !g_logPath.empty()) std::fclose(g_log);
    g_log = nullptr;
    g_logPath.clear();
}

namespace {
// Opens the log file for appending; a FIFO nobody reads is an error, not a wait.
void OpenProgressLog() {
    if (g_log != nullptr || g_logPath.empty()) return;
    int fd = ::open(g_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        throw Failure(g_logPath + ": cannot write the progress log: " +
                      (err == ENXIO ? std::string("it is a FIFO that no process reads") : ErrnoReason(err)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    g_log = ::fdopen(fd, "a");
    if (g_log == nullptr) {
        ::close(fd);
        throw Failure(g_logPath + ": cannot write the progress log: " + ErrnoReason(ENOMEM));
    }
}
}  // namespace

Progress::Progress(std::string verb, long total, bool quiet)
    : verb_(std::move(verb)), total_(total), shown_(!quiet && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_(start_), logged_(start_) {
    OpenProgressLog();
}

namespace {
// What the last Progress counted, for the log's last line.
struct Counted {
    std::string verb;
    long total = 0, done = 0, kept = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
std::optional<Counted> g_last;  // none when no Progress ended since the last end line

void LogLine(const Counted& c, long frames, const std::string& state) {
    if (g_log == nullptr) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
    double fps = seconds > 0 ? c.done / seconds : 0.0;
    std::string command;
    for (char ch : c.verb)
        if (ch != ' ') command += ch;
    std::fprintf(g_log, "tgaseq-progress command=%s frame=%ld total=", command.c_str(), frames);
    if (c.total > 0) std::fprintf(g_log, "%ld", c.total);
    else std::fputs("unknown", g_log);
    std::fprintf(g_log, " fps=%.2f elapsed=%.2f left=", fps, seconds);
    if (state != "running") std::fputs("0.00", g_log);
    else if (c.total > 0 && fps > 0) std::fprintf(g_log, "%.2f", std::max(0L, c.total - c.done) / fps);
    else std::fputs(c.total > 0 && c.done >= c.total ? "0.00" : "unknown", g_log);
    std::fprintf(g_log, " state=%s\n", state.c_str());
    std::fflush(g_log);
}
}  // namespace

void LogProgressEnd(const std::string& command, int code) {
    // A run that failed before its work began still says so; a usage error leaves the log alone.
    if (code != 2) {
        try {
            OpenProgressLog();
        } catch (const Failure&) {
        }
    }
    Counted c = g_last.value_or(Counted{command});
    const char* state = code == 0 ? "end" : code == kExitInterrupted ? "interrupted" : "failed";
    LogLine(c, code == 0 ? c.done : c.kept, std::string(state) + " code=" + std::to_string(code));
    g_last.reset();
}

Progress::~Progress() {
    Clear();
    g_last = Counted{verb_, total_, done_, kept_ < 0 ? done_ : kept_, start_};
}

void Progress::Log(long done, const char* state) {
    logged_ = std::chrono::steady_clock::now();
    loggedAny_ = true;
    LogLine(Counted{verb_, total_, done, done, start_}, done, state);
}

void Progress::Update(long done) {
    done_ = done;
    auto now = std::chrono::steady_clock::now();
    // Log lines at most twice a second, and the first one at once.
    if (g_log != nullptr && (!loggedAny_ || now - logged_ >= std::chrono::milliseconds(500))) Log(done, "running");
    if (!shown_) return;
    // The first frame shows at once, later ones at most ten times a second.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double fps = seconds > 0 ? done / seconds : 0.0;
    char line[160];
    if (total_ > 0) {
        long left = fps > 0 ? long(std::max(0L, total_ - done) / fps + 0.5) : 0;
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
