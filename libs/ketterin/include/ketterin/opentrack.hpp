#pragma once
// The OpenTrack UDP pose packet and its two conversions.
//
// A packet is exactly 48 bytes: six little-endian doubles, no header.
//   offset  0  X      centimetres, −100 × position x
//   offset  8  Y      centimetres, −100 × position y
//   offset 16  Z      centimetres,  100 × position z
//   offset 24  yaw    degrees, about the vertical (Y) axis
//   offset 32  pitch  degrees, about X
//   offset 40  roll   degrees, about Z
// The angles are the YXZ Euler angles of the orientation: q = Ry(yaw) ⊗ Rx(pitch) ⊗ Rz(roll).
// Positions on our side are in metres.
//
// Server mode sends one packet per orientation; the remote pose source reads them back. The
// precision steps (which products are single and which double precision) are those of the
// peers, so the packets match theirs bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace ketterin {

inline constexpr std::size_t opentrack_packet_size = 48;
using OpenTrackPacket = std::array<std::uint8_t, opentrack_packet_size>;

struct OpenTrackPose {
    glm::vec3 position{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
};

// No position writes zeros for X, Y and Z.
OpenTrackPacket opentrack_packet(const glm::quat& orientation, const std::optional<glm::vec3>& position);

// Values are taken as they come: a packet carrying NaN or infinities gives a pose that does
// too, and the reader decides what to do with it (see `is_finite`).
OpenTrackPose opentrack_pose(std::span<const std::uint8_t, opentrack_packet_size> packet);

bool is_finite(const OpenTrackPose& pose);

}  // namespace ketterin
