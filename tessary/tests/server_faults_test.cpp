// Server mode attacked from outside, as an unlucky or hostile environment would: a companion
// that leaves or comes late, stop signals, bursts of commands, silent WebSocket peers, absurd
// filter settings, bad command-line values and a closed standard output. Each test runs the real
// program against real peers on this machine: a companion on the real socket, UDP and
// WebSocket clients on loopback.

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "common/stop_signals.hpp"
#include "corvell/json.hpp"
#include "tessary/data/imu_config.hpp"
#include "tessary/tests/server_process.hpp"
#include "tessary/tests/threaded/test_companion.hpp"

namespace {

using namespace std::chrono_literals;
using link_test::TestCompanion;
using server_test::PoseFeeder;
using server_test::Sandbox;
using server_test::ServerProcess;
using server_test::UdpPort;

constexpr const char* glass_connected = R"({"GlassesFusionEvent":{"GlassConnected":"Remote"}})";
constexpr const char* calibrated = R"({"GlassesFusionEvent":{"Calibrated":false}})";

// Reads the companion's lines until one equals `line`.
bool read_until(TestCompanion& companion, std::string_view line, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const auto got = companion.read_line(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
        if (!got) return false;
        if (*got == line) return true;
    }
    return false;
}

// The command line for poses read from a remote source on `remote` and sent over UDP to `output`,
// after the given options.
std::vector<std::string> udp_command(std::uint16_t remote, std::uint16_t output,
                                     std::vector<std::string> options = {}) {
    options.insert(options.end(),
                   {"--ar-device-type", server_test::remote_kind(remote), "udp", "--port", std::to_string(output)});
    return options;
}

// The program sending poses over UDP, connected to a companion listening on the sandbox's socket
// before the program starts.
struct CompanionRun {
    CompanionRun(const Sandbox& box, std::uint16_t remote_port, std::vector<std::string> options = {})
        : companion(box.socket_path()),
          remote(remote_port),
          program(udp_command(remote_port, output.port, with_companion(std::move(options))), box.env()) {}

    static std::vector<std::string> with_companion(std::vector<std::string> options) {
        options.insert(options.begin(), "--connect-ui");
        return options;
    }

    // Whether the program reached the companion.
    bool connected() { return companion.accept(30s); }

    TestCompanion companion;
    std::uint16_t remote;
    UdpPort output;
    ServerProcess program;
};

// A companion that leaves ends the program the same way whether it read everything first (end
// of stream) or left a line unread (reset): one line, status 0, and its ports are free for the
// instance a restarted companion starts.
TEST(ServerFaults, ACompanionLeavingEndsTheProgramAndFreesItsPorts) {
    struct Case {
        bool leave_unread;
        const char* cause;
    };
    const Case cases[] = {
        {false, "Disconnected from UI socket: the companion closed the connection\n"},
        {true, "Disconnected from UI socket: Connection reset by peer (os error 104)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        Sandbox box(c.leave_unread ? "leave-unread" : "leave");
        TestCompanion companion(box.socket_path());
        ASSERT_TRUE(companion.listening());
        const auto remote = server_test::free_udp_port();
        ServerProcess program(
            {"--connect-ui", "--ar-device-type", server_test::remote_kind(remote), "web-socket", "--port", "0"},
            box.env());
        ASSERT_TRUE(companion.accept(30s));
        const auto listening = program.line_after("WebSocket server listening on 127.0.0.1:");
        ASSERT_TRUE(listening);
        const auto ws_port = static_cast<std::uint16_t>(std::stoi(*listening));
        EXPECT_NE(ws_port, 0) << "the line names the port the system chose";
        ASSERT_TRUE(read_until(companion, glass_connected));
        ASSERT_TRUE(read_until(companion, calibrated));
        if (c.leave_unread) {
            ASSERT_TRUE(companion.send("\"Ping\"\n"));
            ASSERT_TRUE(companion.has_data_within(30s));  // the Pong waits unread
        }
        companion.close_connection();

        EXPECT_EQ(program.wait_exit(30s), 0) << program.output();
        EXPECT_EQ(program.count("Disconnected from UI socket: "), 1u) << program.output();
        EXPECT_EQ(program.count(c.cause), 1u) << program.output();
        EXPECT_TRUE(server_test::can_bind(SOCK_STREAM, ws_port));
        EXPECT_TRUE(server_test::can_bind(SOCK_DGRAM, remote));
    }
}

// Ctrl+C, `kill` and a closed terminal end the program in order: one line, status 0 at once,
// its ports free and its settings whole.
TEST(ServerFaults, StopSignalsEndItInOrder) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const auto name = common::stop_signal_name(signal);
        SCOPED_TRACE(name);
        Sandbox box("signal-" + std::to_string(signal));
        const auto remote = server_test::free_udp_port();
        UdpPort output;
        ServerProcess program(udp_command(remote, output.port), box.env());
        // Poses go through: the program is past its start and running frames.
        bool forwarding = false;
        for (int i = 0; i < 300 && !forwarding; ++i) {
            server_test::send_pose(remote, glm::quat(1, 0, 0, 0));
            forwarding = output.receive(100ms).has_value();
        }
        ASSERT_TRUE(forwarding) << program.output();

        const auto sent = std::chrono::steady_clock::now();
        program.signal(signal);
        EXPECT_EQ(program.wait_exit(30s), 0) << program.output();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 6s);
        EXPECT_EQ(program.count("Ending on " + name + "\n"), 1u) << program.output();
        EXPECT_TRUE(server_test::can_bind(SOCK_DGRAM, remote));
        std::ifstream file(box.storage() / "glasses_imu_config.json");
        const std::string stored{std::istreambuf_iterator<char>(file), {}};
        EXPECT_TRUE(static_cast<bool>(corvell::json::from_json<tessary::data::ImuConfig>(stored))) << stored;
    }
}

