#pragma once
// Runs code or the built program in a child process and collects what it printed and how it
// ended, for the behaviour that only shows at process level (exit statuses, the streams a
// text goes to, code that ends the process itself).

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessary_test {

struct ChildResult {
    int status = -1;  // the exit status; -1 when the child was killed by a signal
    std::string out;
    std::string err;
};

namespace detail {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        read_end = fds[0];
        write_end = fds[1];
    }
};

// Reads both streams until the child closes them, so neither can fill up and stall it.
inline void drain(Pipe& out_pipe, Pipe& err_pipe, ChildResult& result) {
    std::array<pollfd, 2> fds{{{out_pipe.read_end, POLLIN, 0}, {err_pipe.read_end, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
}

inline ChildResult run_child(const std::function<void()>& in_child) {
    std::fflush(stdout);
    std::fflush(stderr);
    Pipe out_pipe;
    Pipe err_pipe;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe.write_end, STDOUT_FILENO);
        dup2(err_pipe.write_end, STDERR_FILENO);
        close(out_pipe.read_end);
        close(err_pipe.read_end);
        close(out_pipe.write_end);
        close(err_pipe.write_end);
        in_child();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(out_pipe.write_end);
    close(err_pipe.write_end);
    ChildResult result;
    drain(out_pipe, err_pipe, result);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

}  // namespace detail

// Runs `body` in a forked child; a body that returns ends the child with status 0.
inline ChildResult run_forked(const std::function<void()>& body) { return detail::run_child(body); }

// Runs the program at `path` with `args` (without the program name), adding `env` entries
// ("NAME=value") to the inherited environment.
inline ChildResult run_program(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {}) {
    return detail::run_child([&] {
        for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        std::perror("execv");
        _exit(127);
    });
}

}  // namespace tessary_test
