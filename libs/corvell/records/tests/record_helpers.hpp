#pragma once
// Shared by the record tests: the texts a record writes, the outcome of a read, and a few
// capture targets in the shapes the monitor listing and the companion produce.

#include <string>
#include <string_view>

#include "corvell/json.hpp"
#include "corvell/records/rendering_window.hpp"
#include "helpers.hpp"

namespace records_test {

using corvell_test::compact;
using corvell_test::expect_round_trip;
using corvell_test::pretty;
using corvell_test::read_error;

// A monitor as the listing reports it, with the default properties.
inline corvell::RenderingWindow primary_monitor() {
    return corvell::RenderingWindow{65537,
                                    "\\\\.\\DISPLAY1",
                                    "DELL U2720Q",
                                    0,
                                    0,
                                    3840,
                                    2160,
                                    1.5,
                                    corvell::rendering_window_type::Display{0.0f, 60.0f, true},
                                    {}};
}

// A window picked in the companion, left of the primary monitor, captured at its own size.
inline corvell::RenderingWindow picked_window() {
    return corvell::RenderingWindow{
        4294967295u,
        "Notepad",
        "notes.txt - \"Notepad\"",
        -1920,
        -2147483647 - 1,
        1280,
        720,
        1.25,
        corvell::rendering_window_type::PickedTarget{true},
        corvell::RenderingWindowProperties{false, corvell::CaptureResolution::Captured, corvell::FPS::F120}};
}

}  // namespace records_test
