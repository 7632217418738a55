#pragma once
// The menu's "💻 Display" section: the virtual screens (curvature, position, rotation),
// requests to the companion to remove, copy or add displays, saving the arrangement as a
// named layout, display control and monitor sync switches, the two arrangement actions and
// the recenter help.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvell/records/display_setup.hpp"
#include "lassock/messages.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/gui/ui.hpp"
#include "ostrel/params.hpp"
#include "tessary/controller_ui/menu_records.hpp"
#include "tessary/data/ui_state.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary::controller_ui {

// The size of a display to add; the value is what `UiState.chosen_display_size` holds.
enum class DisplaySize : std::uint8_t {
    R1920x1080 = 0,
    R1600x900 = 1,
    R1440x900 = 2,
    R1366x768 = 3,
    R1280x800 = 4,
    R1280x720 = 5,
    R1024x768 = 6,
    R800x600 = 7,
    Custom = 8,
};

struct DisplaySizeEntry {
    DisplaySize size;
    std::string_view text;  // what the combo box shows
    std::string_view width;
    std::string_view height;
};

// The entries in the combo box's order: Custom first, then the sizes from large to small.
const std::vector<DisplaySizeEntry>& display_size_entries();
// The entry of a stored value; an unknown value reads as Custom.
const DisplaySizeEntry& display_size_entry(std::uint8_t value);

// The largest display side "➕ Add Display" asks the companion for, in pixels.
inline constexpr float max_display_dimension = 16384.0f;

// A display's width or height as typed: a decimal number, the whole text (no blanks around
// it). A size the companion can build a display from is a whole number of pixels from 1 to
// `max_display_dimension` ("1e3" and "1280.0" are whole numbers too).
std::optional<float> parse_display_dimension(std::string_view text);

// The screens as this section sees them; drawn and collected by the scene's side.
struct ScreenAccess {
    // The collapsing entry of every screen (remove, copy, curvature, position, rotation).
    std::function<void(ostrel::Ui&, ostrel::MessageWriter<lassock::ClientMessage>&)> draw_entries;
    // The screens' arrangement as a layout to store, in the screens' order.
    std::function<std::vector<corvell::ArDisplaySetupState>()> layout;
};

struct DisplaysContext {
    ostrel::Commands& commands;
    data::UiState& ui_state;
    ostrel::Mut<data::AppState>& app_state;
    ostrel::Mut<AppSettingsResource>& app_settings;
    SettledSave<data::AppSettings>& app_saves;
    const data::InputController& input_controller;
    ostrel::Mut<TavrexDisplaySetupResource>& display_setup;
    ostrel::MessageWriter<lassock::ClientMessage>& client_messages;
    const ScreenAccess& screens;
};

// The whole section, its own collapsing header "💻 Display" included.
void displays_section(ostrel::Ui& ui, DisplaysContext context);

// "Save": reads the layouts back from their file, then stores the screens' arrangement
// under `name` (replacing a layout of that name) and writes the file.
void save_display_layout(ostrel::Mut<TavrexDisplaySetupResource>& display_setup, const std::string& name,
                         std::vector<corvell::ArDisplaySetupState> layout);

}  // namespace tessary::controller_ui
