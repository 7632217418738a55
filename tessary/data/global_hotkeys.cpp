/*
 * Supplies the default bindings and the two lookups, which fold a missing entry and an entry
 * mapped to null into one "not set" answer.
 */
#include "tessary/data/global_hotkeys.hpp"

namespace tessary::data {

std::map<HotKeyEvent, std::optional<KeyCombination>> GlobalHotKeys::default_hotkeys() {
    using ostrel::KeyCode;
    return {
        {HotKeyEvent::BackToTavrex, KeyCombination{KeyCode::SuperLeft, KeyCode::KeyE}},
        {HotKeyEvent::BringAppToCurrentDisplay, std::nullopt},
        {HotKeyEvent::Recenter, std::nullopt},
    };
}

std::map<HotKeyEvent, std::optional<HookButton>> GlobalHotKeys::default_mouse_shortcuts() {
    return {
        {HotKeyEvent::BackToTavrex, HookButton::middle()},
        {HotKeyEvent::BringAppToCurrentDisplay, std::nullopt},
        {HotKeyEvent::Recenter, std::nullopt},
    };
}

const KeyCombination* GlobalHotKeys::hotkey(HotKeyEvent event) const {
    const auto found = hotkeys.find(event);
    if (found == hotkeys.end() || !found->second) return nullptr;
    // Points into the map, so it is valid only until the entry is cleared or erased or the record
    // goes away; `mouse_shortcut` hands out a copy instead.
    return &*found->second;
}

std::optional<HookButton> GlobalHotKeys::mouse_shortcut(HotKeyEvent event) const {
    const auto found = mouse_shortcuts.find(event);
    return found == mouse_shortcuts.end() ? std::nullopt : found->second;
}

}  // namespace tessary::data
