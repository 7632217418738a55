#pragma once
// Small records in the shapes the program's settings and messages take, declared the way
// their real counterparts will be.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvell/json.hpp"

namespace corvell_test {

using corvell::json::field;

enum class Fps : std::uint8_t { F30, F60, F75, F90, F120 };
constexpr auto json_describe(corvell::json::tag<Fps>) {
    return corvell::json::unit_enum<Fps>("FPS", "F30", "F60", "F75", "F90", "F120");
}

enum class HotKey : std::uint8_t { BackToApp, BringAppToCurrentDisplay, Recenter };
constexpr auto json_describe(corvell::json::tag<HotKey>) {
    return corvell::json::unit_enum<HotKey>("HotKey", "BackToApp", "BringAppToCurrentDisplay", "Recenter");
}

// General settings: a pair, floats of both widths, bools.
struct Settings {
    std::pair<float, float> menu_position{50.0f, 50.0f};
    float camera_fov_angle = 45.0f;
    bool show_system_info = false;
    bool should_show_recenter_hint = true;
    bool auto_sync_monitors = true;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("Settings",
        field("menu_position", &Settings::menu_position),
        field("camera_fov_angle", &Settings::camera_fov_angle),
        field("show_system_info", &Settings::show_system_info),
        field("should_show_recenter_hint", &Settings::should_show_recenter_hint),
        field("auto_sync_monitors", &Settings::auto_sync_monitors));
    // clang-format on
    friend bool operator==(const Settings&, const Settings&) = default;
};

// An orientation filter: one unit variant and three struct variants.
struct Plain {
    friend bool operator==(const Plain&, const Plain&) = default;
};
struct Madgwick {
    double beta = 0.0;
    friend bool operator==(const Madgwick&, const Madgwick&) = default;
};
struct Mahony {
    double kp = 0.0;
    double ki = 0.0;
    friend bool operator==(const Mahony&, const Mahony&) = default;
};
struct FusionAhrs {
    float gain = 0.0f;
    float gyroscope_range = 0.0f;
    float acceleration_rejection = 0.0f;
    float magnetic_rejection = 0.0f;
    friend bool operator==(const FusionAhrs&, const FusionAhrs&) = default;
};
struct Filter : std::variant<Plain, Madgwick, Mahony, FusionAhrs> {
    using variant::variant;
    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("Filter",
        corvell::json::unit("Plain"),
        corvell::json::struct_variant("Madgwick", field("beta", &Madgwick::beta)),
        corvell::json::struct_variant("Mahony", field("kp", &Mahony::kp), field("ki", &Mahony::ki)),
        corvell::json::struct_variant("FusionAhrs",
            field("gain", &FusionAhrs::gain),
            field("gyroscope_range", &FusionAhrs::gyroscope_range),
            field("acceleration_rejection", &FusionAhrs::acceleration_rejection),
            field("magnetic_rejection", &FusionAhrs::magnetic_rejection)));
    // clang-format on
};

// A mouse button: unit variants and one carrying a number through a wrapper.
struct Left {
    friend bool operator==(const Left&, const Left&) = default;
};
struct Middle {
    friend bool operator==(const Middle&, const Middle&) = default;
};
struct Unknown {
    std::uint32_t code = 0;
    friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct Button : std::variant<Left, Middle, Unknown> {
    using variant::variant;
    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("Button",
        corvell::json::unit("Left"),
        corvell::json::unit("Middle"),
        corvell::json::newtype("Unknown", &Unknown::code));
    // clang-format on
};

// A 3D vector stored as [x, y, z].
struct Vec3 {
    float x = 0, y = 0, z = 0;
    static constexpr auto json = corvell::json::sequence("a sequence of 3 f32 values", &Vec3::x, &Vec3::y, &Vec3::z);
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// A capture target: integers of several widths, a 64-bit float, nested enums.
struct Display {
    float rotation = 0;
    float refresh_rate = 0;
    bool is_primary = false;
    friend bool operator==(const Display&, const Display&) = default;
};
struct Picked {
    bool is_window = false;
    friend bool operator==(const Picked&, const Picked&) = default;
};
struct WindowType : std::variant<Display, Picked> {
    using variant::variant;
    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("WindowType",
        corvell::json::struct_variant("Display",
            field("rotation", &Display::rotation),
            field("refresh_rate", &Display::refresh_rate),
            field("is_primary", &Display::is_primary)),
        corvell::json::struct_variant("PickedTarget", field("is_window", &Picked::is_window)));
    // clang-format on
};
struct Window {
    std::uint32_t id = 0;
    std::string name;
    std::int32_t x = 0;
    double scale_factor = 1.0;
    WindowType window_type;
    Fps fps = Fps::F60;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("Window",
        field("id", &Window::id),
        field("name", &Window::name),
        field("x", &Window::x),
        field("scale_factor", &Window::scale_factor),
        field("window_type", &Window::window_type),
        field("fps", &Window::fps));
    // clang-format on
    friend bool operator==(const Window&, const Window&) = default;
};

// A launch record: optionals, a tuple, lists.
struct Asset {
    std::string name;
    std::string path;
    static constexpr auto json = corvell::json::record("Asset", field("name", &Asset::name),
                                                       field("path", &Asset::path));
    friend bool operator==(const Asset&, const Asset&) = default;
};
struct Launch {
    std::optional<Window> monitor;
    std::optional<std::pair<std::int32_t, std::int32_t>> fixed_row_column;
    std::vector<Window> initial_monitors;
    std::optional<std::string> setup;
    std::vector<Asset> assets;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("Launch",
        field("monitor", &Launch::monitor),
        field("fixed_row_column", &Launch::fixed_row_column),
        field("initial_monitors", &Launch::initial_monitors),
        field("setup", &Launch::setup),
        field("assets", &Launch::assets));
    // clang-format on
    friend bool operator==(const Launch&, const Launch&) = default;
};

// Maps keyed by unit enums and by names.
struct HotKeys {
    std::map<HotKey, std::optional<std::vector<std::string>>> hotkeys;
    std::map<HotKey, std::optional<Button>> mouse;
    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("HotKeys",
        field("hotkeys", &HotKeys::hotkeys),
        field("mouse", &HotKeys::mouse));
    // clang-format on
    friend bool operator==(const HotKeys&, const HotKeys&) = default;
};

// Companion messages: unit variants, whole-alternative payloads, a tuple variant.
struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct AddDisplay {
    float width = 0;
    float height = 0;
    friend bool operator==(const AddDisplay&, const AddDisplay&) = default;
};
struct Message : std::variant<Ping, AddDisplay, Window, Window, std::string, Filter> {
    using variant::variant;
    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("Message",
        corvell::json::unit("Ping"),
        corvell::json::tuple_variant("AddDisplay", &AddDisplay::width, &AddDisplay::height),
        corvell::json::newtype("Activate"),
        corvell::json::newtype("Deactivate"),
        corvell::json::newtype("ShowPopup"),
        corvell::json::newtype("SetFilter"));
    // clang-format on
};

}  // namespace corvell_test
