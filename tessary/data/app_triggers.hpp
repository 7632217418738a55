#pragma once
// The triggers through which the scene, the menus and the companion link ask each other for
// work. None of them leaves the process or is saved.

#include <cstdint>
#include <string>
#include <vector>

#include "corvell/records/display_setup.hpp"
#include "corvell/records/rendering_window.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/window/window.hpp"

namespace tessary::data {

// Monitor tracking chose the monitor: build the window, cameras, scene and immersive assets.
struct SetupCameraTrigger {
    ostrel::Window window;  // prepared for the chosen monitor (title, placement)
    ostrel::Entity monitor;
};

// Choose the first arrangement of screens.
struct InitialRenderingMonitorsTrigger {};

// Show these sources as screens.
struct ActivateMonitorTrigger {
    std::vector<corvell::RenderingWindow> monitors;
};

// Remove the screen of this source.
struct DeactivateMonitorTrigger {
    corvell::RenderingWindow monitor;
};

// Arrange the sources in a fixed grid.
struct ActivateFixedDisplaySetupTrigger {
    std::vector<corvell::RenderingWindow> monitors;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
};

// Apply a saved named arrangement.
struct ActivateTavrexDisplaySetupTrigger {
    std::string name;
    std::vector<corvell::ArDisplaySetupState> setup;
    std::vector<corvell::RenderingWindow> monitors;
};

// Rebuild the grid of screens.
struct ResetDisplaysTrigger {};

// Write the screens' arrangement back into the desktop layout.
struct SyncDisplayPositionsTrigger {};

// Move the camera back until every screen is in view.
struct ZoomOutCameraTrigger {};

// Queue a popup text.
struct ShowPopupTrigger {
    std::string text;
};

}  // namespace tessary::data
