// The OpenTrack output against a real UDP receiver on this machine.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ketterin/opentrack.hpp"
#include "tessary/ar_server_plugins/server_udp_handler.hpp"
#include "tessary/tests/server_output_support.hpp"

namespace {

using namespace std::chrono_literals;
using output_test::orientation;
using output_test::OutputApp;
using output_test::yawed;
using tessary::ServerUdpHandler;
namespace fe = ketterin::fusion_event;

using Packet = std::vector<std::uint8_t>;

// A UDP socket on the loopback address that collects what the output sends.
class Receiver {
public:
    // The port in the zeroed address stays 0, which asks the system for any free port, so tests
    // running side by side don't collide. A failure throws nothing: it leaves bound_ false and
    // port_ 0, so a test has to check bound() before it uses the port.
    explicit Receiver(bool v6 = false) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Large enough and suitably aligned for either family; the branches below view the same
        // storage as the IPv4 or the IPv6 form.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (v6) {
            auto& a = reinterpret_cast<sockaddr_in6&>(address);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            length = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(address);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof a;
        }
        // The order matters: bind makes the system pick the port, and only then can getsockname
        // write it back over the 0 in address. The && chain skips both calls when no socket was
        // opened.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (bound_) {
            // The system reports the port in network byte order; port_ holds it in host order, as
            // the output's constructor and the log line checks need it.
            port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                             : reinterpret_cast<sockaddr_in&>(address).sin_port);
        }
    }
    // Tests bound_ nowhere: a socket that opened but failed to bind must be closed too.
    ~Receiver() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }

    // The next datagram, or none within `wait`.
    std::optional<Packet> next(std::chrono::milliseconds wait = 5s) {
        // A timeout (0) and a poll error (-1) both come back as none, so a missing packet fails a
        // test after the wait instead of blocking it in recv.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        // Far more room than the 48 bytes expected. recv cuts a datagram down to the buffer, so a
        // 48-byte buffer would make an overlong packet look correct.
        Packet packet(2048);
        const auto n = ::recv(fd_, packet.data(), packet.size(), 0);
        // Only a negative result is a failure; an empty datagram gives 0 and is returned as an
        // empty packet, not as none.
        if (n < 0) return std::nullopt;
        packet.resize(static_cast<std::size_t>(n));
        return packet;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

// Reads the index-th double of a packet as little-endian, whatever the byte order of the host.
// Index 3 covers bytes 24 to 31: the loop starts at byte 31, the most significant, and shifts each
// lower byte in behind it. A packet that is too short makes at() throw.
double field(const Packet& packet, std::size_t index) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | packet.at(index * 8 + static_cast<std::size_t>(i));
    return std::bit_cast<double>(bits);
}

// Copies the codec's result into the type that Receiver::next returns, so the two can be compared
// directly.
Packet codec_packet(const glm::quat& q, const std::optional<glm::vec3>& position) {
    const auto p = ketterin::opentrack_packet(q, position);
    return Packet(p.begin(), p.end());
}

