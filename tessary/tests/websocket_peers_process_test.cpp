// The WebSocket output of the real program against hostile peers on loopback: many silent
// connections that re-open as soon as they are closed, and a peer looping connect and
// close. A good client still gets in at once, and the log stays short.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessary/tests/server_process.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server_test::Sandbox;
using server_test::ServerProcess;

// A TCP connection to the program on loopback; blocking unless asked otherwise, -1 on failure.
int connect_to(std::uint16_t port, bool nonblocking = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The program in server mode with its WebSocket output on a port the system chose.
struct WebSocketProgram {
    explicit WebSocketProgram(const Sandbox& box)
        : program({"--ar-device-type", server_test::remote_kind(server_test::free_udp_port()), "web-socket", "--port",
                   "0"},
                  box.env()) {
        if (const auto listening = program.line_after("WebSocket server listening on 127.0.0.1:")) {
            port = static_cast<std::uint16_t>(std::stoi(*listening));
        }
    }
    ServerProcess program;
    std::uint16_t port = 0;
};

// Whether a WebSocket handshake with the program completes within `limit`: the request sent
// at once, as a browser sends it, and the "101 Switching Protocols" answer read.
bool handshake_within(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    const int fd = connect_to(port);
    if (fd < 0) return false;
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    bool answered = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string answer;
    while (answered && answer.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        char bytes[512];
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1) answered = false;
        const auto got = answered ? ::recv(fd, bytes, sizeof bytes, 0) : 0;
        if (got <= 0) answered = false;
        if (got > 0) answer.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answered && answer.starts_with("HTTP/1.1 101 Switching Protocols\r\n");
}

// Peers that connect and never say a word, each opening a new connection as soon as the
// program closes its old one, so that every place for a handshake stays taken.
class SilentPeers {
public:
    SilentPeers(std::uint16_t port, int count) {
        thread_ = std::thread([this, port, count] { run(port, count); });
    }
    ~SilentPeers() {
        stop_ = true;
        thread_.join();
    }
    int reopened() const { return reopened_; }

private:
    void run(std::uint16_t port, int count) {
        std::vector<pollfd> peers(static_cast<std::size_t>(count), pollfd{-1, POLLIN, 0});
        while (!stop_) {
            for (auto& peer : peers) {
                if (peer.fd < 0) peer.fd = connect_to(port, true);
            }
            if (::poll(peers.data(), peers.size(), 10) <= 0) continue;
            for (auto& peer : peers) {
                if (peer.revents == 0) continue;
                char byte = 0;
                const auto got = ::recv(peer.fd, &byte, 1, 0);
                if (got > 0 || (got < 0 && errno == EAGAIN)) continue;
                ::close(peer.fd);  // closed by the program (or refused): open another at once
                peer.fd = -1;
                ++reopened_;
            }
        }
        for (const auto& peer : peers) {
            if (peer.fd >= 0) ::close(peer.fd);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

// How many times the lines containing `text` say it happened: one for a line said at once,
// the count of a summary line ("... (repeated N times in the last 1.0 s)").
std::size_t occurrences(const std::string& output, const std::string& text, std::size_t& lines) {
    static const std::regex repeated(R"(\(repeated (\d+) times in the last [0-9.]+ s\)$)");
    std::size_t total = 0;
    lines = 0;
    std::size_t at = 0;
    for (auto end = output.find('\n'); end != std::string::npos; at = end + 1, end = output.find('\n', at)) {
        const std::string line = output.substr(at, end - at);
        if (line.find(text) == std::string::npos) continue;
        ++lines;
        std::smatch count;
        total += std::regex_search(line, count, repeated) ? std::stoul(count[1].str()) : 1;
    }
    return total;
}

// Eighty silent peers, more than there are places for handshakes, re-opening whatever the
// program closes: a good client still gets in within a second, every time.
TEST(WebSocketPeers, SilentReopeningPeersNeverKeepAGoodClientOut) {
    Sandbox box("silent-peers");
    WebSocketProgram run(box);
    ASSERT_NE(run.port, 0) << run.program.output();
    SilentPeers peers(run.port, 80);
    ASSERT_TRUE(run.program.wait_for("Too many WebSocket handshakes under way (64): closed the oldest silent one"))
        << "the peers fill every place";

    constexpr int tries = 10;
    int served = 0;
    for (int k = 0; k < tries; ++k) {
        if (handshake_within(run.port, 1s)) ++served;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(served, tries) << run.program.output();
    EXPECT_GT(peers.reopened(), 16) << "room was made by closing silent peers, which came back";
    EXPECT_TRUE(run.program.wait_for("WebSocket client " + std::to_string(tries - 1) + " connected from Some("));
}

// A local peer looping connect and close for five seconds: every failed handshake is counted,
// in a handful of lines, and a good client is served afterwards.
TEST(WebSocketPeers, AConnectCloseLoopIsSaidInAFewLines) {
    Sandbox box("connect-close");
    WebSocketProgram run(box);
    ASSERT_NE(run.port, 0) << run.program.output();
    std::size_t connections = 0;
    for (const auto until = Clock::now() + 5s; Clock::now() < until;) {
        const int fd = connect_to(run.port);
        if (fd < 0) continue;
        ::close(fd);
        ++connections;
    }
    ASSERT_GT(connections, 100u);

    // Each is said or counted once the program has caught up: none is lost on the way.
    const std::string failed = "WebSocket handshake failed: end of stream";
    const std::string made_room = "Too many WebSocket handshakes under way";
    std::size_t failed_lines = 0;
    std::size_t room_lines = 0;
    const auto said = [&] {
        const std::string output = run.program.output();
        return occurrences(output, failed, failed_lines) + occurrences(output, made_room, room_lines);
    };
    for (const auto until = Clock::now() + 20s; said() < connections && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(said(), connections) << run.program.output();
    // The first line at once, then at most one a second.
    EXPECT_LE(failed_lines + room_lines, 10u) << run.program.output();
    EXPECT_TRUE(handshake_within(run.port, 5s));
}

}  // namespace
