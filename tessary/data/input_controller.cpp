/*
 * Gives the bindings a fresh record starts with. Each of the twelve actions gets a key that no
 * other action uses, and the inner braces make it a combination of one, since the map's values are
 * lists.
 */
#include "tessary/data/input_controller.hpp"

namespace tessary::data {

std::map<InputAction, KeyCombination> InputController::default_key_bindings() {
    using ostrel::KeyCode;
    return {
        {InputAction::Forward, {KeyCode::KeyW}},
        {InputAction::Back, {KeyCode::KeyS}},
        {InputAction::Left, {KeyCode::KeyA}},
        {InputAction::Right, {KeyCode::KeyD}},
        {InputAction::Up, {KeyCode::KeyE}},
        {InputAction::Down, {KeyCode::KeyQ}},
        {InputAction::Run, {KeyCode::ShiftLeft}},
        {InputAction::Recenter, {KeyCode::KeyR}},
        {InputAction::StartCalibration, {KeyCode::Space}},
        {InputAction::CurvatureIncrease, {KeyCode::KeyC}},
        {InputAction::CurvatureDecrease, {KeyCode::KeyV}},
        {InputAction::SyncDisplaysPositions, {KeyCode::KeyP}},
    };
}

}  // namespace tessary::data
