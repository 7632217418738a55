#pragma once
// What can be captured: the desktop's monitors and the top-level windows of other programs.
//
// A display's `target_id` is the monitor id of `list_display_monitors` (monitors.hpp), the
// same id the monitor handler puts into its `RenderingWindow`s, so a screen finds its
// capture target by id. A window's `target_id` is its X window id.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/expected.hpp"

namespace trevolt {

struct TargetSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const TargetSize&, const TargetSize&) = default;
};

struct TargetInfo {
    std::uint32_t target_id = 0;
    // A display's monitor name, or a window's title (empty when it has none).
    std::string title;
    // The monitor id of a display, or the X window id of a window.
    std::uint64_t handle = 0;
    // Measured when listed; the capture measures again when it starts.
    TargetSize size;
    friend bool operator==(const TargetInfo&, const TargetInfo&) = default;
};

struct CaptureTarget {
    enum class Kind : std::uint8_t { Window = 0, Display = 1 };
    Kind kind = Kind::Display;
    TargetInfo info;

    static CaptureTarget window(TargetInfo info) { return {Kind::Window, std::move(info)}; }
    static CaptureTarget display(TargetInfo info) { return {Kind::Display, std::move(info)}; }
    bool is_display() const { return kind == Kind::Display; }
    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

enum class TargetError : std::uint8_t {
    EnumerateMonitors,  // the display or its monitor list cannot be read
    EnumerateWindows,
    MonitorName,
    PrimaryMonitor,  // there is no monitor to be the primary one
    CheckSupport,
};

// "Failed to enumerate monitors", "Failed to enumerate windows", "Failed to get monitor name",
// "Failed to get primary monitor", "Failed to check support".
std::string_view text(TargetError error);

// All displays in the monitor list's order, then every capturable window: viewable,
// top-level, not a tool or override-redirect window, and not made by this process.
common::Expected<std::vector<CaptureTarget>, TargetError> list_targets();

// The primary display: the monitor RandR flags primary; when the desktop names none, the
// one holding the desktop point (0, 0), else the first (as `list_display_monitors` marks
// it). "Failed to get primary monitor" when there is no monitor at all.
common::Expected<TargetInfo, TargetError> primary_display();

// True when an X display with RandR monitors can be reached. Windows additionally need
// Composite, which `ScreenCapturer::start` checks for.
common::Expected<bool, TargetError> capture_supported();

// The target's size now: a display's monitor size, a window's size; 0 by 0 when it is gone.
TargetSize target_size(const CaptureTarget& target);

}  // namespace trevolt
