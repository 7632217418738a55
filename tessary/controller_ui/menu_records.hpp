#pragma once
// The settings records the menu edits, as engine resources, and the savers that write the
// ones a drag changes once their values have settled.

#include "pendrel/persistent.hpp"
#include "tessary/controller_ui/settled_save.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/input_controller.hpp"

namespace tessary::controller_ui {

using AppSettingsResource = pendrel::Persistent<data::AppSettings>;
using GlassStateResource = pendrel::Persistent<data::GlassState>;
using GlobalHotKeysResource = pendrel::Persistent<data::GlobalHotKeys>;
using InputControllerResource = pendrel::Persistent<data::InputController>;

// One saver per record that sliders or the window drag change (engine resource). Clicks on
// checkboxes and buttons save at once through the same saver, settling what is pending.
struct MenuSaves {
    SettledSave<data::AppSettings> app_settings;
    SettledSave<data::GlassState> glass_state;
    SettledSave<data::InputController> input_controller;
    SettledSave<data::ImmersiveSceneTransforms> immersive_scene;
};

}  // namespace tessary::controller_ui
