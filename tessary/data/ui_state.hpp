#pragma once
// Unsaved state of the in-scene menus: it starts at these defaults on every start.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/input_codes.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/input_controller.hpp"

namespace tessary::data {

// A key combination being recorded for a hotkey or an input action. Both editors share one
// recording: an action and a hotkey may be in edit at once, and then show the same keys.
struct KeyBindingEditState {
    // Keys pressed since the last Edit click, each once, in the order of their first press.
    std::vector<ostrel::Key> recorded_keys;
    bool show_hotkey_help = false;
    std::optional<HotKeyEvent> editing_hotkey;
    std::optional<InputAction> editing_action;

    bool is_recording() const { return editing_hotkey.has_value() || editing_action.has_value(); }
    // Save, Cancel and Clear in either editor end both edits.
    void end_edit() {
        editing_hotkey.reset();
        editing_action.reset();
        recorded_keys.clear();
    }
};

struct UiState {
    // The size of a display to add, as typed.
    std::string display_width_text = "1920";
    std::string display_height_text = "1080";
    KeyBindingEditState key_binding_edit;
    // The name a display layout is saved under.
    std::string layout_name;
    // A `DisplaySize` value (the displays section); 8 is Custom.
    std::uint8_t chosen_display_size = 8;
};

}  // namespace tessary::data
