/*
 * Computes CRC-32, CRC-16/XMODEM and UTF-8 validity over byte spans, keeping no state between
 * calls. The CRC-32 table is built at compile time and stays private here, while the CRC-16 table
 * is made by one function and passed by the caller into the other.
 */
#include "glimwick/checksums.hpp"

namespace glimwick {

namespace {

// Works on reflected bits, lowest bit first: 0x80 shifts down to 1 in seven steps, and the eighth
// gives entry 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto crc32_table = make_crc32_table();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) c = crc32_table[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Works highest bit first: entry 1 starts as 0x0100, reaches 0x8000 after seven shifts and ends as
// 0x1021, once the cast cuts the bits above 16.
Crc16Table crc16_xmodem_table() {
    Crc16Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 8;
        for (int k = 0; k < 8; ++k) c = (c & 0x8000u) ? (c << 1) ^ 0x1021u : c << 1;
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}

std::uint16_t crc16_xmodem(const Crc16Table& table, std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = 0;
    for (const std::uint8_t b : bytes) {
        const auto index = static_cast<std::uint8_t>((reg >> 8) ^ b);
        reg = static_cast<std::uint16_t>((reg << 8) ^ table[index]);
    }
    return reg;
}

bool is_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1Fu, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0Fu, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        // Keeps the loop below inside the span when a sequence is cut short at the end.
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Refuses overlong forms, surrogates and values beyond Unicode: C0 80 decodes to 0, below
        // the minimum 0x80 for two bytes.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace glimwick
