// Server mode end to end, with the real program: no glasses ends at once; a remote pose
// source run under a companion forwards orientations as OpenTrack packets, answers the
// companion, ends on its exit message, and says what it starts along the way.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/math.hpp"
#include "tessary/tests/child_process.hpp"
#include "tessary/tests/server_process.hpp"
#include "tessary/tests/threaded/test_companion.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ServerMode, WithoutGlassesItSaysSoAndEnds) {
    server_test::Sandbox box("no-glasses");
    const auto result = tessary_test::run_program(TESSARY_BINARY, {"udp"}, box.env());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("No glasses connected\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Running ArServer"), std::string::npos);
}

TEST(ServerMode, RemoteSourceUnderTheCompanionForwardsAndEndsOnExit) {
    server_test::Sandbox box("companion");
    link_test::TestCompanion companion(box.socket_path());
    ASSERT_TRUE(companion.listening());
    server_test::UdpPort output;
    const auto remote_port = server_test::free_udp_port();
    server_test::ServerProcess program({"--connect-ui", "--ar-device-type", server_test::remote_kind(remote_port),
                                        "udp", "--port", std::to_string(output.port)},
                                       box.env());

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
    const auto pose = common::math::quat_from_yxz(0.3f, 0.1f, 0.0f);
    std::optional<std::vector<std::uint8_t>> received;
    for (int attempt = 0; attempt < 100 && !received; ++attempt) {
        server_test::send_pose(remote_port, pose);
        received = output.receive(100ms);
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), 48u);

    ASSERT_TRUE(companion.send("\"Ping\"\n"));
    bool ponged = false;
    for (int i = 0; i < 20 && !ponged; ++i) {
        const auto line = companion.read_line(10s);
        ASSERT_TRUE(line.has_value());
        ponged = *line == "\"Pong\"";
    }
    EXPECT_TRUE(ponged);

    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    EXPECT_EQ(program.wait_exit(30s), 0) << "the program did not end on the companion's exit message";

    // The start-up lines, in the order the program starts its parts.
    const std::string out = program.output();
    const std::string port = std::to_string(output.port);
    const std::vector<std::string> in_order = {
        "INFO [tessary::ar_server] Running ArServer: Remote\n",
        "Starting fennick\n",
        "Local IP address: 127.0.0.1:" + std::to_string(remote_port) + "\n",
        "Attempting to connect to UI socket...\n",
        "Successfully connected to UI socket.\n",
        "Got message: Ping\n",
        "Got message: Exit\n",
    };
    std::size_t at = 0;
    for (const auto& line : in_order) {
        const auto found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in:\n" << out;
        at = found + line.size();
    }
    // The bridge thread and the engine start side by side: this line has no fixed place
    // among the bridge's.
    EXPECT_NE(out.find("INFO [tessary::ar_server] Running ArServer: Udp { network_config: NetworkConfig { host: "
                       "\"127.0.0.1\", port: " +
                       port + " } }\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("INFO [tessary::ar_server_plugins::server_udp_handler] OpenTrack UDP initialized, target: "
                       "127.0.0.1:" +
                       port + "\n"),
              std::string::npos)
        << out;
}

}  // namespace
