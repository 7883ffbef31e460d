// child_process.h: a second process for tests: started from an argument list
// (no shell), in a given folder, with its stdin and stdout on pipes, read line
// by line, signalled, and waited for.
#ifndef TGASEQ_TESTS_SUPPORT_CHILD_PROCESS_H
#define TGASEQ_TESTS_SUPPORT_CHILD_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args, const std::string& cwd = "") {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && status_ < 0) {
            Signal(SIGKILL);
            Wait();
        }
        CloseStdin();
        if (stdout_ >= 0) ::close(stdout_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // The next line of its output without the newline; empty at the end.
    std::string ReadLine() {
        std::string line;
        char ch;
        while (stdout_ >= 0 && ::read(stdout_, &ch, 1) == 1 && ch != '\n') line += ch;
        return line;
    }

    // Everything it writes until it ends.
    std::string ReadAll() {
        std::string all;
        char buf[256];
        ssize_t n;
        while (stdout_ >= 0 && (n = ::read(stdout_, buf, sizeof buf)) > 0) all.append(buf, std::size_t(n));
        return all;
    }

    void CloseStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    void Signal(int sig) const {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    // The wait status once it has ended.
    int Wait() {
        if (pid_ > 0 && status_ < 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    int status_ = -1;
};

}  // namespace testsupport

#endif  // TGASEQ_TESTS_SUPPORT_CHILD_PROCESS_H
