// The remote pose source against real OpenTrack datagrams on 127.0.0.1.
#include "glimwick/remote_glasses.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "fake_hid.hpp"
#include "glimwick/hid_manager.hpp"
#include "ketterin/opentrack.hpp"
#include "net_peers.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
namespace ge = glimwick::glasses_error;
using Bytes = std::vector<std::uint8_t>;

// Six doubles laid out little-endian by shifting, so the host's byte order plays no part: 1.0 is
// 0x3FF0000000000000 and ends in the bytes F0 3F. Extra bytes stay 0xEE, so a reader that took
// them for data would get a wrong pose.
Bytes packet(std::array<double, 6> values, std::size_t extra = 0) {
    Bytes out(48 + extra, 0xEE);
    for (std::size_t f = 0; f < 6; ++f) {
        const auto bits = std::bit_cast<std::uint64_t>(values[f]);
        for (std::size_t i = 0; i < 8; ++i) out[f * 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return out;
}

class RemoteGlassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DriverContext context;
        context.hid = hid.accessor();
        context.usb_devices = [] { return std::vector<UsbDeviceInfo>{}; };
        context.clock = steady_clock();
        context.remote.read_slice = std::chrono::milliseconds{20};
        // Has to be in place before the open, which prints the address line.
        common::PrintedLines captured;
        auto opened =
            GlassesDetector(context, GlassesOpeners::builtin()).open_glasses(corvell::ar_device::Remote{"127.0.0.1:0"});
        printed = captured.text();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use driver
        // without a check.
        ASSERT_TRUE(opened) << opened.error();
        driver = std::move(opened).value();
        // The bound port is only known from the printed line: "Local IP address: 127.0.0.1:N".
        const auto colon = printed.rfind(':');
        // The system picked a free port for the 0 in the address, so test runs side by side do not
        // collide.
        port = static_cast<std::uint16_t>(std::stoi(printed.substr(colon + 1)));
    }

    // Reads until something other than an empty read comes back (bounded, never hangs).
    ReadResult next() {
        for (int i = 0; i < 1000; ++i) {
            auto result = driver->read_event();
            if (!result || result->has_value()) return result;
        }
        // Turns a lost datagram into a failed test instead of an endless loop.
        return GlassesError{ge::OtherString{"no reading after 1000 reads"}};
    }

    // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded
    // with EXPECT and a default pose is returned. The tests go on to check the position before
    // they use it.
    glasses_event::Pose next_pose() {
        auto result = next();
        EXPECT_TRUE(result);
        if (!result || !std::holds_alternative<glasses_event::Pose>(**result)) return {};
        return std::get<glasses_event::Pose>(**result);
    }

    // Declared before driver and so destroyed after it, since the driver was opened from a context
    // whose accessor points into this provider.
    FakeHidProvider hid;
    std::unique_ptr<GlassesDriver> driver;
    std::string printed;
    std::uint16_t port = 0;
    net_peers::UdpSender sender;
};

TEST_F(RemoteGlassesTest, OpensWithoutHidAndPrintsItsAddress) {
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the line.
    EXPECT_EQ(printed.rfind("Local IP address: 127.0.0.1:", 0), 0u) << printed;
    EXPECT_NE(port, 0);
    EXPECT_EQ(hid.context_requests(), 0);  // a remote source never starts the HID library
    EXPECT_EQ(driver->name(), "Remote");
    EXPECT_EQ(driver->pitch_adjustment(), std::nullopt);
    EXPECT_EQ(*driver->serial(), "-");
}

TEST_F(RemoteGlassesTest, EachPacketIsAPoseWithAPosition) {
    // The first three values are centimetres, the rest degrees of yaw, pitch and roll. The
    // position becomes metres with x and y negated: -1 gives 0.01, -2 gives 0.02, and 3 stays
    // positive as 0.03.
    sender.send_to(port, packet({-1, -2, 3, 90, 0, 0}));
    const auto pose = next_pose();
    ASSERT_TRUE(pose.position);
    EXPECT_NEAR(pose.position->x, 0.01f, 1e-6f);
    EXPECT_NEAR(pose.position->y, 0.02f, 1e-6f);
    EXPECT_NEAR(pose.position->z, 0.03f, 1e-6f);
    const auto expected = common::math::quat_from_yxz(static_cast<float>(M_PI / 2), 0.0f, 0.0f);
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1 and
    // only its size is compared.
    EXPECT_NEAR(std::abs(glm::dot(pose.orientation, expected)), 1.0f, 1e-6f);
}

TEST_F(RemoteGlassesTest, BytesAfterThe48thAreIgnored) {
    sender.send_to(port, packet({0, 0, 100, 0, 0, 0}, 12));  // a 60-byte datagram
    const auto pose = next_pose();
    ASSERT_TRUE(pose.position);
    EXPECT_NEAR(pose.position->z, 1.0f, 1e-6f);
}

TEST_F(RemoteGlassesTest, AQuietSenderIsNoError) {
    // Each read comes back empty without an error, so a caller can keep polling while the sender
    // is silent.
    for (int i = 0; i < 3; ++i) {
        auto result = driver->read_event();
        ASSERT_TRUE(result) << result.error();
        EXPECT_FALSE(result->has_value());
    }
}

