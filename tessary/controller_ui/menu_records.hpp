#pragma once
// The savers that write the settings records a drag changes once their values have settled
// (the records themselves are the resources of settings_resources.hpp).

#include "tessary/controller_ui/settled_save.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/input_controller.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary::controller_ui {

// One saver per record that sliders or the window drag change (engine resource). Clicks on
// checkboxes and buttons save at once through the same saver, settling what is pending.
struct MenuSaves {
    SettledSave<data::AppSettings> app_settings;
    SettledSave<data::GlassState> glass_state;
    SettledSave<data::InputController> input_controller;
    SettledSave<data::ImmersiveSceneTransforms> immersive_scene;
};

}  // namespace tessary::controller_ui
