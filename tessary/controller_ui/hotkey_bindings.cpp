// The body of "Global Hotkey Bindings": per hotkey event its key combination (recorded with
// the shared recorder) and its mouse button (picked from a combo box), each saved at once.

#include <optional>
#include <string>

#include "common/print.hpp"
#include "corvell/json.hpp"
#include "tessary/controller_ui/hotkey_bindings.hpp"
#include "tessary/controller_ui/key_bindings.hpp"

namespace tessary::controller_ui {

namespace {

using data::HookButton;
using data::HotKeyEvent;

// Drawn one label per entry, in this order, while the help is switched on.
constexpr const char* help_lines[] = {
    "Supported modifiers: Ctrl, Alt, Shift, Super",
    "Click on edit to change the hotkey",
    "Press edit-save to save the hotkey",
    "Press clear to remove the hotkey",
};

// Draws the name and stored keys of one event and opens its edit. binding_row returns true only
// from its Edit button, which is not drawn while this event is in edit, so a running recording
// cannot be restarted from its own row.
void hotkey_row(ostrel::Ui& ui, HotKeyEvent event, data::KeyBindingEditState& edit,
                const data::GlobalHotKeys& hotkeys) {
    const auto* stored = hotkeys.hotkey(event);
    if (binding_row(ui, hotkey_display_name(event), edit.editing_hotkey == event, edit.recorded_keys,
                    stored ? format_key_combination(*stored) : "Not set")) {
        edit.editing_hotkey = event;
        // The recording is shared with the input key bindings; without the clear, this edit could
        // begin with keys pressed for another entry.
        edit.recorded_keys.clear();
    }
}

void mouse_shortcut_row(ostrel::Ui& ui, HotKeyEvent event, ostrel::Mut<GlobalHotKeysResource>& global_hotkeys) {
    ui.label("Mouse Button:");
    ui.same_line();
    const auto stored = global_hotkeys.read().get().mouse_shortcut(event);
    // Starts as the stored value, so a closed list or a frame without a click leaves the two equal
    // and nothing is written.
    auto chosen = stored;
    if (ui.begin_combo("mouse_button_" + corvell::json::to_debug(event), mouse_button_text(stored))) {
        for (const auto& choice : mouse_button_choices()) {
            if (ui.selectable(choice.text, choice.value == stored)) chosen = choice.value;
        }
        // Stays inside the branch, since it closes only a combo that begin_combo reported as open.
        ui.end_combo();
    }
    if (chosen == stored) return;
    // Picking "Not set" assigns an empty optional under the event and keeps the map entry, unlike
    // a cleared hotkey, whose entry is erased.
    common::print_line("Mouse shortcut changed to: {}", corvell::json::to_debug(chosen));
    (void)global_hotkeys->update([&](data::GlobalHotKeys& record) { record.mouse_shortcuts[event] = chosen; });
}

void hotkey_edit_buttons(ostrel::Ui& ui, HotKeyEvent event, data::KeyBindingEditState& edit,
                         ostrel::Mut<GlobalHotKeysResource>& global_hotkeys) {
    switch (edit_buttons(ui)) {
        case EditButton::Save:
            // Also an empty recording: the hotkey is then set to nothing and never fires.
            (void)global_hotkeys->update(
                [&](data::GlobalHotKeys& record) { record.hotkeys[event] = edit.recorded_keys; });
            // Comes after the update, because the lambda there reads the recording out of the
            // edit.
            edit.end_edit();
            break;
        case EditButton::Cancel: edit.end_edit(); break;
        // Erasing leaves no entry for the event, while saving an empty recording leaves an entry
        // without keys.
        case EditButton::Clear:
            (void)global_hotkeys->update([&](data::GlobalHotKeys& record) { record.hotkeys.erase(event); });
            edit.end_edit();
            break;
        case EditButton::None: break;
    }
}

}  // namespace

DisplayName hotkey_display_name(HotKeyEvent event) {
    switch (event) {
        case HotKeyEvent::BackToTavrex: return {"Back to Tavrex", "Return focus to Tavrex window"};
        case HotKeyEvent::BringAppToCurrentDisplay:
            return {"Bring App To CurrentDisplay", "Bring the app to your current display"};
        case HotKeyEvent::Recenter: return {"Recenter", "Recenter the cursor"};
    }
    // Reached only by a value outside the listed events. With no default case above, a compiler
    // that checks enum switches can point out an event that was added without a name.
    return {"", ""};
}

std::string mouse_button_text(const std::optional<HookButton>& button) {
    if (!button) return "Not set";
    struct Text {
        std::string operator()(const data::hook_button::Left&) const { return "Left Mouse Button"; }
        std::string operator()(const data::hook_button::Right&) const { return "Right Mouse Button"; }
        std::string operator()(const data::hook_button::Middle&) const { return "Middle Mouse Button"; }
        std::string operator()(const data::hook_button::Unknown& u) const {
            return "Mouse Button: " + std::to_string(u.number);
        }
    };
    // Text needs an overload for each alternative of the variant, or this does not compile. An
    // Unknown with number 4 reads "Mouse Button: 4" here, while the opened list calls that choice
    // "Other (4)".
    return std::visit(Text{}, static_cast<const HookButton::variant&>(*button));
}

const std::vector<MouseButtonChoice>& mouse_button_choices() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid from frame to frame.
    static const std::vector<MouseButtonChoice> choices = [] {
        std::vector<MouseButtonChoice> out = {
            {"Left", HookButton::left()}, {"Right", HookButton::right()}, {"Middle", HookButton::middle()}};
        // Both ends count: 0 to 6 gives seven entries, eleven in all with the three named buttons
        // and "Not set". A stored Unknown with number 9 equals none of them, so no entry is
        // marked, yet the closed box still names it.
        for (std::uint32_t n = 0; n <= 6; ++n)
            out.push_back({"Other (" + std::to_string(n) + ")", HookButton::unknown(n)});
        out.push_back({"Not set", std::nullopt});
        return out;
    }();
    return choices;
}

void global_hotkey_bindings_section(ostrel::Ui& ui, data::KeyBindingEditState& edit,
                                    ostrel::Mut<GlobalHotKeysResource>& global_hotkeys) {
    for (const auto event : data::all_hot_key_events) {
        // Each event repeats the same labels, such as the Edit button; the event's text keeps
        // their widget ids apart.
        ostrel::IdScope scope(ui, corvell::json::to_debug(event));
        ui.begin_group_frame({});
        hotkey_row(ui, event, edit, global_hotkeys.read().get());
        mouse_shortcut_row(ui, event, global_hotkeys);
        // Compared after hotkey_row has run, so a click on Edit there brings up these buttons in
        // the same frame.
        if (edit.editing_hotkey == event) hotkey_edit_buttons(ui, event, edit, global_hotkeys);
        ui.end_group_frame();
    }
    ui.separator();
    if (edit.show_hotkey_help) {
        for (const char* line : help_lines) ui.label(line);
        ui.separator();
    }
    if (ui.button("🔄 Reset to Defaults")) {
        (void)global_hotkeys->revert_to_default();
        (void)global_hotkeys->persist();
    }
    ui.same_line();
    // Toggled after the help was drawn above, so a click shows or hides the lines from the next
    // frame on.
    if (ui.button("ℹ Help")) edit.show_hotkey_help = !edit.show_hotkey_help;
}

}  // namespace tessary::controller_ui