// A companion that starts listening after the first attempt is still reached: attempts go on
// every 2 s, quietly, and it gets what was held back meanwhile.
TEST(ServerFaults, ALateCompanionIsReached) {
    Sandbox box("late");
    const auto remote = server_test::free_udp_port();
    UdpPort output;
    ServerProcess program(udp_command(remote, output.port, {"--connect-ui"}), box.env());
    ASSERT_TRUE(program.wait_for("Failed to connect to socket: "));
    std::this_thread::sleep_for(2500ms);  // at least one more attempt, failing the same way

    TestCompanion companion(box.socket_path());
    ASSERT_TRUE(companion.listening());
    ASSERT_TRUE(companion.accept(30s)) << program.output();
    EXPECT_TRUE(read_until(companion, glass_connected));
    EXPECT_TRUE(read_until(companion, calibrated));
    EXPECT_EQ(program.count("Attempting to connect to UI socket..."), 1u) << program.output();
    EXPECT_EQ(program.count("Failed to connect to socket: "), 1u) << program.output();

    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    EXPECT_EQ(program.wait_exit(30s), 0);
}

// With nobody to send to, a calibration reports its progress thousands of times: the messages
// held back meanwhile are announced once, and only the newest thousand are kept.
TEST(ServerFaults, HeldBackMessagesAreAnnouncedOncePerSpell) {
    Sandbox box("held-back");
    const auto remote = server_test::free_udp_port();
    UdpPort output;
    ServerProcess program(udp_command(remote, output.port), box.env());
    ASSERT_TRUE(program.wait_for("Local IP address: ")) << program.output();
    ASSERT_TRUE(program.wait_for("Starting CLI command listener"));
    PoseFeeder feeder(remote, 2ms);
    ASSERT_TRUE(output.receive(30s)) << "tracking runs";
    program.type("c\n");
    ASSERT_TRUE(program.wait_for("Calibration auto-completing after", 60s)) << program.output();
    EXPECT_EQ(program.count("Socket is not connected, adding message to pending messages"), 1u);
    EXPECT_LE(program.count("Pending messages are limited to the newest 1000: older ones are dropped"), 1u);
}

// A burst of commands from the companion never stops tracking: they wait on the engine side
// and reach the bridge as it takes them, and none is dropped.
TEST(ServerFaults, ABurstOfCommandsDoesNotStopTracking) {
    Sandbox box("burst");
    CompanionRun run(box, server_test::free_udp_port());
    auto& [companion, remote, output, program] = run;
    ASSERT_TRUE(run.connected());
    ASSERT_TRUE(read_until(companion, calibrated));
    PoseFeeder feeder(remote, 5ms);
    ASSERT_TRUE(output.receive(30s));

    constexpr int commands = 1000;
    std::string burst;
    for (int k = 0; k < commands; ++k) burst += "{\"GlassesCommand\":\"Recenter\"}\n";
    ASSERT_TRUE(companion.send(burst));

    // Head tracking goes on while the commands are carried out: no long gap between packets.
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{0};
    const auto until = last + 8s;
    while (std::chrono::steady_clock::now() < until) {
        if (!output.receive(3s)) break;
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    }
    EXPECT_LT(longest, 2s) << "tracking stood still for "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_TRUE(program.wait_for("Got message: GlassesCommand(Recenter)"));
    const auto all_sent = std::chrono::steady_clock::now() + 60s;
    while (program.count("Sending fusion command: Recenter") < commands &&
           std::chrono::steady_clock::now() < all_sent) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(program.count("Sending fusion command: Recenter"), static_cast<std::size_t>(commands));
    EXPECT_EQ(program.count("Error sending command"), 0u);
    EXPECT_EQ(program.count("Bridge command queue is full"), 0u);
}

