/*
 * Fills the app with shared state in three steps: fresh run-time state, records loaded from
 * storage, and message registrations. Most records are loaded by their type's persistent_name with
 * a default-constructed value passed along. What is inserted here is what other plugins' systems
 * take as resources, so it has to be in place before those run.
 */
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"

#include "corvell/storage/storage_manager.hpp"
#include "ketterin/events.hpp"
#include "lassock/cli_command.hpp"
#include "lassock/messages.hpp"
#include "ostrel/app.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/imu_config.hpp"
#include "tessary/data/input_controller.hpp"
#include "tessary/data/ui_state.hpp"

namespace tessary {

void OstrelResourceRegisterPlugin::build(ostrel::App& app) {
    using namespace tessary::data;
    // These two start from their defaults in each run; nothing is loaded for them.
    app.insert_resource(AppState{});
    app.insert_resource(UiState{});

    // The order of the loads is the order their lines appear in when files are damaged.
    app.insert_resource(ImmersiveScenePersistent{
        corvell::load_persistent(ImmersiveScenePersistent::persistent_name, ImmersiveSceneTransforms{})});
    app.insert_resource(corvell::load_persistent(InputController::persistent_name, InputController{}));
    app.insert_resource(corvell::load_persistent(GlobalHotKeys::persistent_name, GlobalHotKeys{}));
    app.insert_resource(corvell::load_persistent(AppSettings::persistent_name, AppSettings{}));
    app.insert_resource(corvell::load_persistent(ImuConfig::persistent_name, ImuConfig{}));
    // The display setups have a loader of their own, which takes neither a name nor a default.
    app.insert_resource(corvell::load_tavrex_display_setup());

    // Registering keeps a store another plugin made already.
    app.add_message<lassock::CliCommand>()
        .add_message<ketterin::FusionCommand>()
        .add_message<ketterin::FusionEvent>()
        .add_message<HotKeyEvent>()
        .add_message<lassock::ServerMessage>()
        .add_message<lassock::ClientMessage>();
}

}  // namespace tessary
