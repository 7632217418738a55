#pragma once
// Global hotkey and mouse-shortcut bindings, persistent name "global_keybindings". The
// hotkey plugin matches the global input hook's keys and buttons against them in every
// frame; the input-hook thread itself never reads this record.

#include <map>
#include <optional>
#include <string_view>

#include "corvell/json.hpp"
#include "tessary/data/hook_button.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/input_controller.hpp"
#include "tessary/data/input_json.hpp"

namespace tessary::data {

struct GlobalHotKeys {
    static constexpr std::string_view persistent_name = "global_keybindings";

    // An event missing from a map and an event mapped to null (nullopt) are both "not set".
    // The defaults hold every event, so a fresh file names all three in each map.
    // Ordered by event so that the file keeps its member order from one save to the next.
    std::map<HotKeyEvent, std::optional<KeyCombination>> hotkeys = default_hotkeys();
    std::map<HotKeyEvent, std::optional<HookButton>> mouse_shortcuts = default_mouse_shortcuts();

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("GlobalHotKeys",
        corvell::json::field("hotkeys", &GlobalHotKeys::hotkeys),
        corvell::json::field("mouse_shortcuts", &GlobalHotKeys::mouse_shortcuts));
    // clang-format on

    // BackToTavrex on Super+E and the middle button; the other events not set.
    static std::map<HotKeyEvent, std::optional<KeyCombination>> default_hotkeys();
    static std::map<HotKeyEvent, std::optional<HookButton>> default_mouse_shortcuts();

    // The event's key combination, or nullptr when it is not set. An empty combination is
    // set, but can never be matched.
    const KeyCombination* hotkey(HotKeyEvent event) const;
    // The event's mouse button, or nothing when it is not set.
    std::optional<HookButton> mouse_shortcut(HotKeyEvent event) const;

    friend bool operator==(const GlobalHotKeys&, const GlobalHotKeys&) = default;
};

}  // namespace tessary::data
