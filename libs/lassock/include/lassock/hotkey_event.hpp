#pragma once
// The three global hotkey actions. A value is also the engine message that a fired hotkey,
// or the companion application's hotkey action, carries; it lives here because the
// companion's `HotKeyAction` message carries one across the socket.

#include <array>
#include <cstddef>
#include <cstdint>

#include "corvell/json.hpp"

namespace lassock {

enum class HotKeyEvent : std::uint8_t {
    BackToTavrex,              // put the pointer back into the program's window
    BringAppToCurrentDisplay,  // passed on to the companion application
    Recenter,
};

inline constexpr std::size_t hot_key_event_count = 3;

inline constexpr std::array<HotKeyEvent, hot_key_event_count> all_hot_key_events = {
    HotKeyEvent::BackToTavrex, HotKeyEvent::BringAppToCurrentDisplay, HotKeyEvent::Recenter};

// Written by name, as a value and as a map member name alike; read from the name or from
// {"Name": null}. The debug text is the name.
constexpr auto json_describe(corvell::json::tag<HotKeyEvent>) {
    return corvell::json::unit_enum<HotKeyEvent>("HotKeyEvent", "BackToTavrex", "BringAppToCurrentDisplay", "Recenter");
}

}  // namespace lassock
