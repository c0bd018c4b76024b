#pragma once
// The simulated board as a process of its own (bjt-board-sim), so that what a benchmark
// measures of its own process does not include the board's work, and so that a client in
// another language (the pyserial script) talks to the very same board.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace bench {

class BoardProcess {
public:
    // Starts bjt-board-sim --link linkPath with the extra arguments, its output going to
    // logPath (or /dev/null), and returns once the link exists. Throws std::runtime_error when
    // the board cannot start or its link does not appear within 5 s.
    BoardProcess(const std::string& linkPath, std::vector<std::string> extra,
                 const std::string& logPath = "")
        : link_(linkPath) {
        std::vector<std::string> args{BJT_BOARD_SIM, "--link", linkPath};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string out = logPath.empty() ? "/dev/null" : logPath;
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int rc = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
        const double deadline = nowSeconds() + 5;
        struct stat st;
        while (::lstat(linkPath.c_str(), &st) != 0) {
            if (nowSeconds() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) {
                stop();
                throw std::runtime_error("the simulated board did not come up at " + linkPath);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~BoardProcess() { stop(); }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);  // the board removes its link on SIGTERM
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string link_;
    pid_t pid_ = -1;
};

}  // namespace bench