// Filter settings outside their ranges, from the command line or the companion, are refused
// with a line; the filter in use stays.
TEST(ServerFaults, AbsurdFilterSettingsAreRefused) {
    Sandbox box("filter");
    CompanionRun run(
        box, server_test::free_udp_port(),
        {"--imu-filter",
         R"({"FusionAhrs":{"gain":3e38,"gyroscope_range":0,"acceleration_rejection":10,"magnetic_rejection":20}})"});
    auto& [companion, remote, output, program] = run;
    ASSERT_TRUE(run.connected());
    EXPECT_TRUE(
        program.wait_for("Refused orientation filter FusionAhrs { gain: 3e38, gyroscope_range: 0.0, "
                         "acceleration_rejection: 10.0, magnetic_rejection: 20.0 }: gain must be a finite "
                         "number from 0 to 100.0, not 3e38; the filter stays Plain"))
        << program.output();
    ASSERT_TRUE(companion.send(R"({"GlassesCommand":{"SetImuFilter":{"Madgwick":{"beta":-1}}}})"
                               "\n"));
    EXPECT_TRUE(
        program.wait_for("Refused orientation filter Madgwick { beta: -1.0 }: beta must be a finite number "
                         "from 0 to 100.0, not -1.0; the filter stays Plain"))
        << program.output();
    PoseFeeder feeder(remote, 5ms);
    EXPECT_TRUE(output.receive(30s)) << "tracking goes on";
}

// Silent peers on the WebSocket port do not keep a good client waiting: handshakes are read
// side by side, each under its own deadline.
TEST(ServerFaults, SilentWebSocketPeersDoNotHoldUpAClient) {
    namespace net = boost::asio;
    using tcp = net::ip::tcp;
    Sandbox box("websocket");
    const auto remote = server_test::free_udp_port();
    std::uint16_t port = 0;
    {
        net::io_context probe_io;
        tcp::acceptor probe(probe_io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    ServerProcess program(
        {"--ar-device-type", server_test::remote_kind(remote), "web-socket", "--port", std::to_string(port)},
        box.env());
    ASSERT_TRUE(program.wait_for("WebSocket server listening on 127.0.0.1:" + std::to_string(port)));
    const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);

    net::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> silent;
    for (int k = 0; k < 10; ++k) {
        silent.push_back(std::make_unique<tcp::socket>(io));
        silent.back()->connect(server);
    }
    const auto before = std::chrono::steady_clock::now();
    boost::beast::websocket::stream<tcp::socket> client(io);
    client.next_layer().connect(server);
    client.handshake("127.0.0.1:" + std::to_string(port), "/");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s) << "the handshake waited behind the silent peers";
    ASSERT_TRUE(program.wait_for("WebSocket client 0 connected from Some(127.0.0.1:"));

    PoseFeeder feeder(remote, 5ms);
    boost::beast::flat_buffer frame;
    client.read(frame);
    EXPECT_EQ(frame.size(), 32u);
    EXPECT_TRUE(client.got_binary());
}

