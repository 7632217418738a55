#pragma once
// Key bindings of the in-scene actions and the mouse/motion settings of the scene
// navigation, persistent name "tavrex_keybindings".

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "corvell/json.hpp"
#include "ostrel/input_codes.hpp"
#include "tessary/data/input_json.hpp"

namespace tessary::data {

// The twelve in-scene actions; the order is the menus' order and each is stored by name.
enum class InputAction : std::uint8_t {
    Forward,
    Back,
    Left,
    Right,
    Up,
    Down,
    Run,
    Recenter,
    StartCalibration,
    CurvatureIncrease,
    CurvatureDecrease,
    SyncDisplaysPositions,
};

inline constexpr std::size_t input_action_count = 12;

constexpr auto json_describe(corvell::json::tag<InputAction>) {
    return corvell::json::unit_enum<InputAction>("InputAction", "Forward", "Back", "Left", "Right", "Up", "Down", "Run",
                                                 "Recenter", "StartCalibration", "CurvatureIncrease",
                                                 "CurvatureDecrease", "SyncDisplaysPositions");
}

// Every action in enum order, for the menus that list them.
inline constexpr std::array<InputAction, input_action_count> all_input_actions = {
    InputAction::Forward,
    InputAction::Back,
    InputAction::Left,
    InputAction::Right,
    InputAction::Up,
    InputAction::Down,
    InputAction::Run,
    InputAction::Recenter,
    InputAction::StartCalibration,
    InputAction::CurvatureIncrease,
    InputAction::CurvatureDecrease,
    InputAction::SyncDisplaysPositions,
};

// A key combination: every key of the list must be held (or pressed) together.
using KeyCombination = std::vector<ostrel::Key>;

struct InputController {
    static constexpr std::string_view persistent_name = "tavrex_keybindings";

    // An action without an entry, or with an empty list, is unbound and never counts.
    // Ordered by action so that the file keeps its member order from one save to the next.
    std::map<InputAction, KeyCombination> key_bindings = default_key_bindings();
    ostrel::MouseButton mouse_key_grab_to_move = ostrel::MouseButtonKind::Left;
    ostrel::MouseButton mouse_key_grab_to_rotate = ostrel::MouseButtonKind::Right;
    float sensitivity = 1.0f;
    float rotation_sensitivity = 0.02f;
    float walk_speed = 5.0f;
    float run_speed = 15.0f;  // while Run is held

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("InputController",
        corvell::json::field("key_bindings", &InputController::key_bindings),
        corvell::json::field("mouse_key_grab_to_move", &InputController::mouse_key_grab_to_move),
        corvell::json::field("mouse_key_grab_to_rotate", &InputController::mouse_key_grab_to_rotate),
        corvell::json::field("sensitivity", &InputController::sensitivity),
        corvell::json::field("rotation_sensitivity", &InputController::rotation_sensitivity),
        corvell::json::field("walk_speed", &InputController::walk_speed),
        corvell::json::field("run_speed", &InputController::run_speed));
    // clang-format on

    // One key per action: WASD to walk, E/Q up and down, left Shift to run.
    static std::map<InputAction, KeyCombination> default_key_bindings();

    // The binding of `action`, or nullptr when it has none.
    const KeyCombination* binding(InputAction action) const {
        const auto found = key_bindings.find(action);
        return found == key_bindings.end() ? nullptr : &found->second;
    }

    // The action's keys, or nothing when it has none.
    std::optional<KeyCombination> key_list(InputAction action) const {
        const KeyCombination* keys = binding(action);
        return keys ? std::optional(*keys) : std::nullopt;
    }

    // True in the frame a binding becomes complete: every key of it is down and at least one
    // went down in this frame. Asking all of them to go down in the same frame would almost
    // never let a combination fire. `Keyboard` is the engine's state of every key
    // (`ButtonInput<Key>`), so an unnamed key matches only the key with its native code.
    template <class Keyboard>
    bool just_pressed(InputAction action, const Keyboard& keyboard) const {
        const KeyCombination* keys = bound_keys(action);
        if (keys == nullptr) return false;
        const auto down = [&](const ostrel::Key& key) { return keyboard.pressed(key) || keyboard.just_pressed(key); };
        const auto went_down = [&](const ostrel::Key& key) { return keyboard.just_pressed(key); };
        return std::all_of(keys->begin(), keys->end(), down) && std::any_of(keys->begin(), keys->end(), went_down);
    }

    // True while every key of the action's binding is held.
    template <class Keyboard>
    bool pressed(InputAction action, const Keyboard& keyboard) const {
        const KeyCombination* keys = bound_keys(action);
        return keys != nullptr &&
               std::all_of(keys->begin(), keys->end(), [&](const ostrel::Key& key) { return keyboard.pressed(key); });
    }

    friend bool operator==(const InputController&, const InputController&) = default;

private:
    // The binding when it has keys. An empty list (a hand-edited file can hold one) is
    // unbound: counting it as held would move the camera and start calibrations every frame.
    const KeyCombination* bound_keys(InputAction action) const {
        const KeyCombination* keys = binding(action);
        return keys != nullptr && !keys->empty() ? keys : nullptr;
    }
};

}  // namespace tessary::data
