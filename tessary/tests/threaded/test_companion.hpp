#pragma once
// A stand-in for the companion application on a real Unix socket: it listens where the
// program looks, accepts the program, and trades raw lines with it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace link_test {

class TestCompanion {
public:
    explicit TestCompanion(std::string path) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.data(), path_.size());
        ::unlink(path_.c_str());
        listening_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 4) == 0;
    }
    TestCompanion(const TestCompanion&) = delete;
    TestCompanion& operator=(const TestCompanion&) = delete;
    ~TestCompanion() {
        close_connection();
        if (listener_ >= 0) ::close(listener_);
        ::unlink(path_.c_str());
    }

    bool listening() const { return listening_; }

    // Takes the program's connection; false when none came within the limit.
    bool accept(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next line the program wrote, without its line feed.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (const auto end = received_.find('\n'); end != std::string::npos) {
                std::string line = received_.substr(0, end);
                received_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{connection_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // True once bytes from the program wait unread; the limit only keeps a broken link
    // from hanging the test.
    bool has_data_within(std::chrono::milliseconds limit) {
        pollfd ready{connection_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

    void close_connection() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }

private:
    std::string path_;
    int listener_ = -1;
    int connection_ = -1;
    bool listening_ = false;
    std::string received_;
};

}  // namespace link_test
