#pragma once
// General settings, persistent name "app_settings": where the menu window sits, the
// camera's field of view, and three switches; and the unsaved run-time `AppState`.

#include <optional>
#include <string_view>
#include <utility>

#include "corvell/json.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/input_codes.hpp"

namespace tessary::data {

struct AppSettings {
    static constexpr std::string_view persistent_name = "app_settings";

    std::pair<float, float> menu_position{50.0f, 50.0f};  // GUI points, x then y
    float camera_fov_angle = 45.0f;                       // degrees
    bool show_system_info = false;
    // Watch whether any screen is still in view, so the recenter hint can appear.
    bool should_show_recenter_hint = true;
    // After screens are activated, write their arrangement back into the desktop layout.
    bool auto_sync_monitors = true;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("AppSettings",
        corvell::json::field("menu_position", &AppSettings::menu_position),
        corvell::json::field("camera_fov_angle", &AppSettings::camera_fov_angle),
        corvell::json::field("show_system_info", &AppSettings::show_system_info),
        corvell::json::field("should_show_recenter_hint", &AppSettings::should_show_recenter_hint),
        corvell::json::field("auto_sync_monitors", &AppSettings::auto_sync_monitors));
    // clang-format on

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Run-time state of the windowed application, never saved. It exists in both modes; only
// the windowed mode's systems use it.
struct AppState {
    // The screen last pressed while display control was enabled: the one the highlight marks
    // and the curvature keys and navigation act on.
    std::optional<ostrel::Entity> selected_screen;
    // The button whose press selected it: its release lets go of the screen. None when the
    // selection came another way; then either grab button's release lets go.
    std::optional<ostrel::MouseButton> selecting_button;
    // The 3D camera, set when the scene spawns it; navigation waits for it.
    std::optional<ostrel::Entity> main_camera;
    // Pointer presses select screens only while this is set.
    bool display_control_enabled = true;
    // Screens exist and none of them is in view: the recenter hint shows.
    bool screens_out_of_view = false;
    // Monitor tracking has chosen the monitor and requested the window; it runs until then.
    bool window_created = false;
    // The loading screen shown until the scene is ready.
    std::optional<ostrel::Entity> loading_screen;
};

}  // namespace tessary::data
