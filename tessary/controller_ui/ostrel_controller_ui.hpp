#pragma once
// The controller menu: the "⚙" window drawn over the scene in the glasses, in which the
// user changes everything while wearing them. `app_menu` draws the window and its
// sections every frame in the GUI pass, top to bottom:
//
//   💻 Display                       (displays_section)
//   👓 Glasses, 🔄 Calibration       (settings_sections), or "No glasses connected"
//   💻 Immersive Environment         while immersive assets exist
//   Global Hotkey Bindings, Input Key Bindings   (key_bindings)
//   Advanced                         (settings_sections)
//   🚪 Exit   Version: 0.0.1
//
// The window starts collapsed at the saved `menu_position`; where the user drags it is
// saved once it has stood still for a moment (`settle_menu_saves`, in Last).

#include <string>

#include "ketterin/events.hpp"
#include "lassock/messages.hpp"
#include "ostrel/app.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/param_bundle.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/time.hpp"
#include "tessary/controller_ui/displays_section.hpp"
#include "tessary/controller_ui/menu_records.hpp"
#include "tessary/controller_ui/scene_entries.hpp"
#include "tessary/controller_ui/settings_sections.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/ui_state.hpp"

namespace tessary::controller_ui {

// The pictographs of the menus' labels (characters beyond U+FFFF): the GUI draws their
// glyphs into its font at start. 👓 🔄 💻 🚪 🖊 💾 🗑
inline constexpr char32_t menu_pictographs[] = {U'\U0001F453', U'\U0001F504', U'\U0001F4BB', U'\U0001F6AA',
                                                U'\U0001F58A', U'\U0001F4BE', U'\U0001F5D1'};

// The settings records the menu edits. All but the glasses' record must exist; a missing
// one keeps the menu from running and is reported as "<this type>::<field>".
struct PersistentParams {
    ostrel::ResMut<AppSettingsResource> app_settings;
    ostrel::ResMut<GlobalHotKeysResource> global_hotkeys;
    ostrel::ResMut<InputControllerResource> input_controller;
    ostrel::ResMut<data::ImmersiveScenePersistent> immersive_scene_persistent;
    ostrel::ResMut<TavrexDisplaySetupResource> tavrex_display_setup;
    // Present while glasses are connected.
    ostrel::OptResMut<GlassStateResource> glass_state;

    static constexpr auto system_param =
        ostrel::fields<&PersistentParams::app_settings, &PersistentParams::global_hotkeys,
                       &PersistentParams::input_controller, &PersistentParams::immersive_scene_persistent,
                       &PersistentParams::tavrex_display_setup, &PersistentParams::glass_state>;
};

struct MessageParams {
    ostrel::MessageWriter<lassock::ClientMessage> client_message;
    ostrel::MessageWriter<ketterin::FusionCommand> glass_fusion_writer;

    static constexpr auto system_param =
        ostrel::fields<&MessageParams::client_message, &MessageParams::glass_fusion_writer>;
};

void app_menu(ostrel::Commands commands, ostrel::ResMut<ostrel::GuiContext> gui, ostrel::ResMut<data::UiState> ui_state,
              ostrel::ResMut<data::AppState> app_state, ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes,
              ostrel::MessageWriter<ostrel::AppExit> exit, PersistentParams persistent, MessageParams messages,
              Screens screens, ImmersiveAssets immersive_assets, Cameras cameras,
              ostrel::Query<const SystemInfoText> system_info_texts, ostrel::ResMut<MenuSaves> saves);

// Writes what the menu changed once it has rested for `settle_time` of engine time.
void settle_menu_saves(ostrel::Res<ostrel::Time> time, ostrel::ResMut<MenuSaves> saves,
                       ostrel::OptResMut<AppSettingsResource> app_settings,
                       ostrel::OptResMut<GlassStateResource> glass_state,
                       ostrel::OptResMut<InputControllerResource> input_controller,
                       ostrel::OptResMut<data::ImmersiveScenePersistent> immersive_scene);

// Writes what the menu has not saved yet once the program is asked to end.
void save_pending_on_exit(ostrel::MessageReader<ostrel::AppExit> exits, ostrel::ResMut<MenuSaves> saves,
                          ostrel::OptResMut<AppSettingsResource> app_settings,
                          ostrel::OptResMut<GlassStateResource> glass_state,
                          ostrel::OptResMut<InputControllerResource> input_controller,
                          ostrel::OptResMut<data::ImmersiveScenePersistent> immersive_scene);

struct OstrelControllerUiPlugin {
    void build(ostrel::App& app);
};

}  // namespace tessary::controller_ui

namespace tessary {
using controller_ui::OstrelControllerUiPlugin;
}  // namespace tessary
