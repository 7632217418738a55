/*
 * Draws the input key bindings with their sensitivity sliders, and supplies the row, the buttons
 * and the key recorder that the hotkey editor uses too. The drawing helpers only report clicks;
 * the calling section changes the record. Both editors share one edit state: an Edit click names
 * the entry and empties the recording, the recorder system then adds keys to it, and Save copies
 * it into the record. Slider changes are merely announced to the saver and wait there, while Save
 * and Clear on a binding are written at once.
 */
#include "tessary/controller_ui/key_bindings.hpp"

#include <algorithm>

#include "corvell/json.hpp"

namespace tessary::controller_ui {

namespace {

using data::InputAction;

constexpr glm::u8vec3 grey{160, 160, 160};
constexpr glm::u8vec3 yellow{255, 255, 0};

// One slider as data. The member pointer lets a single loop read and write whichever field of the
// record the row names, so a new slider needs just a new table row.
struct SliderRow {
    const char* label;
    float data::InputController::*field;
    float min;
    float max;
};

// The last two numbers of each row are the slider's ends in the units of the field, for example 1
// to 10 for the walk speed.
constexpr SliderRow sensitivity_sliders[] = {
    {"Sensitivity", &data::InputController::sensitivity, 0.2f, 5.0f},
    {"Rotation Sensitivity", &data::InputController::rotation_sensitivity, 0.02f, 0.1f},
    {"Walk Speed", &data::InputController::walk_speed, 1.0f, 10.0f},
    {"Run Speed", &data::InputController::run_speed, 1.0f, 25.0f},
};

constexpr const char* instructions[] = {
    "These key bindings will only work when you are in Tavrex",
    "Hold a display with Left Mouse and move to move it",
    "Hold a display with Right Mouse and move to rotate it",
    "Hold a display with Left/Right Mouse + KeyBindings to move/rotate it",
};

// Each slider moves its value in place and is saved once the value settles.
void sensitivity_sliders_section(ostrel::Ui& ui, ostrel::Mut<InputControllerResource>& input_controller,
                                 SettledSave<data::InputController>& saves) {
    // The header and its first slider share the text "Sensitivity".
    ostrel::IdScope scope(ui, "Sensitivity");
    for (const auto& row : sensitivity_sliders) {
        // A copy for the slider to work on. The record is opened for writing only when the slider
        // reports a change, so merely drawing the row leaves it untouched.
        float value = input_controller.read().get().*row.field;
        if (ui.slider(row.label, value, row.min, row.max, {.clamp = true})) {
            input_controller->get_mut().*row.field = value;
            saves.changed();
        }
    }
}

void action_group(ostrel::Ui& ui, InputAction action, ostrel::Mut<InputControllerResource>& input_controller,
                  data::KeyBindingEditState& edit, SettledSave<data::InputController>& saves) {
    ostrel::IdScope scope(ui, corvell::json::to_debug(action));
    // Taken once, before the row is drawn, and used for the whole group. After a click on Edit the
    // buttons therefore appear in the next frame, not in this one.
    const bool editing = edit.editing_action == action;
    // Points at the stored binding and is null when there is none. It is used only for the row
    // below, before Save or Clear can change the bindings it came from.
    const auto* stored = input_controller.read().get().binding(action);
    ui.begin_group_frame({});
    if (binding_row(ui, input_action_display_name(action), editing, edit.recorded_keys,
                    stored ? format_key_combination(*stored) : "Not set")) {
        edit.editing_action = action;
        // The hotkey editor records into the same list, so old keys must go before this entry
        // starts its own.
        edit.recorded_keys.clear();
    }
    if (editing) {
        switch (edit_buttons(ui)) {
            case EditButton::Save:
                // An empty recording keeps the old binding.
                if (!edit.recorded_keys.empty()) {
                    // The recording is copied before the edit ends, and save_now follows the
                    // change so that the new binding is what gets written.
                    input_controller->get_mut().key_bindings[action] = edit.recorded_keys;
                    saves.save_now(*input_controller);
                }
                edit.end_edit();
                break;
            // The record was not touched during the recording, so ending the edit is enough to
            // bring the old binding back on screen.
            case EditButton::Cancel: edit.end_edit(); break;
            case EditButton::Clear:
                // Removes the entry instead of storing an empty combination; with no binding
                // found, the row reads "Not set".
                input_controller->get_mut().key_bindings.erase(action);
                saves.save_now(*input_controller);
                edit.end_edit();
                break;
            // No click in this frame: the edit stays open and goes on collecting keys.
            case EditButton::None: break;
        }
    }
    ui.end_group_frame();
}

}  // namespace

DisplayName input_action_display_name(InputAction action) {
    switch (action) {
        case InputAction::Forward: return {"Forward", "Move forward"};
        case InputAction::Back: return {"Back", "Move backward"};
        case InputAction::Left: return {"Left", "Move left"};
        case InputAction::Right: return {"Right", "Move right"};
        case InputAction::Up: return {"Up", "Move up"};
        case InputAction::Down: return {"Down", "Move down"};
        case InputAction::Run: return {"Run", "Hold Run key to move faster"};
        case InputAction::Recenter: return {"Recenter", "Recenter"};
        case InputAction::StartCalibration: return {"Start Calibration", "Start Calibration"};
        case InputAction::CurvatureIncrease:
            return {"Increase Curvature", "Hold a display with mouse to increase curvature"};
        case InputAction::CurvatureDecrease:
            return {"Decrease Curvature", "Hold a display with mouse to decrease curvature"};
        case InputAction::SyncDisplaysPositions:
            return {"Sync Displays Positions", "Sync Displays Positions of Tavrex and System"};
    }
    // Only a value outside the listed actions gets here, and its row then has an empty name and
    // description.
    return {"", ""};
}

std::string format_key_combination(std::span<const ostrel::Key> keys) {
    std::string out;
    for (const auto& key : keys) {
        // The separator goes before each key but the first: with SuperLeft and KeyE, out is empty
        // on the first pass and becomes "SuperLeft", then " + " and "KeyE" follow.
        if (!out.empty()) out += " + ";
        out += ostrel::debug_text(key);
    }
    return out;
}

std::string format_recorded_keys(std::span<const ostrel::Key> keys) {
    return keys.empty() ? std::string("Press keys...") : format_key_combination(keys);
}

// Keeps the order of first presses. With SuperLeft and KeyE recorded, another press of SuperLeft
// changes nothing, while ShiftLeft goes to the end. The linear search suits the handful of keys in
// a combination.
void push_key_if_absent(std::vector<ostrel::Key>& keys, ostrel::Key key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

bool is_recording_keys(ostrel::Res<data::UiState> ui_state) { return ui_state->key_binding_edit.is_recording(); }

void handle_keyboard_input(ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard,
                           ostrel::ResMut<data::UiState> ui_state) {
    const auto& pressed = keyboard->get_just_pressed();
    // Leaves before ui_state is opened for writing, so a frame without a new key press does not
    // touch it.
    if (pressed.empty()) return;
    auto& recorded = ui_state->key_binding_edit.recorded_keys;
    for (const auto code : pressed) push_key_if_absent(recorded, code);
}

bool binding_row(ostrel::Ui& ui, DisplayName shown, bool editing, std::span<const ostrel::Key> recorded,
                 const std::string& stored) {
    // Name and description form one group, so that same_line places what follows beside the pair
    // and not just beside the description.
    ui.begin_group();
    ui.text(shown.name, {.strong = true});
    ui.text(shown.description, {.color = grey, .size = 12.0f});
    ui.end_group();
    ui.same_line();
    ui.space({20.0f, 0.0f});
    ui.same_line();
    if (editing) {
        ui.text(format_recorded_keys(recorded), {.color = yellow});
        // No Edit button is drawn during a recording, so there is no click to report, and the
        // stored text is left out.
        return false;
    }
    ui.label(stored);
    ui.same_line();
    return ui.button("🖊 Edit");
}

// Draws the three buttons on one line and returns the click of this frame. It does not return
// early on a click, so the row keeps all its buttons in that frame too.
EditButton edit_buttons(ostrel::Ui& ui) {
    EditButton clicked = EditButton::None;
    if (ui.button("💾 Save")) clicked = EditButton::Save;
    ui.same_line();
    if (ui.button("❌ Cancel")) clicked = EditButton::Cancel;
    ui.same_line();
    if (ui.button("🗑 Clear")) clicked = EditButton::Clear;
    return clicked;
}

void input_key_bindings_section(ostrel::Ui& ui, ostrel::Mut<InputControllerResource>& input_controller,
                                data::KeyBindingEditState& edit, SettledSave<data::InputController>& saves) {
    if (ui.collapsing_header("Sensitivity")) sensitivity_sliders_section(ui, input_controller, saves);
    ui.separator();
    if (ui.collapsing_header("Instructions")) {
        for (const char* line : instructions) ui.label(line);
    }
    ui.separator();
    // Each group gets the same edit state, and only the one whose action is named in it shows the
    // recording and the buttons.
    for (const auto action : data::all_input_actions) action_group(ui, action, input_controller, edit, saves);
    if (ui.button("🔄 Reset to Defaults")) {
        // The defaults are written whole, so nothing of a drag is left to save.
        saves.drop();
        (void)input_controller->revert_to_default();
    }
}

void key_binding_sections(ostrel::Ui& ui, ostrel::Mut<GlobalHotKeysResource>& global_hotkeys,
                          ostrel::Mut<InputControllerResource>& input_controller, data::KeyBindingEditState& edit,
                          SettledSave<data::InputController>& input_saves) {
    // A collapsed header skips the drawing only. A recording in progress goes on, because the
    // recorder depends on the edit state and not on what is visible.
    if (ui.collapsing_header("Global Hotkey Bindings")) {
        ostrel::IdScope scope(ui, "Global Hotkey Bindings");
        global_hotkey_bindings_section(ui, edit, global_hotkeys);
    }
    ui.separator();
    if (ui.collapsing_header("Input Key Bindings")) {
        // Both sections have a "Reset to Defaults" button and an entry named Recenter; separate
        // scopes keep the widgets of one from being taken for those of the other.
        ostrel::IdScope scope(ui, "Input Key Bindings");
        input_key_bindings_section(ui, input_controller, edit, input_saves);
    }
}

}  // namespace tessary::controller_ui
