#pragma once
// Checks shared by the fuzz targets: what a parser hands back lies inside what it was given.

#include <cstdint>
#include <cstdlib>
#include <span>

namespace glimwick::fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline void require_inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    if (part.empty()) return;
    require(part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace glimwick::fuzz
