#pragma once
// The windowed application: virtual screens rendered into a full-screen window on the
// glasses' display.
//
// `build_tavrex` assembles the whole application from the command line and a few seams
// (where monitors, captures and the head-tracking bridge come from, how input is replayed
// and the desktop layout written); `run_tavrex` is that with the system's own seams, then
// the engine's window loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvell/kinds/ar_device_type.hpp"
#include "corvell/kinds/imu_filter_type.hpp"
#include "fennick/fennick.hpp"
#include "ostrel/app.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/data/desktop.hpp"
#include "tessary/data/tavrex_args.hpp"
#include "tessary/data/video_renderer.hpp"

namespace tessary {

struct TavrexSeams {
    // The engine's monitor entities; empty: RandR on the X display.
    std::function<std::unique_ptr<ostrel::MonitorSource>()> monitor_source;
    // The program's own monitor list (monitor index, the window's monitor).
    data::MonitorList monitor_list;
    data::CaptureFactory capture = data::CaptureFactory::system();
    data::InputReplay input_replay = data::InputReplay::system();
    // Empty: RandR on the X display, made when first used.
    std::function<data::DisplayLayout()> display_layout = data::DisplayLayout::system;
    std::function<fennick::Fennick(std::optional<corvell::ArDeviceType>, std::string, corvell::ImuFilterType)> bridge =
        [](std::optional<corvell::ArDeviceType> kind, std::string folder, corvell::ImuFilterType filter) {
            return fennick::Fennick::start(std::move(kind), std::move(folder), std::move(filter));
        };
    // Where "./dxcompiler.dll" is looked for; empty: the working directory.
    std::string working_directory;
};

// Builds the windowed application into `app`: reads the launch record, prints the graphics
// settings, starts the bridge, inserts the start-up resources and adds the plugins in their
// running order. Nothing of the engine runs yet.
void build_tavrex(ostrel::App& app, const data::TavrexArgs& args, std::optional<corvell::ArDeviceType> device,
                  TavrexSeams seams = {});

// Builds and runs the windowed application; returns when its window loop has ended.
// `device` is the glasses kind from `--ar-device-type`; absent opens the first glasses found
// (or those the launch record names).
void run_tavrex(data::TavrexArgs args, std::optional<corvell::ArDeviceType> device);

}  // namespace tessary
