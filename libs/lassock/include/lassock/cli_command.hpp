#pragma once
// A command typed on the server-mode console, handed to the engine as a message: the same
// requests the companion application sends over the socket when it runs the program.

#include <cstdint>

#include "corvell/json.hpp"

namespace lassock {

enum class CliCommand : std::uint8_t {
    Recenter,
    Calibrate,
    ReloadImuConfig,
};

// Only the debug text ("Recenter", ...) is used: the commands never leave the process.
constexpr auto json_describe(corvell::json::tag<CliCommand>) {
    return corvell::json::unit_enum<CliCommand>("CliCommand", "Recenter", "Calibrate", "ReloadImuConfig");
}

}  // namespace lassock