TEST_F(RemoteGlassesTest, PacketsThatAreNoPoseAreLoggedAndTrackingGoesOn) {
    struct Case {
        Bytes datagram;
        const char* logged;
    };
    const Case cases[] = {
        {Bytes{}, "No data received from socket"},                                                // empty datagram
        {Bytes(47, 0), "OpenTrack UDP packet too short: 47 bytes (expected 48)"},                 // one byte short
        {packet({0, 1e300, 0, 0, 0, 0}), "OpenTrack UDP packet with non-finite values dropped"},  // overflows f32
    };
    for (const auto& c : cases) {
        common::log::Capture log;
        sender.send_to(port, c.datagram);
        // The good packet follows in every case: its 50 centimetres arrive as 0.5, which shows
        // that the reading went on after the bad one.
        sender.send_to(port, packet({0, 0, 50, 0, 0, 0}));
        const auto pose = next_pose();  // the bad datagram is passed over, the good one read
        ASSERT_TRUE(pose.position);
        EXPECT_NEAR(pose.position->z, 0.5f, 1e-6f);
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
}

// Any process on the machine can send junk as fast as it likes: the log gets the first and
// then a count at most once a second, and good poses still come through.
TEST_F(RemoteGlassesTest, AFloodOfBadPacketsGivesALineASecond) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    common::log::Capture log;
    // In batches the socket's buffer holds, each read before the next comes.
    for (int batch = 0; batch < 40; ++batch) {
        // One batch is 100 datagrams, 50 short ones of 1 to 40 bytes and 50 full ones whose yaw is
        // no number. Over 40 batches that makes 2000 of each kind.
        for (int k = 0; k < 50; ++k) {
            sender.send_to(port, Bytes(1 + k % 40, 0x42));
            sender.send_to(port, packet({0, 0, 0, nan, 0, 0}));
        }
        // As many reads as datagrams sent. A bad datagram must not come back as an error, or the
        // caller would take the source for broken.
        for (int k = 0; k < 100; ++k) ASSERT_TRUE(driver->read_event());
    }
    sender.send_to(port, packet({0, 0, 50, 0, 0, 0}));
    const auto pose = next_pose();
    ASSERT_TRUE(pose.position);
    EXPECT_NEAR(pose.position->z, 0.5f, 1e-6f);
    const auto lines = log.lines();
    std::size_t short_lines = 0;
    std::size_t non_finite_lines = 0;
    for (const auto& line : lines) {
        if (line.find("too short") != std::string::npos) ++short_lines;
        if (line.find("non-finite") != std::string::npos) ++non_finite_lines;
    }
    // The first bad packet is logged at once, hence at least one line of each kind. The upper
    // bound of 5 against 2000 packets leaves room for a run that takes a few seconds.
    EXPECT_GE(short_lines, 1u);
    EXPECT_LE(short_lines, 5u);
    EXPECT_GE(non_finite_lines, 1u);
    EXPECT_LE(non_finite_lines, 5u);
    // The very first short datagram, with k = 0, has 1 byte, and it is the first that gets its own
    // line.
    EXPECT_TRUE(log.contains("OpenTrack UDP packet too short: 1 bytes (expected 48)"));

    // Once quiet, the count still unsaid is said.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // No bad packet is sent any more, so it is these quiet reads that bring out the count left
    // over from the flood.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(driver->read_event());
    bool counted = false;
    for (const auto& line : log.lines())
        counted = counted || line.find("non-finite values dropped (repeated") != std::string::npos;
    EXPECT_TRUE(counted);
}

TEST(RemoteGlassesOpen, AnAddressThatCannotBeBoundIsAnIoError) {
    // A plain socket takes a port chosen by the system and holds it until after the loop; closed
    // sooner, the first case could bind it.
    const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto address = net_peers::loopback(0);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto port = net_peers::port_of(taken);

    // Left at its defaults, since RemoteGlasses::open is called directly and not through the
    // detector.
    DriverContext context;
    struct Case {
        std::string address;
        std::optional<IoErrorKind> kind;
    };
    // Without a kind, any IoError will do. A port has to be refused before it is cut to 16 bits:
    // 70000 - 65536 = 4464 would be a valid port, but not the one asked for.
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(port), IoErrorKind::AddrInUse},  // port already in use
        {"127.0.0.1", std::nullopt},                                    // no port
        {"no-such-host.invalid:4242", std::nullopt},                    // does not resolve
        {"127.0.0.1:70000", IoErrorKind::InvalidInput},                 // no port: the resolver would bind 4464
        {"127.0.0.1:-1", IoErrorKind::InvalidInput},
        {"127.0.0.1:42x", IoErrorKind::InvalidInput},
    };
    for (const auto& c : cases) {
        common::PrintedLines quiet;
        auto opened = RemoteGlasses::open(c.address, context);
        ASSERT_FALSE(opened) << c.address;
        ASSERT_TRUE(std::holds_alternative<ge::IoError>(opened.error())) << opened.error();
        if (c.kind) {
            EXPECT_EQ(std::get<ge::IoError>(opened.error()).error.kind, *c.kind);
        }
    }
    ::close(taken);
}

}  // namespace
