/*
 * Builds numbers from bytes by shifting, so results do not depend on the host's byte order and the
 * pointers need no alignment. The readers and writers take a bare pointer without a size: the
 * caller must make sure that the full width is there.
 */
#pragma once
// Little helpers shared by the HID families: fixed-width fields out of report bytes, and
// the lines the drivers write on standard error (their plain lines go through
// common::print_line).

#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include <fmt/format.h>

namespace glimwick::wire {

inline std::uint16_t u16_le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to unsigned 32 bits first; as a promoted int, a shift by 24 could reach the
// sign bit.
inline std::uint32_t u32_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t u64_le(const std::uint8_t* p) {
    return std::uint64_t{u32_le(p)} | (std::uint64_t{u32_le(p + 4)} << 32);
}

inline std::int32_t i32_le(const std::uint8_t* p) { return std::bit_cast<std::int32_t>(u32_le(p)); }

// A signed 24-bit two's-complement value.
inline std::int32_t i24_le(const std::uint8_t* p) {
    const std::uint32_t raw = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    // Moves the 24-bit sign into bit 31 and shifts back arithmetically. FF FF FF becomes
    // 0xFFFFFF00, which is -256, and then -1.
    return std::bit_cast<std::int32_t>(raw << 8) >> 8;
}

inline float f32_le(const std::uint8_t* p) { return std::bit_cast<float>(u32_le(p)); }

inline float f32_be(const std::uint8_t* p) {
    return std::bit_cast<float>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                                std::uint32_t{p[3]});
}

inline void put_u16_le(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_u32_le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void put_u64_le(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One line on standard error.
template <class... Args>
void print_error_line(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stderr, format, std::forward<Args>(args)...);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Copies nothing: the view is valid only as long as the bytes are.
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace glimwick::wire
