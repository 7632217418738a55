#pragma once
// One source the program can show as a virtual screen: a monitor of the PC, or a target the
// user picked (a single window or a whole monitor).
//
// The same record names a screen's source everywhere: in companion messages (compact JSON),
// in the launch record, in stored display setups (pretty JSON) and on every screen, which
// starts its capture from it and addresses its clicks by it. Every field is required when
// read; only `RenderingWindowProperties` has defaults, the ones a monitor from the monitor
// listing starts with.
//
//   {"id":65537,"name":"\\\\.\\DISPLAY1","friendly_name":"DELL U2720Q","x":0,"y":0,
//    "width":3840,"height":2160,"scale_factor":1.5,
//    "window_type":{"Display":{"rotation":0.0,"refresh_rate":60.0,"is_primary":true}},
//    "properties":{"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"}}

#include <cstdint>
#include <string>
#include <variant>

#include "corvell/json.hpp"
#include "corvell/records/fps.hpp"

namespace corvell {

// The size class of captured frames. Each class fixes the frame width (640 to 7680) and the
// capture derives the height from the source's aspect ratio; `Captured` keeps the source's
// own size.
enum class CaptureResolution : std::uint8_t { R480p, R720p, R1080p, R1440p, R2160p, R4320p, Captured };

constexpr auto json_describe(corvell::json::tag<CaptureResolution>) {
    return corvell::json::unit_enum<CaptureResolution>("CaptureResolution", "R480p", "R720p", "R1080p", "R1440p",
                                                       "R2160p", "R4320p", "Captured");
}

// The alternatives of `RenderingWindowType`.
namespace rendering_window_type {

struct Display {
    float rotation = 0.0f;  // degrees: 0, 90, 180 or 270
    float refresh_rate = 0.0f;
    bool is_primary = false;
    friend bool operator==(const Display&, const Display&) = default;
};

// A target picked by the user. With `is_window` false it is a whole monitor, and the
// screens treat it like one (a click only moves the cursor).
struct PickedTarget {
    bool is_window = false;
    friend bool operator==(const PickedTarget&, const PickedTarget&) = default;
};

}  // namespace rendering_window_type

struct RenderingWindowType : std::variant<rendering_window_type::Display, rendering_window_type::PickedTarget> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("RenderingWindowType",
        corvell::json::struct_variant("Display",
            corvell::json::field("rotation", &rendering_window_type::Display::rotation),
            corvell::json::field("refresh_rate", &rendering_window_type::Display::refresh_rate),
            corvell::json::field("is_primary", &rendering_window_type::Display::is_primary)),
        corvell::json::struct_variant("PickedTarget",
            corvell::json::field("is_window", &rendering_window_type::PickedTarget::is_window)));
    // clang-format on

    friend bool operator==(const RenderingWindowType& a, const RenderingWindowType& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// How a source is captured. The defaults are the properties every monitor starts with.
struct RenderingWindowProperties {
    bool enabled = true;
    CaptureResolution capture_resolution = CaptureResolution::R1080p;
    FPS capture_fps = FPS::F60;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("RenderingWindowProperties",
        corvell::json::field("enabled", &RenderingWindowProperties::enabled),
        corvell::json::field("capture_resolution", &RenderingWindowProperties::capture_resolution),
        corvell::json::field("capture_fps", &RenderingWindowProperties::capture_fps));
    // clang-format on

    friend bool operator==(const RenderingWindowProperties&, const RenderingWindowProperties&) = default;
};

struct RenderingWindow {
    // A monitor's identifier from the monitor listing, or a picked window's handle.
    std::uint32_t id = 0;
    // A monitor's device name; the capture matches sources by `id` or by this.
    std::string name;
    std::string friendly_name;
    // Desktop position of the top-left corner; negative left of or above the primary monitor.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Effective dots per inch over 96.
    double scale_factor = 1.0;
    RenderingWindowType window_type;
    RenderingWindowProperties properties;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("RenderingWindow",
        corvell::json::field("id", &RenderingWindow::id),
        corvell::json::field("name", &RenderingWindow::name),
        corvell::json::field("friendly_name", &RenderingWindow::friendly_name),
        corvell::json::field("x", &RenderingWindow::x),
        corvell::json::field("y", &RenderingWindow::y),
        corvell::json::field("width", &RenderingWindow::width),
        corvell::json::field("height", &RenderingWindow::height),
        corvell::json::field("scale_factor", &RenderingWindow::scale_factor),
        corvell::json::field("window_type", &RenderingWindow::window_type),
        corvell::json::field("properties", &RenderingWindow::properties));
    // clang-format on

    // Field by field, floats numerically: a record holding NaN equals no record, itself
    // included. The companion link relies on this to hold back each message only once.
    friend bool operator==(const RenderingWindow&, const RenderingWindow&) = default;
};

}  // namespace corvell
