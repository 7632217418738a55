#pragma once
// The windowed application: virtual screens rendered into a full-screen window on the
// glasses' display.

#include <optional>

#include "corvell/kinds/ar_device_type.hpp"
#include "tessary/data/tavrex_args.hpp"

namespace tessary {

// Builds and runs the windowed application; returns when its window loop has ended.
// `device` is the glasses kind from `--ar-device-type`; absent opens the first glasses found.
void run_tavrex(data::TavrexArgs args, std::optional<corvell::ArDeviceType> device);

}  // namespace tessary
