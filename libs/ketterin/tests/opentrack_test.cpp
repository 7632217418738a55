/*
 * Checks the packet writer and reader separately against known numbers, then together in a round
 * trip, and finally the finiteness check. The helpers `field` and `packet_of` code the byte layout
 * independently of the library, so a layout error shared by its writer and reader would still
 * show.
 */
#include "ketterin/opentrack.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/math.hpp"

namespace {

using namespace ketterin;
using common::math::quat_from_yxz;
using common::math::quat_xyzw;

// Takes a field number, not a byte offset: index 3 reads bytes 24 to 31, the yaw.
double field(const OpenTrackPacket& packet, std::size_t index) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{packet[index * 8 + i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

OpenTrackPacket packet_of(std::array<double, 6> values) {
    OpenTrackPacket packet{};
    for (std::size_t f = 0; f < 6; ++f) {
        const auto bits = std::bit_cast<std::uint64_t>(values[f]);
        for (std::size_t i = 0; i < 8; ++i) packet[f * 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return packet;
}

constexpr float deg = 3.14159265358979f / 180.0f;

// Comparing bytes is stricter than comparing numbers: a negative zero equals zero but would leave
// 0x80 in the last byte of its field.
TEST(OpenTrackPacket, IdentityWithoutPositionIsAllZeroBytes) {
    const auto packet = opentrack_packet(quat_xyzw(0.0f, 0.0f, 0.0f, 1.0f), std::nullopt);
    for (auto byte : packet) EXPECT_EQ(byte, 0);
}

TEST(OpenTrackPacket, WritesCentimetresAndDegreesInOpenTrackAxes) {
    struct Case {
        glm::quat orientation;
        std::optional<glm::vec3> position;
        std::array<double, 6> expected;  // X, Y, Z, yaw, pitch, roll
    };
    const Case cases[] = {
        // metres to centimetres, X and Y flipped
        {quat_xyzw(0.0f, 0.0f, 0.0f, 1.0f), glm::vec3(0.01f, 0.02f, 0.03f), {-1, -2, 3, 0, 0, 0}},
        // a pure turn about the vertical axis is all yaw
        {quat_from_yxz(90.0f * deg, 0.0f, 0.0f), std::nullopt, {0, 0, 0, 90, 0, 0}},
        // pitch and roll land in their own fields
        {quat_from_yxz(0.0f, 20.0f * deg, 0.0f), std::nullopt, {0, 0, 0, 0, 20, 0}},
        {quat_from_yxz(0.0f, 0.0f, -30.0f * deg), std::nullopt, {0, 0, 0, 0, 0, -30}},
    };
    for (const auto& c : cases) {
        const auto packet = opentrack_packet(c.orientation, c.position);
        // The tolerance allows for single-precision rounding in the angles and in the scaling to
        // centimetres.
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(field(packet, i), c.expected[i], 1e-4) << "field " << i;
    }
}

TEST(OpenTrackPose, ReadsMetresAndTheYxzOrientation) {
    const auto pose = opentrack_pose(packet_of({-1, -2, 3, 90, 0, 0}));
    EXPECT_NEAR(pose.position.x, 0.01f, 1e-7f);
    EXPECT_NEAR(pose.position.y, 0.02f, 1e-7f);
    EXPECT_NEAR(pose.position.z, 0.03f, 1e-7f);
    const auto expected = quat_from_yxz(90.0f * deg, 0.0f, 0.0f);
    // A quaternion and its negation describe the same rotation, so the absolute dot product is
    // compared with 1 instead of the components.
    EXPECT_NEAR(std::abs(glm::dot(pose.orientation, expected)), 1.0f, 1e-6f);
}

// All three angles are nonzero here, so a mismatch in rotation order between the two directions
// would show, which the single-axis cases cannot reveal. The pitch of -12 degrees stays far from
// 90, where yaw and roll stop being unique.
TEST(OpenTrackPose, RoundTripsAPacketWrittenByUs) {
    const auto orientation = quat_from_yxz(35.0f * deg, -12.0f * deg, 70.0f * deg);
    const glm::vec3 position(0.25f, -1.5f, 0.75f);
    const auto pose = opentrack_pose(opentrack_packet(orientation, position));
    EXPECT_NEAR(std::abs(glm::dot(pose.orientation, orientation)), 1.0f, 1e-5f);
    EXPECT_NEAR(pose.position.x, position.x, 1e-5f);
    EXPECT_NEAR(pose.position.y, position.y, 1e-5f);
    EXPECT_NEAR(pose.position.z, position.z, 1e-5f);
    EXPECT_TRUE(is_finite(pose));
}

TEST(OpenTrackPose, ShowsNonFiniteInputAsNotFinite) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::array<double, 6> values;
        bool finite;
    };
    // In the last row, 1e300 times -0.01 is still a finite double, about -1e298, but a float ends
    // near 3.4e38. The check therefore has to look at the converted pose and not at the packet's
    // doubles.
    const Case cases[] = {
        {{0, 0, 0, 10, 20, 30}, true},    // ordinary
        {{nan, 0, 0, 0, 0, 0}, false},    // bad position
        {{0, 0, 0, 0, nan, 0}, false},    // bad angle spreads into the quaternion
        {{0, 0, inf, 0, 0, 0}, false},    // infinite position
        {{0, 1e300, 0, 0, 0, 0}, false},  // finite double that overflows single precision
    };
    for (const auto& c : cases) EXPECT_EQ(is_finite(opentrack_pose(packet_of(c.values))), c.finite);
}

}  // namespace
