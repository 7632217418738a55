#pragma once
// The frame rate asked of a screen's capture.

#include <cstdint>
#include <string_view>

#include "corvell/json.hpp"

namespace corvell {

enum class FPS : std::uint8_t { F30, F60, F75, F90, F120 };

constexpr auto json_describe(corvell::json::tag<FPS>) {
    return corvell::json::unit_enum<FPS>("FPS", "F30", "F60", "F75", "F90", "F120");
}

// The rate in decimal digits: "30", "60", "75", "90", "120".
std::string_view text(FPS fps);

// The rate in frames per second, as the capture takes it.
std::uint32_t value(FPS fps);

}  // namespace corvell
