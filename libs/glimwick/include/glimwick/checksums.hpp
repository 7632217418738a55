#pragma once
// The two checksums the glasses' own protocols frame their packets with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace glimwick {

// The standard CRC-32 (zlib's): reflected polynomial 0xEDB88320, initial value and final
// inversion 0xFFFFFFFF. XREAL Air and Nreal Light packets carry it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR. VITURE
// packets carry it. Entry i is the register after shifting i·256 through eight steps.
using Crc16Table = std::array<std::uint16_t, 256>;
Crc16Table crc16_xmodem_table();
std::uint16_t crc16_xmodem(const Crc16Table& table, std::span<const std::uint8_t> bytes);

// A strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF), for the
// texts the glasses send: serial numbers and configuration blobs.
bool is_utf8(std::span<const std::uint8_t> bytes);

}  // namespace glimwick
