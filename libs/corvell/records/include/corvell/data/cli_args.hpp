#pragma once
// The launch record: JSON given with `--json` by whoever starts the windowed mode, telling
// it which monitor gets the full-screen window, which glasses to open, which screens to show
// first and which immersive 3D assets to place. Read once at start, never written.
//
//   {"monitor": null, "ar_device": "Xreal", "fixed_row_column": [2, 3],
//    "initial_rendering_monitors": [], "tavrex_display_setup": null, "immersive_assets": []}
//
// The optional fields may be left out; the two lists must be given, if only as [].

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvell/json.hpp"
#include "corvell/kinds/ar_device_type.hpp"
#include "corvell/records/rendering_window.hpp"

namespace corvell::data {

// A glTF file placed in the scene at start. `name` is the key its placement is stored under.
struct ImmersiveAsset {
    std::string name;
    std::string path;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("ImmersiveAsset",
        corvell::json::field("name", &ImmersiveAsset::name),
        corvell::json::field("path", &ImmersiveAsset::path));
    // clang-format on
    friend bool operator==(const ImmersiveAsset&, const ImmersiveAsset&) = default;
};

// Default-constructed, this is the empty record the windowed mode starts with when no
// usable `--json` was given.
struct CliArgs {
    // The monitor for the full-screen window; none: the first monitor.
    std::optional<RenderingWindow> monitor;
    // Used only when the command line names no glasses kind.
    std::optional<ArDeviceType> ar_device;
    // Rows, then columns, of the first grid of screens and of the grid a reset uses.
    std::optional<std::pair<std::int32_t, std::int32_t>> fixed_row_column;
    std::vector<RenderingWindow> initial_rendering_monitors;
    // The name of a saved display setup to apply at start.
    std::optional<std::string> tavrex_display_setup;
    std::vector<ImmersiveAsset> immersive_assets;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("CliArgs",
        corvell::json::field("monitor", &CliArgs::monitor),
        corvell::json::field("ar_device", &CliArgs::ar_device),
        corvell::json::field("fixed_row_column", &CliArgs::fixed_row_column),
        corvell::json::field("initial_rendering_monitors", &CliArgs::initial_rendering_monitors),
        corvell::json::field("tavrex_display_setup", &CliArgs::tavrex_display_setup),
        corvell::json::field("immersive_assets", &CliArgs::immersive_assets));
    // clang-format on
    friend bool operator==(const CliArgs&, const CliArgs&) = default;
};

// Reads the text of `--json`. No text: none, silently. Otherwise prints one line on standard
// output, "Parsed CLI Args: " with the record's debug form, or "Failed to parse CLI Args: "
// with the reader's error, and returns the record or none. A bad record never stops the
// program: the caller starts with the empty record instead.
std::optional<CliArgs> parse_cli_args_json(std::optional<std::string_view> text);

}  // namespace corvell::data