// Values that cannot work end the program with one line naming the cause and a status that
// says so: a usage error (2) for the command line, 1 for what the machine lacks. Nothing aborts.
TEST(ServerFaults, BadValuesEndWithOneLineAndNoAbort) {
    Sandbox box("values");
    const auto remote = server_test::remote_kind(server_test::free_udp_port());
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> unset;
        int status;
        const char* said;
    };
    const Case cases[] = {
        // Names are not looked up: where poses go is exactly what the command line says.
        {{"--ar-device-type", remote, "udp", "--host", "localhost"},
         {},
         2,
         "error: --host: invalid value 'localhost': expected an IP address"},
        {{"--ar-device-type", remote, "web-socket", "--host", "example.org"},
         {},
         2,
         "error: --host: invalid value 'example.org': expected an IP address"},
        // Port 0 names no port to send to.
        {{"--ar-device-type", remote, "udp", "--port", "0"},
         {},
         2,
         "error: --port: invalid value '0': expected an integer from 1 to 65535"},
        // A remote port the resolver would have cut down to 4464.
        {{"--ar-device-type", R"({"Remote":"127.0.0.1:70000"})", "udp"},
         {},
         2,
         "a remote source's address is host:port with a port from 0 to 65535"},
        // The mouse output without a display to move the cursor on.
        {{"--ar-device-type", remote, "mouse"},
         {"DISPLAY"},
         1,
         "Failed to create input simulator: cannot open the X display\n"},
        // Nowhere to keep the settings.
        {{"--ar-device-type", remote, "udp"},
         {"HOME", "XDG_CONFIG_HOME"},
         1,
         "Cannot find the settings folder: neither XDG_CONFIG_HOME (an absolute path) nor HOME is set\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> env = box.env();
        std::erase_if(env, [&](const std::string& e) {
            for (const auto& name : c.unset) {
                if (e.starts_with(name + "=")) return true;
            }
            return false;
        });
        ServerProcess program(c.args, env, c.unset);
        EXPECT_EQ(program.wait_exit(30s), c.status) << program.output();
        EXPECT_EQ(program.count(c.said), 1u) << program.output();
        EXPECT_EQ(program.count("fatal"), 0u) << program.output();
    }
}

// A remote port that is taken reaches the output and the companion as what it is, not as
// "Glasses not found" from the search that follows.
TEST(ServerFaults, ABusyRemotePortIsNamed) {
    Sandbox box("busy");
    UdpPort taken;
    CompanionRun run(box, taken.port);
    auto& [companion, remote, output, program] = run;
    ASSERT_TRUE(run.connected());
    EXPECT_TRUE(read_until(
        companion,
        R"x({"GlassesFusionEvent":{"Error":"GlassesError: I/O error: Address already in use (os error 98)"}})x"));
    EXPECT_TRUE(program.wait_for("Failed to open the glasses: I/O error: Address already in use (os error 98)\n"));
    EXPECT_EQ(program.count("Glasses not found"), 0u) << program.output();
}

// A calibration file that can be neither read nor replaced ends head tracking with a word to
// the companion.
TEST(ServerFaults, AnUnusableCalibrationFileIsReportedToTheCompanion) {
    Sandbox box("calibration");
    std::filesystem::create_directories(box.storage() / "calibration_data_remote.json" / "in-the-way");
    CompanionRun run(box, server_test::free_udp_port());
    auto& [companion, remote, output, program] = run;
    ASSERT_TRUE(run.connected());
    EXPECT_TRUE(read_until(
        companion,
        R"({"GlassesFusionEvent":{"Error":"CalibrationError: failed to initialize persistent data for Remote"}})"))
        << program.output();
}

// A folder where a settings file should be cannot be set aside: it is said once, and the
// program stops without touching it.
TEST(ServerFaults, AFolderInPlaceOfASettingsFileIsSaidOnce) {
    Sandbox box("folder-in-place");
    std::filesystem::create_directories(box.storage() / "app_settings.json" / "inside");
    ServerProcess program({"--ar-device-type", server_test::remote_kind(server_test::free_udp_port()), "udp"},
                          box.env());
    ASSERT_TRUE(program.wait_exit(30s)) << program.output();
    EXPECT_EQ(program.count("failed to load app_settings from "), 1u) << program.output();
    EXPECT_EQ(program.count("Failed to load persistent data: Is a directory (os error 21)\n"), 1u) << program.output();
    EXPECT_EQ(program.count("fatal: failed to initialize persistent data: "), 1u) << program.output();
    EXPECT_TRUE(std::filesystem::is_directory(box.storage() / "app_settings.json" / "inside"));
}

// A reader of the output that goes away does not end the program: it runs on, and ends
// normally when asked.
TEST(ServerFaults, AClosedOutputDoesNotKillTheProgram) {
    Sandbox box("sigpipe");
    CompanionRun run(box, server_test::free_udp_port());
    auto& [companion, remote, output, program] = run;
    ASSERT_TRUE(run.connected());
    ASSERT_TRUE(read_until(companion, calibrated));
    program.close_output();
    ASSERT_TRUE(companion.send("\"Ping\"\n"));  // printed as "Got message: Ping", into nothing
    EXPECT_TRUE(read_until(companion, "\"Pong\""));
    PoseFeeder feeder(remote, 5ms);
    EXPECT_TRUE(output.receive(30s));
    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    EXPECT_EQ(program.wait_exit(30s), 0);
}

}  // namespace
