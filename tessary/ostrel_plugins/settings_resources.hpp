#pragma once
// The settings records the program keeps as engine resources, each written to its file in
// the settings folder when it changes: one name per record for every plugin and menu that
// reads or writes it. `OstrelResourceRegisterPlugin` loads them at start, except the glasses'
// record, which `GlassesManagerPlugin` loads for the glasses connected
// (`glass_state_loader`); the immersive scene's placements have their own resource
// (`data::ImmersiveScenePersistent`).

#include "corvell/records/display_setup.hpp"
#include "pendrel/persistent.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/imu_config.hpp"
#include "tessary/data/input_controller.hpp"

namespace tessary {

using AppSettingsResource = pendrel::Persistent<data::AppSettings>;
using GlassStateResource = pendrel::Persistent<data::GlassState>;
using GlobalHotKeysResource = pendrel::Persistent<data::GlobalHotKeys>;
using ImuConfigResource = pendrel::Persistent<data::ImuConfig>;
using InputControllerResource = pendrel::Persistent<data::InputController>;
using TavrexDisplaySetupResource = pendrel::Persistent<corvell::TavrexDisplaySetup>;

}  // namespace tessary
