#pragma once
// The two key-binding sections of the menu ("Global Hotkey Bindings" and "Input Key
// Bindings"), the key recorder they share, and the texts that show key combinations.
//
// An Edit click starts a recording: `handle_keyboard_input` appends every key pressed from
// then on (each once, in the order of its first press) until Save, Cancel or Clear in
// either section ends the edit.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/gui/ui.hpp"
#include "ostrel/input_codes.hpp"
#include "ostrel/params.hpp"
#include "ostrel/window/input.hpp"
#include "tessary/controller_ui/menu_records.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/input_controller.hpp"
#include "tessary/data/ui_state.hpp"

namespace tessary::controller_ui {

struct DisplayName {
    std::string_view name;
    std::string_view description;
};

// Name and description of each input action, as the editor shows them.
DisplayName input_action_display_name(data::InputAction action);

// "SuperLeft + KeyE"; empty for no keys.
std::string format_key_combination(std::span<const ostrel::Key> keys);
// "Press keys..." until the first key, then as `format_key_combination`.
std::string format_recorded_keys(std::span<const ostrel::Key> keys);
void push_key_if_absent(std::vector<ostrel::Key>& keys, ostrel::Key key);

// Run condition of the recorder: an action or a hotkey is in edit.
bool is_recording_keys(ostrel::Res<data::UiState> ui_state);
// Appends the keys pressed in this frame to the recording.
void handle_keyboard_input(ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard,
                           ostrel::ResMut<data::UiState> ui_state);

// Draws both sections, one below the other with a separator between them.
void key_binding_sections(ostrel::Ui& ui, ostrel::Mut<GlobalHotKeysResource>& global_hotkeys,
                          ostrel::Mut<InputControllerResource>& input_controller, data::KeyBindingEditState& edit,
                          SettledSave<data::InputController>& input_saves);

// The body of "Input Key Bindings": the four sliders, the instructions, one framed group
// per action with its edit cycle, and the reset button.
void input_key_bindings_section(ostrel::Ui& ui, ostrel::Mut<InputControllerResource>& input_controller,
                                data::KeyBindingEditState& edit, SettledSave<data::InputController>& saves);

// The body of "Global Hotkey Bindings" (hotkey_bindings.cpp).
void global_hotkey_bindings_section(ostrel::Ui& ui, data::KeyBindingEditState& edit,
                                    ostrel::Mut<GlobalHotKeysResource>& global_hotkeys);

// What the editors share for one entry's first row: the name in strong text above its
// grey description, 20 points of space, then either the recording (yellow) or the stored
// combination with an "🖊 Edit" button. True when Edit was clicked.
bool binding_row(ostrel::Ui& ui, DisplayName shown, bool editing, std::span<const ostrel::Key> recorded,
                 const std::string& stored);

// The row of "💾 Save", "❌ Cancel" and "🗑 Clear" under an entry in edit.
enum class EditButton { None, Save, Cancel, Clear };
EditButton edit_buttons(ostrel::Ui& ui);

}  // namespace tessary::controller_ui
