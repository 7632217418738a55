#pragma once
// The real program in server mode as a process, for the tests that attack it from outside:
// its own settings and runtime folders, its output collected while it runs (so that it never
// stalls on a full pipe), a console to type into, and loopback peers: a UDP pose source, a
// UDP receiver for its OpenTrack output.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "common/math.hpp"
#include "free_port.hpp"
#include "ketterin/opentrack.hpp"

namespace server_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A settings folder and a runtime folder of the test's own.
struct Sandbox {
    fs::path root;
    explicit Sandbox(const std::string& name)
        : root(fs::temp_directory_path() / ("tessary-server-" + std::to_string(::getpid()) + "-" + name)) {
        fs::remove_all(root);
        fs::create_directories(root / "config");
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Sandbox() { fs::remove_all(root); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::vector<std::string> env() const {
        return {"XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()};
    }
    std::string socket_path() const { return (root / "run" / "morvane.sock").string(); }
    fs::path storage() const { return root / "config" / "morvane" / "storage"; }
};

// A UDP socket on loopback with a port of the system's choosing.
struct UdpPort {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    UdpPort() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~UdpPort() { ::close(fd); }
    UdpPort(const UdpPort&) = delete;
    UdpPort& operator=(const UdpPort&) = delete;

    // The next datagram within the limit.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds limit) const {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        std::vector<std::uint8_t> bytes(2048);
        const auto got = ::recv(fd, bytes.data(), bytes.size(), 0);
        if (got < 0) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(got));
        return bytes;
    }
};

// A port that was free a moment ago, for the program's pose source to bind.
using test_ports::free_udp_port;

using test_ports::can_bind;

inline void send_datagram(std::uint16_t port, const void* bytes, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

inline void send_pose(std::uint16_t port, const glm::quat& orientation) {
    const auto packet = ketterin::opentrack_packet(orientation, std::nullopt);
    send_datagram(port, packet.data(), packet.size());
}

inline std::string remote_kind(std::uint16_t port) { return "{\"Remote\":\"127.0.0.1:" + std::to_string(port) + "\"}"; }

// Sends a pose to the program's remote source every `period` until stopped.
class PoseFeeder {
public:
    PoseFeeder(std::uint16_t port, std::chrono::milliseconds period) {
        thread_ = std::thread([this, port, period] {
            for (int k = 0; !stop_; ++k) {
                server_test::send_pose(port,
                                       common::math::quat_from_yxz(0.001f * static_cast<float>(k % 500), 0.1f, 0.0f));
                ++sent_;
                std::this_thread::sleep_for(period);
            }
        });
    }
    ~PoseFeeder() {
        stop_ = true;
        thread_.join();
    }
    int sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// The program, running. Killed when the object goes, if it has not ended by then. With
// `open_file_limit` it runs as under `ulimit -n`.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::vector<std::string>& unset = {}, std::optional<rlim_t> open_file_limit = std::nullopt) {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
        // Everything the child needs is built before the fork: other threads of the test may
        // hold locks that a child would never see released.
        std::vector<std::string> argv_text{TESSARY_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = environment(env, unset);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            if (open_file_limit) {
                const rlimit limit{*open_file_limit, *open_file_limit};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
            }
            ::execve(TESSARY_BINARY, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        console_ = in[1];
        output_fd_ = out[0];
        reader_ = std::thread([this] { read_output(); });
    }
    ~ServerProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        close_console();
        if (reader_.joinable()) reader_.join();
        if (output_fd_ >= 0) ::close(output_fd_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends `signal` to the program while it runs.
    void signal(int signal) const {
        if (pid_ > 0 && !status_) ::kill(pid_, signal);
    }

    // Everything the program wrote so far, standard output and error together.
    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    std::size_t count(std::string_view text) const {
        const std::string all = output();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }
    // True once `text` has been written; the limit only keeps a broken program from hanging
    // the test.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = 30s) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The rest of the line that begins with `prefix`, once written.
    std::optional<std::string> line_after(std::string_view prefix, std::chrono::milliseconds limit = 30s) const {
        if (!wait_for(prefix, limit)) return std::nullopt;
        const std::string all = output();
        const auto at = all.find(prefix) + prefix.size();
        const auto end = all.find('\n', at);
        return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    void type(std::string_view text) const { (void)!::write(console_, text.data(), text.size()); }
    void close_console() {
        if (console_ >= 0) ::close(console_);
        console_ = -1;
    }
    // Stops reading the program's output and closes the pipe: its next write finds no reader.
    void close_output() {
        stop_reading_ = true;
        if (reader_.joinable()) reader_.join();
        ::close(output_fd_);
        output_fd_ = -1;
    }

    // The exit status once the program has ended by itself within the limit; -1 - signal
    // when a signal ended it.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

private:
    // This process's environment without `unset`, with `env` ("NAME=value") put in.
    static std::vector<std::string> environment(const std::vector<std::string>& env,
                                                const std::vector<std::string>& unset) {
        const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
        std::vector<std::string> out;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            bool dropped = false;
            for (const auto& name : unset) dropped = dropped || name_of(entry) == name;
            for (const auto& given : env) dropped = dropped || name_of(entry) == name_of(given);
            if (!dropped) out.emplace_back(entry);
        }
        out.insert(out.end(), env.begin(), env.end());
        return out;
    }

    void read_output() {
        std::array<char, 65536> buffer{};
        while (!stop_reading_) {
            pollfd ready{output_fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) != 1) continue;
            const auto got = ::read(output_fd_, buffer.data(), buffer.size());
            if (got <= 0) return;
            std::lock_guard lock(mutex_);
            output_.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int console_ = -1;
    int output_fd_ = -1;
    std::optional<int> status_;
    std::atomic<bool> stop_reading_{false};
    mutable std::mutex mutex_;
    std::string output_;
    std::thread reader_;
};

}  // namespace server_test
