#pragma once
// Unsaved state of the in-scene menus.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/input_codes.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/input_controller.hpp"

namespace tessary::data {

struct UiState {
    // Text fields of a display's width and height.
    std::string display_width_text = "1920";
    std::string display_height_text = "1080";
    // Keys collected while a binding is recorded; each held key appears once.
    std::vector<ostrel::KeyCode> recorded_keys;
    bool menu_flag = false;
    // Recording runs while one of these names what is being bound.
    std::optional<HotKeyEvent> recording_hotkey;
    std::optional<InputAction> recording_action;
    std::string menu_text;
    std::uint8_t menu_choice = 8;

    bool is_recording() const { return recording_hotkey.has_value() || recording_action.has_value(); }
};

}  // namespace tessary::data
