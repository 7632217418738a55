/*
 * Draws the display part of an immediate-mode menu and turns clicks into messages, triggers or
 * settings writes. displays_section is the entry point: it hands adding and removing to
 * manage_displays and handles saving, switches and arrangement buttons itself. The size combo and
 * the text fields share two strings in UiState, which add_display parses only when its button is
 * clicked, so a size passes through the same checks whether typed or picked. Nothing here changes
 * a screen directly; requests leave through client_messages or commands.
 */
#include "tessary/controller_ui/displays_section.hpp"

#include <charconv>
#include <cmath>

#include "common/print.hpp"
#include "tessary/controller_ui/key_bindings.hpp"
#include "tessary/data/app_triggers.hpp"

namespace tessary::controller_ui {

namespace {

// Room for the largest size a display can have, 16384, and no more.
constexpr ostrel::TextEditOptions size_field(const char* hint) {
    return {.hint = hint, .width = 60.0f, .max_length = 5};
}

// The fields appear only for Custom. With a fixed size they are hidden, yet add_display still
// reads the same two strings, so picking an entry has to fill them.
void size_row(ostrel::Ui& ui, data::UiState& state) {
    const auto& current = display_size_entry(state.chosen_display_size);
    // current refers to an entry of the static table, not to the state, so it keeps naming the
    // size chosen at the start of this call even after the loop below stores another one.
    if (current.size == DisplaySize::Custom) {
        ui.text_edit("##display_width", state.display_width_text, size_field("Width"));
        ui.same_line();
        ui.label("x");
        ui.same_line();
        ui.text_edit("##display_height", state.display_height_text, size_field("Height"));
        ui.same_line();
    }
    if (!ui.begin_combo("display_size", current.text)) return;
    for (const auto& entry : display_size_entries()) {
        // Also the entry already chosen: it puts its numbers back into the fields.
        if (!ui.selectable(entry.text, entry.size == current.size)) continue;
        // Picking "1280x720" stores 5 here and then puts "1280" and "720" into the strings.
        // Picking Custom stores 8 and puts in "1920" and "1080" as a starting point.
        state.chosen_display_size = static_cast<std::uint8_t>(entry.size);
        common::print_line("Display size changed to: {}", entry.text);
        state.display_width_text = std::string(entry.width);
        state.display_height_text = std::string(entry.height);
    }
    ui.end_combo();
}

// Sends nothing unless both sides parse. Width is checked first and returns on failure, so two bad
// fields raise one popup, "Invalid width".
void add_display(const data::UiState& state, ostrel::Commands& commands,
                 ostrel::MessageWriter<lassock::ClientMessage>& client_messages) {
    const auto width = parse_display_dimension(state.display_width_text);
    if (!width) {
        commands.trigger(data::ShowPopupTrigger{"Invalid width"});
        return;
    }
    const auto height = parse_display_dimension(state.display_height_text);
    if (!height) {
        commands.trigger(data::ShowPopupTrigger{"Invalid height"});
        return;
    }
    common::print_line("Adding display: {}x{}", *width, *height);
    client_messages.write(lassock::client_message::AddDisplay{*width, *height});
}

void manage_displays(ostrel::Ui& ui, DisplaysContext& context) {
    // Calling an empty std::function throws, hence the test; without the callback the rest of the
    // section is still drawn.
    if (context.screens.draw_entries) context.screens.draw_entries(ui, context.client_messages);
    size_row(ui, context.ui_state);
    if (ui.button("➕ Add Display")) add_display(context.ui_state, context.commands, context.client_messages);
    ui.same_line();
    if (ui.button("🗑 Remove All")) context.client_messages.write(lassock::client_message::RemoveAllDisplays{});
}

void recenter_help(ostrel::Ui& ui, const data::InputController& input_controller) {
    // Without a binding for Recenter the pointer is null and only the line about the number keys
    // is shown.
    if (const auto* keys = input_controller.binding(data::InputAction::Recenter)) {
        ui.label("🔄 Press " + format_key_combination(*keys) + " to recenter the displays");
    }
    ui.label("⌨ Press 1 to 9 to recenter specific display");
}

}  // namespace

// Built on the first call and kept until the program ends, so references to its entries stay
// valid. Custom has to stay first, because display_size_entry falls back to front().
const std::vector<DisplaySizeEntry>& display_size_entries() {
    static const std::vector<DisplaySizeEntry> entries = {
        {DisplaySize::Custom, "Custom", "1920", "1080"},     {DisplaySize::R1920x1080, "1920x1080", "1920", "1080"},
        {DisplaySize::R1600x900, "1600x900", "1600", "900"}, {DisplaySize::R1440x900, "1440x900", "1440", "900"},
        {DisplaySize::R1366x768, "1366x768", "1366", "768"}, {DisplaySize::R1280x800, "1280x800", "1280", "800"},
        {DisplaySize::R1280x720, "1280x720", "1280", "720"}, {DisplaySize::R1024x768, "1024x768", "1024", "768"},
        {DisplaySize::R800x600, "800x600", "800", "600"},
    };
    return entries;
}

// Searches by value because the table's order is not the enum's: 0 finds the second entry,
// 1920x1080, while 9 matches none and gives Custom.
const DisplaySizeEntry& display_size_entry(std::uint8_t value) {
    for (const auto& entry : display_size_entries()) {
        if (static_cast<std::uint8_t>(entry.size) == value) return entry;
    }
    return display_size_entries().front();
}

std::optional<float> parse_display_dimension(std::string_view text) {
    // from_chars takes no leading plus sign; the number rules do.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float value = 0.0f;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // "800px" stops at the p, short of the end, and is refused; "1e99" is out of float's range and
    // sets the error. "inf" and "nan" do parse, which is why the finite test follows.
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    // NaN would reach the companion as null; infinity, parts of a pixel and sizes beyond any
    // display as no display it could make.
    if (!std::isfinite(value) || value < 1.0f || value > max_display_dimension || value != std::floor(value)) {
        return std::nullopt;
    }
    return value;
}

// The lambda moves layout into the record, so it can deliver the arrangement only once.
void save_display_layout(ostrel::Mut<TavrexDisplaySetupResource>& display_setup, const std::string& name,
                         std::vector<corvell::ArDisplaySetupState> layout) {
    // A failed reload keeps the layouts in memory; the save goes on either way.
    (void)display_setup->reload();
    (void)display_setup->update([&](corvell::TavrexDisplaySetup& record) { record.setups[name] = std::move(layout); });
}

// The context is passed by value but holds references, so edits made here reach the caller's
// state.
void displays_section(ostrel::Ui& ui, DisplaysContext context) {
    if (!ui.collapsing_header("💻 Display")) return;
    ostrel::IdScope scope(ui, "💻 Display");
    if (ui.collapsing_header("💻 Manage Displays")) manage_displays(ui, context);
    ui.separator();
    ui.text_edit("##layout_name", context.ui_state.layout_name, {.hint = "Enter Layout Setup Name"});
    if (ui.button("Save")) {
        save_display_layout(
            context.display_setup, context.ui_state.layout_name,
            context.screens.layout ? context.screens.layout() : std::vector<corvell::ArDisplaySetupState>{});
    }
    ui.label("Save display layout to use this setup later");
    ui.separator();
    // The checkbox edits a local copy; the write through app_state happens only when it reports a
    // change, not each time the menu is drawn.
    bool control = context.app_state.read().display_control_enabled;
    if (ui.checkbox("Enable display control", control)) context.app_state->display_control_enabled = control;
    ui.label("Allow controlling displays with mouse and keyboard");
    ui.separator();
    bool sync = context.app_settings.read().get().auto_sync_monitors;
    if (ui.checkbox("Auto sync monitor positions", sync)) {
        context.app_settings->get_mut().auto_sync_monitors = sync;
        // Has to follow the assignment above, since it is handed the settings as they stand now.
        context.app_saves.save_now(*context.app_settings);
    }
    ui.label("Auto sync monitor positions in operating system with the displays");
    ui.separator();
    if (ui.button("⌨ Reset Displays")) context.commands.trigger(data::ResetDisplaysTrigger{});
    ui.same_line();
    if (ui.button("⌨ Sync Displays Positions")) context.commands.trigger(data::SyncDisplayPositionsTrigger{});
    ui.separator();
    recenter_help(ui, context.input_controller);
}

}  // namespace tessary::controller_ui
