// tool_runner.h: runs the tgaseq tool, ffmpeg and ffprobe as child processes
// and collects their output and exit codes; a child can also get a pseudo
// terminal as its stderr, to see the progress line and to be interrupted.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tooltest {

struct RunResult {
    int code = -1;  // exit code, or 128 + the signal that ended it
    std::string out, err;
};

inline int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

inline std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs args[0] with stdin from /dev/null, stdout and stderr captured.
inline RunResult Run(std::vector<std::string> args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]), ::close(err[0]), ::close(out[1]), ::close(err[1]);
        std::vector<char*> argv = Argv(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[65536];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, std::size_t(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = ExitCode(status);
    return r;
}

inline std::string ToolPath() { return TGASEQ_TOOL_PATH; }

// The command line of the tool with these arguments and the built module.
inline std::vector<std::string> ToolCommand(std::vector<std::string> args) {
    args.insert(args.begin(), {ToolPath(), "--module", TGASEQ_MODULE_PATH});
    return args;
}

// The tool run with these arguments and the built module.
inline RunResult Tool(std::vector<std::string> args) { return Run(ToolCommand(std::move(args))); }

inline bool HaveFfmpeg() { return std::string(TGASEQ_FFMPEG).find('/') != std::string::npos && std::string(TGASEQ_FFPROBE).find('/') != std::string::npos; }

// A child whose stderr is a pseudo terminal; stdout goes to /dev/null.
class TerminalChild {
public:
    explicit TerminalChild(std::vector<std::string> args) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        std::string slave = ::ptsname(master_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            int s = ::open(slave.c_str(), O_RDWR);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(s, 2);
            std::vector<char*> argv = Argv(args);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalChild() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;

    // Reads the terminal until text has appeared or the child has closed it.
    bool ReadUntil(const std::string& text) {
        while (seen_.find(text) == std::string::npos) {
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            seen_.append(buf, std::size_t(n));
        }
        return true;
    }
    void Signal(int sig) const { ::kill(pid_, sig); }
    // Waits for the child, keeping what it wrote to the terminal.
    int Wait() {
        ReadUntil(std::string(1, '\0'));  // to the end of its output
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return ExitCode(status);
    }
    const std::string& Seen() const { return seen_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool waited_ = false;
    std::string seen_;
};

}  // namespace tooltest
