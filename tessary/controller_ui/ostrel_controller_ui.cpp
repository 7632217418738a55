/*
 * Draws the controller menu and sees to it that its changes reach storage. In the GUI pass
 * app_menu opens the window, bundles its parameters into references and hands them down through
 * the section blocks, which edit the records in place and report changes to the savers in
 * MenuSaves. In Last, settle_menu_saves gives each saver its record and the current time, and
 * after it save_pending_on_exit writes what is still waiting if an exit was requested. Key presses
 * take a separate path: the recorder runs in Update, and only during an edit.
 */
#include "tessary/controller_ui/ostrel_controller_ui.hpp"

#include <iterator>

#include <glm/vec2.hpp>

#include "ostrel/system.hpp"
#include "tessary/controller_ui/key_bindings.hpp"

namespace tessary::controller_ui {

namespace {

// An icon beyond U+FFFF must also be listed in menu_pictographs, which the plugin hands to the GUI
// backend for its font. The gear of the title lies below that limit.
constexpr const char* menu_title = "⚙";
constexpr const char* glasses_icon = "👓";
constexpr const char* calibration_icon = "🔄";
constexpr const char* immersive_icon = "💻";
constexpr const char* exit_icon = "🚪";

// Adds no space of its own, which is why the callers' texts begin with one.
std::string with_icon(const char* icon, const char* text) { return std::string(icon) + text; }

// The screens, meshes and cameras the menu reaches into.
struct MenuScene {
    Screens& screens;
    ImmersiveAssets& immersive_assets;
    ostrel::Assets<ostrel::Mesh>& meshes;
    Cameras& cameras;
};

// Bundles what the blocks need, so that a new parameter does not lengthen each signature. It owns
// nothing: the references are to parameters and locals of app_menu and must not outlive that call.
struct MenuBody {
    ostrel::Commands& commands;
    data::UiState& ui_state;
    ostrel::ResMut<data::AppState>& app_state;
    ostrel::MessageWriter<ostrel::AppExit>& exit;
    PersistentParams& persistent;
    MessageParams& messages;
    MenuScene& scene;
    const ostrel::Query<const SystemInfoText>& system_info_texts;
    MenuSaves& saves;
};

void glasses_block(ostrel::Ui& ui, MenuBody& menu) {
    auto& persistent = menu.persistent;
    // The glasses' record is optional, and this check guards each use of it below. Without glasses
    // the calibration is left out as well.
    if (!persistent.glass_state) {
        // Has the same text as the header used with glasses connected, and so the same widget id,
        // which lets the header stay open or closed when glasses come or go.
        if (ui.collapsing_header(with_icon(glasses_icon, " Glasses"))) ui.label("No glasses connected");
        return;
    }
    if (ui.collapsing_header(with_icon(glasses_icon, " Glasses"))) {
        ostrel::IdScope scope(ui, "glasses");
        auto& scene = menu.scene;
        // Holds a reference to the scene of the current call, so it is for use while the section
        // is drawn and not for keeping.
        const ResizeScreens resize = [&scene](float fov) { resize_screens(scene.screens, fov, scene.meshes); };
        glasses_section(ui, persistent.glass_state, menu.saves.glass_state,
                        {persistent.app_settings, menu.saves.app_settings, scene.cameras, resize});
    }
    ui.separator();
    if (ui.collapsing_header(with_icon(calibration_icon, " Calibration"))) {
        ostrel::IdScope scope(ui, "calibration");
        calibration_section(ui, persistent.glass_state.read().get(), menu.messages.glass_fusion_writer);
    }
}

void immersive_block(ostrel::Ui& ui, MenuBody& menu) {
    // Returns before the closing separator too; otherwise two separators would follow each other
    // with nothing in between.
    if (menu.scene.immersive_assets.is_empty()) return;
    if (ui.collapsing_header(with_icon(immersive_icon, " Immersive Environment"))) {
        ostrel::IdScope scope(ui, "immersive");
        immersive_section(ui, menu.scene.immersive_assets, *menu.persistent.immersive_scene_persistent,
                          menu.saves.immersive_scene);
    }
    ui.separator();
}

void menu_body(ostrel::Ui& ui, MenuBody& menu) {
    auto& persistent = menu.persistent;
    auto& scene = menu.scene;
    // Gives the displays section two callbacks in place of the screens and meshes themselves. Both
    // capture the scene by reference and are good for this frame only.
    const ScreenAccess screens{
        [&scene](ostrel::Ui& inner, ostrel::MessageWriter<lassock::ClientMessage>& client_messages) {
            screen_entries(inner, scene.screens, scene.meshes, client_messages);
        },
        [&scene] { return screens_layout(scene.screens); }};
    displays_section(ui, {menu.commands, menu.ui_state, menu.app_state, persistent.app_settings,
                          menu.saves.app_settings, persistent.input_controller.read().get(),
                          persistent.tavrex_display_setup, menu.messages.client_message, screens});
    ui.separator();
    glasses_block(ui, menu);
    ui.separator();
    immersive_block(ui, menu);
    // Needs no separator before it: the immersive block ends with its own, and when that block is
    // absent the one above it serves.
    key_binding_sections(ui, persistent.global_hotkeys, persistent.input_controller, menu.ui_state.key_binding_edit,
                         menu.saves.input_controller);
    ui.separator();
    if (ui.collapsing_header("Advanced")) {
        ostrel::IdScope scope(ui, "Advanced");
        advanced_section(ui, persistent.app_settings, menu.saves.app_settings, menu.app_state, menu.system_info_texts,
                         menu.commands);
    }
    ui.separator();
    // Only posts a message, so the rest of the window is still drawn and its position still
    // remembered. save_pending_on_exit reacts to the same message.
    if (ui.button(with_icon(exit_icon, " Exit"))) menu.exit.write(ostrel::AppExit::success());
    ui.same_line();
    ui.label("Version: 0.0.1");
}

// Where the user left the window; NaN counts as moved, so a damaged value is replaced.
void remember_position(glm::vec2 corner, ostrel::Mut<AppSettingsResource>& app_settings,
                       SettledSave<data::AppSettings>& saves) {
    const auto& stored = app_settings.read().get().menu_position;
    // An exact comparison is enough, as the stored numbers are copies of an earlier corner. With a
    // stored x of NaN and a corner at (100, 40), the test fails even if y matches, and (100, 40)
    // is stored.
    if (corner.x == stored.first && corner.y == stored.second) return;
    app_settings->get_mut().menu_position = {corner.x, corner.y};
    saves.changed();
}

// Writing a record to its file changes nothing in it, so nobody is told of a change.
template <class T>
T* unchanged(ostrel::Mut<T>& record) {
    // Null for a record that does not exist, such as that of the glasses when none are connected;
    // the savers are handed that null.
    return record ? &record.bypass_change_detection() : nullptr;
}

}  // namespace

void app_menu(ostrel::Commands commands, ostrel::ResMut<ostrel::GuiContext> gui, ostrel::ResMut<data::UiState> ui_state,
              ostrel::ResMut<data::AppState> app_state, ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes,
              ostrel::MessageWriter<ostrel::AppExit> exit, PersistentParams persistent, MessageParams messages,
              Screens screens, ImmersiveAssets immersive_assets, Cameras cameras,
              ostrel::Query<const SystemInfoText> system_info_texts, ostrel::ResMut<MenuSaves> saves) {
    auto& ui = gui->ui();
    const auto& stored = persistent.app_settings.read().get().menu_position;
    // The result only decides whether the body is drawn. The stored position is passed as a
    // default, so it does not hold the window in place against a drag.
    const bool open = ui.begin_window(
        menu_title,
        {.default_position = glm::vec2(stored.first, stored.second), .default_open = false, .fit_content = true});
    if (open) {
        // Both bundles live just for this block, long enough for the body to be drawn.
        MenuScene scene{screens, immersive_assets, *meshes, cameras};
        MenuBody body{commands, *ui_state, app_state, exit, persistent, messages, scene, system_info_texts, *saves};
        menu_body(ui, body);
    }
    // Read between begin_window and end_window, while this window is still the current one, and
    // outside the branch, so that a collapsed window that is dragged is remembered too.
    const glm::vec2 corner = ui.window_position();
    // Runs whether or not the window is open, since each begin_window needs its end_window.
    ui.end_window();
    remember_position(corner, persistent.app_settings, saves->app_settings);
}

void settle_menu_saves(ostrel::Res<ostrel::Time> time, ostrel::ResMut<MenuSaves> saves,
                       ostrel::OptResMut<AppSettingsResource> app_settings,
                       ostrel::OptResMut<GlassStateResource> glass_state,
                       ostrel::OptResMut<InputControllerResource> input_controller,
                       ostrel::OptResMut<data::ImmersiveScenePersistent> immersive_scene) {
    // One reading of the clock serves the four savers, so they judge the same frame by the same
    // time.
    const auto now = time->elapsed;
    saves->app_settings.end_frame(unchanged(app_settings), now);
    saves->glass_state.end_frame(unchanged(glass_state), now);
    saves->input_controller.end_frame(unchanged(input_controller), now);
    // This saver handles only the transforms inside the record. The test comes first because the
    // address of a member must not be formed from a null record.
    saves->immersive_scene.end_frame(immersive_scene ? &unchanged(immersive_scene)->transforms : nullptr, now);
}

void save_pending_on_exit(ostrel::MessageReader<ostrel::AppExit> exits, ostrel::ResMut<MenuSaves> saves,
                          ostrel::OptResMut<AppSettingsResource> app_settings,
                          ostrel::OptResMut<GlassStateResource> glass_state,
                          ostrel::OptResMut<InputControllerResource> input_controller,
                          ostrel::OptResMut<data::ImmersiveScenePersistent> immersive_scene) {
    if (exits.is_empty()) return;
    // Marks the requests as read, so that a later run does not answer the same ones again.
    exits.clear();
    // Asks through read() first, so the savers are opened for writing only if at least one has
    // something waiting.
    if (!saves.read().app_settings.pending() && !saves.read().glass_state.pending() &&
        !saves.read().input_controller.pending() && !saves.read().immersive_scene.pending()) {
        return;
    }
    // Flushes the four savers without waiting for values to settle, as no later frame can be
    // counted on. A saver whose record is gone gets null.
    saves->app_settings.flush(unchanged(app_settings));
    saves->glass_state.flush(unchanged(glass_state));
    saves->input_controller.flush(unchanged(input_controller));
    saves->immersive_scene.flush(immersive_scene ? &unchanged(immersive_scene)->transforms : nullptr);
}

void OstrelControllerUiPlugin::build(ostrel::App& app) {
    // A test or a benchmark may have put a GUI of its own in already.
    if (!app.is_plugin_added<ostrel::GuiPlugin>()) {
        app.add_plugins(ostrel::GuiPlugin{[] {
            return ostrel::make_imgui_backend(
                {.pictographs = {std::begin(menu_pictographs), std::end(menu_pictographs)}});
        }});
    }
    using ostrel::fn;
    // The menu and both saving systems take MenuSaves as a parameter, so it has to exist before
    // they run.
    app.init_resource<MenuSaves>();
    // Until the global hotkeys are loaded as a resource, the whole menu is skipped, not just their
    // section.
    app.add_systems(ostrel::GuiPass,
                    ostrel::system(fn<app_menu>).run_if(ostrel::resource_exists<GlobalHotKeysResource>()));
    app.add_systems(ostrel::Update, ostrel::system(fn<handle_keyboard_input>).run_if(fn<is_recording_keys>));
    // The order matters on the last frame: what has settled is written first, and the exit system
    // then deals only with what is still pending.
    app.add_systems(ostrel::Last, fn<settle_menu_saves>,
                    ostrel::system(fn<save_pending_on_exit>).after(fn<settle_menu_saves>));
}

}  // namespace tessary::controller_ui