TEST(ServerUdpHandler, EachOrientationBecomesOne48BytePacket) {
    struct Case {
        const char* why;
        glm::quat orientation;
        std::optional<glm::vec3> position;
        std::array<double, 6> expected;  // X, Y, Z, yaw, pitch, roll
    };
    const Case cases[] = {
        {"identity without position is all zeros", glm::quat(1, 0, 0, 0), std::nullopt, {0, 0, 0, 0, 0, 0}},
        {"position in metres goes out in centimetres, X and Y negated",
         glm::quat(1, 0, 0, 0),
         glm::vec3(1.0f, -2.0f, 0.5f),
         {-100, 200, 50, 0, 0, 0}},
        {"a turn about the vertical axis is yaw in degrees", yawed(90.0f), std::nullopt, {0, 0, 0, 90, 0, 0}},
        {"a turn about X is pitch", output_test::turned(-30.0f, {1, 0, 0}), std::nullopt, {0, 0, 0, 0, -30, 0}},
    };
    Receiver receiver;
    ASSERT_TRUE(receiver.bound());
    OutputApp out(ServerUdpHandler{"127.0.0.1", receiver.port()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // One orientation per step, with its packet read before the next step, keeps each packet
        // paired with its own case.
        out.step({orientation(c.orientation, c.position)});
        const auto packet = receiver.next();
        ASSERT_TRUE(packet.has_value());
        // Must stop the test on a mismatch, since field() below reads up to byte 47.
        ASSERT_EQ(packet->size(), 48u);
        // Byte for byte what the shared codec writes, so the remote pose source reads it back.
        EXPECT_EQ(*packet, codec_packet(c.orientation, c.position));
        // The byte comparison alone would pass if the codec itself were wrong, so the values are
        // also checked against numbers written by hand. The tolerance absorbs the rounding of
        // float quaternions turned into degrees.
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(field(*packet, i), c.expected[i], 1e-3) << "field " << i;
    }
}

TEST(ServerUdpHandler, IdentityIsExactlyFortyEightZeroBytes) {
    Receiver receiver;
    ASSERT_TRUE(receiver.bound());
    OutputApp out(ServerUdpHandler{"127.0.0.1", receiver.port()});
    out.step({orientation(glm::quat(1, 0, 0, 0))});
    // Stricter than the near-zero check in the table: a negative zero would pass there, but its
    // sign bit makes one byte nonzero. A timeout gives none, which also compares unequal.
    EXPECT_EQ(receiver.next(), Packet(48, 0));
}

TEST(ServerUdpHandler, OnlyOrientationsAreSentInOrderOnePacketEach) {
    Receiver receiver;
    ASSERT_TRUE(receiver.bound());
    OutputApp out(ServerUdpHandler{"127.0.0.1", receiver.port()});
    // Has to exist before the first step, because the line counted at the end is logged when the
    // first orientation arrives.
    common::log::Capture capture;
    out.step({fe::GlassConnected{"XREAL Air"}, fe::CalibrationProgress{0.5f}, orientation(yawed(10.0f)),
              fe::Error{"Packet timeout"}, orientation(yawed(20.0f)), fe::Calibrated{true}, orientation(yawed(30.0f))});
    for (const float yaw : {10.0f, 20.0f, 30.0f}) {
        const auto packet = receiver.next();
        ASSERT_TRUE(packet.has_value());
        EXPECT_NEAR(field(*packet, 3), yaw, 1e-3);
    }
    out.step({fe::GlassDisconnected{"XREAL Air"}, fe::CalibrationStarted{true}});
    // Also catches a surplus packet from the first step, which would still be queued here after
    // the three reads.
    EXPECT_EQ(receiver.next(200ms), std::nullopt);  // other events never become packets
    // The socket opened with the first orientation and was kept for the others.
    EXPECT_EQ(output_test::count_lines(
                  capture, "OpenTrack UDP initialized, target: 127.0.0.1:" + std::to_string(receiver.port())),
              1u);
}

TEST(ServerUdpHandler, NoSocketUntilTheFirstOrientation) {
    common::log::Capture capture;
    OutputApp out(ServerUdpHandler{});
    out.step({fe::GlassConnected{"XREAL Air"}});
    EXPECT_FALSE(out.resource<tessary::UdpBroadcast>().socket.has_value());
    EXPECT_FALSE(capture.contains("OpenTrack UDP initialized"));
    EXPECT_EQ(out.resource<tessary::UdpBroadcast>().target.port(), 4242);
}

TEST(ServerUdpHandler, SendsWhenNobodyListens) {
    std::uint16_t port = 0;
    {
        // The inner scope closes the socket before the output is built, which leaves the port
        // without a receiver.
        Receiver gone;  // a port that was free a moment ago and has no receiver now
        ASSERT_TRUE(gone.bound());
        port = gone.port();
    }
    common::log::Capture capture;
    OutputApp out(ServerUdpHandler{"127.0.0.1", port});
    // One send would not be enough: the system can report an unreachable port on a later call than
    // the send that caused it.
    for (int i = 0; i < 3; ++i) out.step({orientation(yawed(static_cast<float>(i)))});
    EXPECT_TRUE(out.resource<tessary::UdpBroadcast>().socket.has_value());
    EXPECT_FALSE(capture.contains("Failed to send OpenTrack data"));
}

// The socket follows the target's family: an IPv4 socket would fail every send to an IPv6
// target.
TEST(ServerUdpHandler, AnIpv6TargetGetsItsPackets) {
    Receiver receiver(true);
    // An unbound receiver here means the machine can't run the case, so the test is skipped, not
    // failed.
    if (!receiver.bound()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    common::log::Capture capture;
    OutputApp out(ServerUdpHandler{"::1", receiver.port()});
    out.step({orientation(yawed(45.0f))});
    const auto packet = receiver.next();
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(*packet, codec_packet(yawed(45.0f), std::nullopt));
    EXPECT_TRUE(capture.contains("OpenTrack UDP initialized, target: [::1]:" + std::to_string(receiver.port())));
    EXPECT_FALSE(capture.contains("Failed to send OpenTrack data"));
}

TEST(ParseHostAddress, TakesOnlyNumericAddresses) {
    struct Case {
        const char* host;
        bool accepted;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"0.0.0.0", true},           // every interface, for the WebSocket output
        {"::1", true},               // IPv6 text
        {"::ffff:127.0.0.1", true},  // IPv4-mapped IPv6
        {"localhost", false},        // names are never looked up
        {"", false},
        {"127.0.0.1:4242", false},  // the port has its own option
        {"256.0.0.1", false},       // out of range
        {"127.1", false},           // the short forms some parsers accept
        {"010.0.0.1", false},       // leading zeros read as octal elsewhere
        {" 127.0.0.1", false},      // no trimming
        {"fe80::1%lo", false},      // scope suffixes are refused
        {"[::1]", false},           // brackets belong to the address:port form only
    };
    for (const auto& c : cases) {
        const auto parsed = tessary::parse_host_address(c.host);
        EXPECT_EQ(parsed.ok(), c.accepted) << c.host;
        if (!parsed) {
            EXPECT_EQ(parsed.error(), "invalid IP address syntax");
        }
    }
    // The explicit length of 11 counts nine address characters, the NUL and the x. Without it the
    // view would end at the NUL and hold a valid address.
    EXPECT_FALSE(tessary::parse_host_address(std::string_view("127.0.0.1\0x", 11)).ok()) << "embedded NUL";
}

TEST(ServerUdpHandlerDeathTest, AHostNameStopsTheProgramAtBuild) {
    // This style runs the test binary afresh for the dying child, so threads left by other tests
    // can't disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No update() is called, so the program has to end while the plugin is being added. The text
    // is matched against the child's standard error.
    EXPECT_DEATH(
        {
            ostrel::App app;
            app.add_plugins(ServerUdpHandler{"localhost", 4242});
        },
        "Invalid host address: invalid IP address syntax");
}

}  // namespace
