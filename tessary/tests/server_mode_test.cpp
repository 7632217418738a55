// Server mode end to end, with the real program: no glasses ends at once; a remote pose
// source run under a companion forwards orientations as OpenTrack packets, answers the
// companion and ends on its exit message.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/math.hpp"
#include "ketterin/opentrack.hpp"
#include "tessary/tests/child_process.hpp"
#include "tessary/tests/threaded/test_companion.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Sandbox {
    fs::path root = fs::temp_directory_path() / ("server-mode-" + std::to_string(::getpid()));
    Sandbox() {
        fs::remove_all(root);
        fs::create_directories(root / "config");
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Sandbox() { fs::remove_all(root); }
    std::vector<std::string> env() const {
        return {"XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()};
    }
};

// A UDP socket on loopback with a port of the system's choosing.
struct UdpPort {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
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
};

TEST(ServerMode, WithoutGlassesItSaysSoAndEnds) {
    Sandbox box;
    const auto result = tessary_test::run_program(TESSARY_BINARY, {"udp"}, box.env());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("No glasses connected\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Running ArServer"), std::string::npos);
}

TEST(ServerMode, RemoteSourceUnderTheCompanionForwardsAndEndsOnExit) {
    Sandbox box;
    link_test::TestCompanion companion((box.root / "run" / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());
    UdpPort output;
    int remote_port = 0;
    {
        UdpPort probe;  // a free port for the pose source, released for the program to take
        remote_port = probe.port;
    }

    const auto env = box.env();
    const std::vector<std::string> args = {
        "--connect-ui", "--ar-device-type", "{\"Remote\":\"127.0.0.1:" + std::to_string(remote_port) + "\"}",
        "udp",          "--port",           std::to_string(output.port)};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(TESSARY_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TESSARY_BINARY, argv.data());
        ::_exit(127);
    }
    struct Reap {
        pid_t pid;
        bool done = false;
        ~Reap() {
            if (!done) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};

    ASSERT_TRUE(companion.accept(20s));
    // The bridge's own reports reach the companion as glasses events.
    bool connected = false;
    for (int i = 0; i < 10 && !connected; ++i) {
        const auto line = companion.read_line(10s);
        ASSERT_TRUE(line.has_value());
        connected = *line == R"({"GlassesFusionEvent":{"GlassConnected":"Remote"}})";
    }
    EXPECT_TRUE(connected);

    // Poses in, OpenTrack packets out, until the first one arrives.
    const auto pose = ketterin::opentrack_packet(common::math::quat_from_yxz(0.3f, 0.1f, 0.0f), std::nullopt);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(remote_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::array<std::uint8_t, 64> received{};
    ssize_t got = -1;
    for (int attempt = 0; attempt < 100 && got < 0; ++attempt) {
        const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::sendto(sender, pose.data(), pose.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(sender);
        pollfd ready{output.fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 1) got = ::recv(output.fd, received.data(), received.size(), 0);
    }
    EXPECT_EQ(got, 48);

    ASSERT_TRUE(companion.send("\"Ping\"\n"));
    bool ponged = false;
    for (int i = 0; i < 20 && !ponged; ++i) {
        const auto line = companion.read_line(10s);
        ASSERT_TRUE(line.has_value());
        ponged = *line == "\"Pong\"";
    }
    EXPECT_TRUE(ponged);

    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    int status = -1;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            reap.done = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(reap.done) << "the program did not end on the companion's exit message";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
