/*
 * Converts between a pose and the 48-byte packet. Both directions go through a pair of byte
 * helpers and the YXZ angle functions of `common::math`, and each undoes the other's signs and
 * units, so a change to an offset, sign or scale on one side needs its counterpart on the other.
 */
#include "ketterin/opentrack.hpp"

#include <bit>
#include <cmath>

#include "common/math.hpp"

namespace ketterin {

namespace {

// Shifting the integer value makes the layout independent of the host's byte order: 1.0 has the
// bits 0x3FF0000000000000, so byte 6 becomes 0xF0 and byte 7 becomes 0x3F.
void put_f64(OpenTrackPacket& packet, std::size_t offset, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i) {
        packet[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

double get_f64(std::span<const std::uint8_t, opentrack_packet_size> packet, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // The byte is widened before the shift; it would otherwise be promoted to `int`, for which
        // shifts of 32 and more are undefined.
        bits |= static_cast<std::uint64_t>(packet[offset + i]) << (8 * i);
    }
    return std::bit_cast<double>(bits);
}

}  // namespace

OpenTrackPacket opentrack_packet(const glm::quat& orientation, const std::optional<glm::vec3>& position) {
    const auto angles = common::math::yxz_from_quat<float>(orientation);
    glm::vec3 centimetres{0.0f};
    if (position) {
        // For example, (0.01, 0.02, 0.03) metres becomes about (-1, -2, 3) centimetres.
        centimetres = glm::vec3(position->x * -100.0f, position->y * -100.0f, position->z * 100.0f);
    }
    OpenTrackPacket packet{};
    put_f64(packet, 0, static_cast<double>(centimetres.x));
    put_f64(packet, 8, static_cast<double>(centimetres.y));
    put_f64(packet, 16, static_cast<double>(centimetres.z));
    // Degrees in single precision on purpose: the peers compute them this way, so a packet
    // matches theirs bit for bit.
    put_f64(packet, 24, static_cast<double>(angles.yaw * common::math::degrees_per_radian<float>));
    put_f64(packet, 32, static_cast<double>(angles.pitch * common::math::degrees_per_radian<float>));
    put_f64(packet, 40, static_cast<double>(angles.roll * common::math::degrees_per_radian<float>));
    return packet;
}

OpenTrackPose opentrack_pose(std::span<const std::uint8_t, opentrack_packet_size> packet) {
    const double x = get_f64(packet, 0);
    const double y = get_f64(packet, 8);
    const double z = get_f64(packet, 16);
    // The product is taken in double precision and narrowed afterwards, unlike the writer, which
    // multiplies in single precision.
    const auto yaw = static_cast<float>(get_f64(packet, 24) * common::math::radians_per_degree<double>);
    const auto pitch = static_cast<float>(get_f64(packet, 32) * common::math::radians_per_degree<double>);
    const auto roll = static_cast<float>(get_f64(packet, 40) * common::math::radians_per_degree<double>);
    OpenTrackPose pose;
    pose.orientation = common::math::quat_from_yxz<float>(yaw, pitch, roll);
    pose.position = glm::vec3(static_cast<float>(x * -0.01), static_cast<float>(y * -0.01),
                              static_cast<float>(z * 0.01));
    return pose;
}

bool is_finite(const OpenTrackPose& pose) {
    const auto& p = pose.position;
    const auto& q = pose.orientation;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.x) && std::isfinite(q.y) &&
           std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace ketterin
