// The WebSocket output of the real program against hostile peers on loopback: many silent
// connections that re-open as soon as they are closed, a slow-loris flood of requests that
// never end, a peer looping connect and close, more clients than the program takes under a
// low limit on open files, and more clients than it seats coming and going while no pose
// comes. A good client still gets in, the log stays short, and the program's own files can
// still be written.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/json.hpp"
#include "fennick/fusion_data.hpp"
#include "tessary/tests/server_process.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server_test::PoseFeeder;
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

// Connections the kernel completed for a client but dropped before the listener could accept
// them (its queue was full): TcpExt ListenDrops of this network namespace. Under load a few of
// a fast connect/close loop end there, and the program never sees them.
std::uint64_t listen_drops() {
    std::ifstream netstat("/proc/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream name_words(names);
        std::istringstream value_words(values);
        std::string name;
        std::string value;
        while (name_words >> name && value_words >> value) {
            if (name == "ListenDrops") return std::stoull(value);
        }
    }
    return 0;
}

// The program in server mode with its WebSocket output on a port the system chose, reading
// poses from `remote`.
struct WebSocketProgram {
    explicit WebSocketProgram(const Sandbox& box, std::uint16_t remote = server_test::free_udp_port(),
                              std::optional<rlim_t> open_file_limit = std::nullopt)
        : program({"--ar-device-type", server_test::remote_kind(remote), "web-socket", "--port", "0"}, box.env(), {},
                  open_file_limit) {
        if (const auto listening = program.line_after("WebSocket server listening on 127.0.0.1:")) {
            port = static_cast<std::uint16_t>(std::stoi(*listening));
        }
    }
    ServerProcess program;
    std::uint16_t port = 0;
};

// A WebSocket client's connection after its handshake: the request sent at once, as a
// browser sends it, and the answer's header read (nothing after it). The connection is closed
// with the object.
struct Handshake {
    Handshake(std::uint16_t port, std::chrono::milliseconds limit) : fd(connect_to(port)) {
        const auto until = Clock::now() + limit;
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (fd < 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return;
        }
        // A byte at a time: the frames that follow the header are the caller's to read.
        while (!answer.ends_with("\r\n\r\n")) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd ready{fd, POLLIN, 0};
            char byte = 0;
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1 || ::recv(fd, &byte, 1, 0) != 1) return;
            answer += byte;
        }
    }
    ~Handshake() {
        if (fd >= 0) ::close(fd);
    }
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;

    // The answer's first line, once all of its header came.
    std::string status() const {
        return answer.ends_with("\r\n\r\n") ? answer.substr(0, answer.find("\r\n")) : "no answer";
    }

    int fd;
    std::string answer;
};

constexpr const char* switching = "HTTP/1.1 101 Switching Protocols";

// Whether a WebSocket handshake with the program completes within `limit`.
bool handshake_within(std::uint16_t port, std::chrono::milliseconds limit) {
    return Handshake(port, limit).status() == switching;
}

