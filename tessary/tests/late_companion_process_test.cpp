// A companion that comes late to the real windowed program, under Xvfb with a remote pose
// source: what happened before it listened reaches it in the order that ends in the state
// the program is in. A calibration that was started, completed and started again reads as
// complete, then started, not the other way round.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "free_port.hpp"
#include "ketterin/opentrack.hpp"
#include "running_program.hpp"
#include "threaded/test_companion.hpp"
#include "two_monitors.hpp"

namespace {

using namespace std::chrono_literals;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvl-") {}
};

// Sends the identity pose to the program's remote source every 10 ms until it goes: the
// bridge calibrates on the samples it reads.
class PoseSource {
public:
    explicit PoseSource(std::uint16_t port) {
        thread_ = std::thread([this, port] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const auto packet = ketterin::opentrack_packet(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), std::nullopt);
            while (!stop_) {
                ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_for(10ms);
            }
            ::close(fd);
        });
    }
    ~PoseSource() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::size_t count_lines(const RunningProgram& program, const std::string& prefix) {
    const auto lines = program.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(LateCompanion, LearnsTheCalibrationStateTheProgramEndedIn) {
    tessary_test::TwoMonitors desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    Folder folder;
    const auto port = test_ports::free_udp_port();
    PoseSource poses(port);
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = {monitor_called("RIGHT")};
    RunningProgram program(
        TESSARY_BINARY,
        {"--connect-ui", "--ar-device-type", "{\"Remote\":\"127.0.0.1:" + std::to_string(port) + "\"}", "--json",
         *corvell::json::to_json(cli)},
        tessary_test::program_env(folder, true));
    ASSERT_TRUE(program.wait_for_line("Glasses local state: ", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(program.wait_for_line("Failed to connect to socket: ", kSoon)) << "nobody listens yet";

    // Space starts a calibration; it completes after its window; Space starts another.
    const auto start_calibration = [&](std::size_t starts_before) {
        return tessary_test::press_over_window(desk.x, "space", [&] {
            return RunningProgram::within(2s,
                                          [&] { return count_lines(program, "Starting calibration") > starts_before; });
        });
    };
    ASSERT_TRUE(start_calibration(0)) << program.out();
    ASSERT_TRUE(program.wait_for_line("Calibration auto-completing after", kSoon)) << program.out();
    ASSERT_TRUE(start_calibration(1)) << program.out();

    // The companion comes now, while the second calibration runs: the held-back messages are
    // the first it reads, and the calibration's part of them ends in "started".
    link_test::TestCompanion companion((folder.path / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());
    ASSERT_TRUE(companion.accept(kSoon)) << program.out();
    std::vector<std::string> calibration;
    while (auto line = companion.read_line(kSoon)) {
        if (*line == "\"CalibrationStarted\"" || *line == "\"CalibrationComplete\"") calibration.push_back(*line);
        if (*line == "\"CalibrationStarted\"") break;
    }
    EXPECT_EQ(calibration, (std::vector<std::string>{"\"CalibrationComplete\"", "\"CalibrationStarted\""}))
        << program.out();

    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

}  // namespace
