#pragma once
// The built program (or a helper) started as a process the test talks to while it runs:
// its standard output collected as it comes, polled for lines with deadlines, and its end
// waited for. A process still running when the object goes is killed and reaped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessary_test {

class RunningProgram {
public:
    // Starts `path` with `args`, adding `env` entries ("NAME=value") to the inherited
    // environment. Standard input is a pipe the test may write to; standard error is kept
    // apart from standard output.
    RunningProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
        int out[2], err[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv_text{path};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
        for (const auto& entry : env) {
            const auto name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env_text, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env_text.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        ::close(in[0]);
        stdin_ = in[1];
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            ::close(err[0]);
            return;
        }
        reader_ = std::thread([this, o = out[0], e = err[0]] { drain(o, e); });
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
        if (stdin_ >= 0) ::close(stdin_);
        if (reader_.joinable()) reader_.join();
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Sends `signal` to the process while it runs.
    void signal(int signal) const {
        if (pid_ > 0 && !status_) ::kill(pid_, signal);
    }

    std::string out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }
    // Standard output's lines so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        const auto text = out();
        std::size_t at = 0;
        for (auto end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at)) {
            result.push_back(text.substr(at, end - at));
        }
        return result;
    }
    bool has_line_starting(const std::string& prefix) const {
        for (const auto& l : lines()) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    // Polls `done` until it holds or `limit` passes; false then.
    template <class F>
    static bool within(std::chrono::milliseconds limit, F&& done) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    bool wait_for_line(const std::string& prefix, std::chrono::milliseconds limit) {
        return within(limit, [&] { return has_line_starting(prefix) || exited(); }) && has_line_starting(prefix);
    }

    // The exit status once the process has ended (-1: killed by a signal); none while it runs.
    std::optional<int> status() {
        if (!status_ && pid_ > 0) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                if (WIFSIGNALED(raw)) end_signal_ = WTERMSIG(raw);
            }
        }
        return status_;
    }
    // The signal that ended the process; none while it runs or when it exited.
    std::optional<int> end_signal() {
        (void)status();
        return end_signal_;
    }
    bool exited() { return status().has_value(); }
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        within(limit, [&] { return exited(); });
        return status();
    }

private:
    void drain(int out, int err) {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) break;
            for (auto& f : fds) {
                if (f.fd < 0 || f.revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    (f.fd == out ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(f.fd);
                    f.fd = -1;
                    --open;
                }
            }
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> status_;
    std::optional<int> end_signal_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
};

}  // namespace tessary_test
