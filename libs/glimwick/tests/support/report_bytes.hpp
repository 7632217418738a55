#pragma once
// Fields written into a report's bytes as the glasses lay them out: little-endian integers of
// any width and 32-bit floats.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glimwick::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_le(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width, 0);
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void put_f32_le(Bytes& bytes, std::size_t offset, float value) {
    std::uint32_t raw = 0;
    std::memcpy(&raw, &value, 4);
    put_le(bytes, offset, raw, 4);
}

}  // namespace glimwick::testing
