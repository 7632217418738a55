#pragma once
// The texts and choices of the hotkey editor ("Global Hotkey Bindings"); the section itself
// is declared with the other key-binding sections in key_bindings.hpp.

#include <optional>
#include <string>
#include <vector>

#include "tessary/controller_ui/key_bindings.hpp"
#include "tessary/data/hook_button.hpp"
#include "tessary/data/hotkey_event.hpp"

namespace tessary::controller_ui {

DisplayName hotkey_display_name(data::HotKeyEvent event);

// What the closed combo box shows for a stored mouse shortcut ("Not set" for none).
std::string mouse_button_text(const std::optional<data::HookButton>& button);

// The entries of the opened combo box, top to bottom: Left, Right, Middle, "Other (0)" to
// "Other (6)", "Not set".
struct MouseButtonChoice {
    std::string text;
    std::optional<data::HookButton> value;
};
const std::vector<MouseButtonChoice>& mouse_button_choices();

}  // namespace tessary::controller_ui
