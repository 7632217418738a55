#pragma once
// Builds XREAL One sensor frames the way the glasses send them.

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "glimwick/xreal_one.hpp"

namespace xreal_one_test {

using Bytes = std::vector<std::uint8_t>;

struct FrameFields {
    std::array<float, 3> gyro{0.1f, 0.2f, 0.3f};
    std::array<float, 3> accel{1.0f, 2.0f, 9.5f};
    std::uint64_t timestamp_ns = 1'999'999;
    bool marker = true;
};

inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes frame(const FrameFields& fields = {}) {
    namespace x = glimwick::xreal_one;
    Bytes b(x::frame_size, 0);
    std::copy(x::header.begin(), x::header.end(), b.begin());
    for (std::size_t i = 0; i < 8; ++i) b[14 + i] = static_cast<std::uint8_t>(fields.timestamp_ns >> (8 * i));
    for (std::size_t i = 0; i < 3; ++i) put_u32(b, 34 + 4 * i, std::bit_cast<std::uint32_t>(fields.gyro[i]));
    for (std::size_t i = 0; i < 3; ++i) put_u32(b, 46 + 4 * i, std::bit_cast<std::uint32_t>(fields.accel[i]));
    // The marker sits past the sensor values, where the glasses put their device block.
    if (fields.marker) std::copy(x::sensor_marker.begin(), x::sensor_marker.end(), b.begin() + 60);
    return b;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace xreal_one_test