// Peers that connect, send `opening` (nothing, or the start of a request they never finish),
// and then wait, each opening a new connection as soon as the program closes its old one, so
// that every place for a handshake stays taken.
class ReopeningPeers {
public:
    ReopeningPeers(std::uint16_t port, int count, std::string opening = "") : opening_(std::move(opening)) {
        thread_ = std::thread([this, port, count] { run(port, count); });
    }
    ~ReopeningPeers() {
        stop_ = true;
        thread_.join();
    }
    int reopened() const { return reopened_; }

private:
    void run(std::uint16_t port, int count) {
        std::vector<pollfd> peers(static_cast<std::size_t>(count), pollfd{-1, 0, 0});
        const short wanted = opening_.empty() ? POLLIN : POLLIN | POLLOUT;
        while (!stop_) {
            for (auto& peer : peers) {
                if (peer.fd >= 0) continue;
                peer.fd = connect_to(port, true);
                peer.events = wanted;
            }
            if (::poll(peers.data(), peers.size(), 10) <= 0) continue;
            for (auto& peer : peers) {
                if (peer.revents == 0) continue;
                // Connected: the opening goes once.
                if ((peer.revents & POLLOUT) != 0 && ::send(peer.fd, opening_.data(), opening_.size(), MSG_NOSIGNAL) ==
                                                         static_cast<ssize_t>(opening_.size())) {
                    peer.events = POLLIN;
                }
                char byte = 0;
                const auto got = ::recv(peer.fd, &byte, 1, MSG_DONTWAIT);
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

    const std::string opening_;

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
    ReopeningPeers peers(run.port, 80);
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
    const std::uint64_t drops_before = listen_drops();
    for (const auto until = Clock::now() + 5s; Clock::now() < until;) {
        const int fd = connect_to(run.port);
        if (fd < 0) continue;
        ::close(fd);
        ++connections;
    }
    ASSERT_GT(connections, 100u);
    const std::size_t dropped = listen_drops() - drops_before;

    // Each is said or counted once the program has caught up: none is lost on the way.
    const std::string failed = "WebSocket handshake failed: end of stream";
    const std::string made_room = "Too many WebSocket handshakes under way";
    std::size_t failed_lines = 0;
    std::size_t room_lines = 0;
    const auto said = [&] {
        const std::string output = run.program.output();
        return occurrences(output, failed, failed_lines) + occurrences(output, made_room, room_lines);
    };
    // Every connection the program accepted is said or counted; those the kernel dropped
    // before accepting them never reached it.
    for (const auto until = Clock::now() + 20s; said() + dropped < connections && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LE(said(), connections) << run.program.output();
    EXPECT_GE(said() + dropped, connections) << "dropped before accept: " << dropped << "\n" << run.program.output();
    // The first line at once, then at most one a second.
    EXPECT_LE(failed_lines + room_lines, 10u) << run.program.output();
    EXPECT_TRUE(handshake_within(run.port, 5s));
}

// Three hundred peers that each send the start of a request and never finish it, re-opening
// as soon as they are closed: every place for a handshake holds one that has sent something.
// A good client, whose whole request may wait unread while its handshake's thread has not run
// yet, is never the one closed to make room.
TEST(WebSocketPeers, AGoodClientIsServedUnderASlowLorisFlood) {
    Sandbox box("slow-loris");
    WebSocketProgram run(box);
    ASSERT_NE(run.port, 0) << run.program.output();
    ReopeningPeers peers(run.port, 300, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(
        run.program.wait_for("Too many WebSocket handshakes under way (64): closed the one that had sent the least"))
        << "the peers fill every place";

    constexpr int tries = 40;
    int served = 0;
    for (int k = 0; k < tries; ++k) {
        if (handshake_within(run.port, 10s)) ++served;
    }
    EXPECT_EQ(served, tries) << run.program.output();
    EXPECT_GT(peers.reopened(), 64) << "room was made by closing peers, which came back";
}

// Reads whatever the program sends on the given connections and counts the bytes of each, so
// that none of them fills up and is dropped as a client that stopped reading.
class FrameReaders {
public:
    explicit FrameReaders(const std::vector<int>& fds) : received_(fds.size()) {
        thread_ = std::thread([this, fds] {
            std::vector<pollfd> ready;
            for (const int fd : fds) ready.push_back({fd, POLLIN, 0});
            std::vector<char> bytes(65536);
            while (!stop_) {
                if (::poll(ready.data(), ready.size(), 10) <= 0) continue;
                for (std::size_t k = 0; k < ready.size(); ++k) {
                    if (ready[k].revents == 0) continue;
                    const auto got = ::recv(ready[k].fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
                    if (got > 0) received_[k] += static_cast<std::size_t>(got);
                    if (got == 0) ready[k].fd = -1;  // closed by the program: the count stops
                }
            }
        });
    }
    ~FrameReaders() {
        stop_ = true;
        thread_.join();
    }

    std::vector<std::size_t> received() const {
        std::vector<std::size_t> counts;
        for (const auto& count : received_) counts.push_back(count);
        return counts;
    }

    // Whether every connection has received more than `before` (one count each) within `limit`.
    bool all_beyond(const std::vector<std::size_t>& before, std::chrono::milliseconds limit) const {
        for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
            const auto now = received();
            bool all = true;
            for (std::size_t k = 0; k < now.size(); ++k) all = all && now[k] > before[k];
            if (all) return true;
        }
        return false;
    }

private:
    std::vector<std::atomic<std::size_t>> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Under a low limit on open files (as `ulimit -n 128` sets it) the program takes only as many
// clients as leave its own files their descriptors: more are answered 503 and said in a
// summarised line, those within keep getting frames, and a calibration started from the
// console saves its file while the clients and a crowd of silent peers hold every place.
TEST(WebSocketPeers, ClientsBeyondTheBoundAreRefusedAndSettingsStillSave) {
    constexpr rlim_t open_file_limit = 128;
    Sandbox box("bound");
    const auto remote = server_test::free_udp_port();
    WebSocketProgram run(box, remote, open_file_limit);
    ASSERT_NE(run.port, 0) << run.program.output();
    const auto stated = run.program.line_after("WebSocket server takes at most ");
    ASSERT_TRUE(stated);
    const std::size_t seats = std::stoul(*stated);
    const std::size_t places = std::stoul(stated->substr(stated->find(" and ") + 5));
    // At least half of the descriptors stay the program's own.
    ASSERT_GE(seats, 1u);
    ASSERT_LE(seats + places, open_file_limit / 2);

    constexpr std::size_t beyond = 6;
    std::vector<std::unique_ptr<Handshake>> clients;
    std::vector<int> seated;
    for (std::size_t k = 0; k < seats + beyond; ++k) {
        clients.push_back(std::make_unique<Handshake>(run.port, 30s));
        const auto status = clients.back()->status();
        EXPECT_EQ(status, k < seats ? switching : "HTTP/1.1 503 Service Unavailable") << k;
        if (status == switching) seated.push_back(clients.back()->fd);
    }
    ASSERT_EQ(seated.size(), seats) << run.program.output();
    // Said at once, then counted in a summary within a second.
    const std::string refused = "clients connected, the most at once";
    std::size_t lines = 0;
    for (const auto until = Clock::now() + 30s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        if (occurrences(run.program.output(), refused, lines) == beyond) break;
    }
    EXPECT_EQ(occurrences(run.program.output(), refused, lines), beyond) << run.program.output();
    EXPECT_LT(lines, beyond);

    FrameReaders frames(seated);
    PoseFeeder feeder(remote, 5ms);
    ASSERT_TRUE(frames.all_beyond(std::vector<std::size_t>(seats, 0), 30s))
        << "every client within the bound gets frames";

    const auto calibration = box.storage() / "calibration_data_remote.json";
    const auto stored = [&] {
        std::ifstream file(calibration);
        return corvell::json::from_json<fennick::CalibrationData>(
            std::string{std::istreambuf_iterator<char>(file), {}});
    };
    ASSERT_TRUE(stored()) << "written with defaults at start";
    EXPECT_EQ(stored()->quat_bias, fennick::CalibrationData{}.quat_bias);
    ReopeningPeers silent(run.port, static_cast<int>(2 * places));
    ASSERT_TRUE(run.program.wait_for("closed the oldest silent one")) << "every place for a handshake is taken";
    const auto before = frames.received();
    run.program.type("c\n");
    ASSERT_TRUE(run.program.wait_for("Calibration complete", 60s)) << run.program.output();
    // The poses' mean orientation is stored once the line is out: the file is written.
    const auto saved = [&] {
        const auto now = stored();
        return now && now->quat_bias != fennick::CalibrationData{}.quat_bias;
    };
    for (const auto until = Clock::now() + 30s; !saved() && Clock::now() < until;) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(saved()) << run.program.output();
    EXPECT_TRUE(frames.all_beyond(before, 30s)) << "the clients kept getting frames";
    const std::string output = run.program.output();
    EXPECT_EQ(output.find("Error updating calibration data"), std::string::npos) << output;
    EXPECT_EQ(output.find("Too many open files"), std::string::npos) << output;
    EXPECT_EQ(output.find("disconnected"), std::string::npos) << output;
}

// Everything the program sends on `fd` until it closes the connection, within `limit`;
// `ended` says whether the end came.
std::vector<std::uint8_t> read_to_end(int fd, std::chrono::milliseconds limit, bool& ended) {
    std::vector<std::uint8_t> got;
    ended = false;
    for (const auto until = Clock::now() + limit;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1) return got;
        std::uint8_t bytes[4096];
        const auto n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) {
            ended = true;
            return got;
        }
        got.insert(got.end(), bytes, bytes + n);
    }
}

// A client's Close with status 1000 (normal closure), masked as every client frame must be.
std::vector<std::uint8_t> client_close_1000() {
    constexpr std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    return {0x88, 0x82, key[0], key[1], key[2], key[3], 0x03 ^ key[0], 0xE8 ^ key[1]};
}

// Clients that leave while no pose comes (the source is silent) free their seats at once:
// more clients than there are seats come and go one after the other, half hanging up and
// half with a Close, which is answered; then a newcomer is seated, and it gets frames once
// poses come. Before, the seats of those who left stayed taken until a frame was sent, so
// every client beyond the seats was answered 503 while the source was silent.
TEST(WebSocketPeers, ClientsLeavingWithoutPosesFreeTheirSeats) {
    Sandbox box("leaving");
    const auto remote = server_test::free_udp_port();
    WebSocketProgram run(box, remote);
    ASSERT_NE(run.port, 0) << run.program.output();
    const auto stated = run.program.line_after("WebSocket server takes at most ");
    ASSERT_TRUE(stated);
    const std::size_t seats = std::stoul(*stated);

    constexpr std::size_t cycles = 300;
    ASSERT_GT(cycles, seats);
    std::size_t seated = 0;
    std::size_t closes_answered = 0;
    auto slowest_answer = Clock::duration::zero();
    std::optional<std::string> unanswered;
    for (std::size_t k = 0; k < cycles; ++k) {
        Handshake client(run.port, 10s);
        if (client.status() != switching) continue;
        ++seated;
        // Hangs up as it goes; so do the others once a Close went unanswered, which would
        // only make a broken program's run longer.
        if (k % 2 == 0 || unanswered) continue;
        const auto close = client_close_1000();
        const auto sent = Clock::now();
        ASSERT_EQ(::send(client.fd, close.data(), close.size(), MSG_NOSIGNAL), static_cast<ssize_t>(close.size()));
        bool ended = false;
        const auto answer = read_to_end(client.fd, 10s, ended);
        slowest_answer = std::max(slowest_answer, Clock::now() - sent);
        // The code echoed, and the connection closed after it.
        if (ended && answer == std::vector<std::uint8_t>{0x88, 0x02, 0x03, 0xE8}) {
            ++closes_answered;
        } else {
            unanswered = std::to_string(k) + ": " + std::to_string(answer.size()) + " bytes" +
                         (ended ? ", ended" : ", still open");
        }
    }
    // More came and went than there are seats: seats were left and taken again while no
    // frame was sent (before, exactly `seats` were seated and the rest refused).
    EXPECT_GT(seated, seats) << run.program.output();
    EXPECT_FALSE(unanswered) << "client " << *unanswered;
    EXPECT_GT(closes_answered, seats / 2);
    std::cout << "seated " << seated << " of " << cycles << " with " << seats << " seats; " << closes_answered
              << " Closes answered, the slowest after "
              << std::chrono::duration_cast<std::chrono::microseconds>(slowest_answer).count() << " us\n";

    // A newcomer is seated (a bound only against a broken program: before, never).
    const auto asked = Clock::now();
    std::unique_ptr<Handshake> newcomer;
    while (Clock::now() - asked < 10s) {
        newcomer = std::make_unique<Handshake>(run.port, 10s);
        if (newcomer->status() == switching) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(newcomer->status(), switching) << run.program.output();
    std::cout << "newcomer seated after "
              << std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count() << " us\n";

    // Each that left is said once, whether it hung up or closed.
    const auto all_said = [&] {
        for (std::size_t id = 0; id < seated; ++id) {
            if (run.program.count("WebSocket client " + std::to_string(id) + " disconnected\n") != 1) return false;
        }
        return true;
    };
    for (const auto until = Clock::now() + 20s; !all_said() && Clock::now() < until;) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(all_said()) << run.program.output();
    EXPECT_EQ(run.program.count(" disconnected"), seated);

    // The seated client gets frames once poses come.
    PoseFeeder feeder(remote, 5ms);
    std::uint8_t header[2] = {};
    pollfd ready{newcomer->fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
    ASSERT_EQ(::recv(newcomer->fd, header, sizeof header, MSG_WAITALL), 2);
    EXPECT_EQ(header[0], 0x82);  // a whole binary message
    EXPECT_EQ(header[1], 32);
}

}  // namespace
