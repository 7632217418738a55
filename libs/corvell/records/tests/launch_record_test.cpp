// The launch record of `--json`: what it accepts, the line it prints, and the record it gives.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "corvell/data/cli_args.hpp"
#include "record_helpers.hpp"

namespace {

using corvell::data::CliArgs;
using corvell::data::ImmersiveAsset;
using corvell::data::parse_cli_args_json;
using corvell::json::to_debug;
using records_test::compact;
using records_test::primary_monitor;

// The debug text of a record with nothing set. An absent optional prints as `None` and an empty
// list as `[]`; the fields stand in the order that the array form of the record uses as well.
const std::string empty_debug =
    "CliArgs { monitor: None, ar_device: None, fixed_row_column: None, initial_rendering_monitors: [], "
    "tavrex_display_setup: None, immersive_assets: [] }";

// Runs the parse and returns what it printed on standard output, with its result.
std::string printed_by(std::optional<std::string> text, std::optional<CliArgs>& result) {
    // The capture has to exist before the parse runs, or the printed line would not land in it,
    // and its text is read while it is still alive.
    common::PrintedLines printed;
    // The parser takes an optional view, which here points into `text`; the parameter outlives the
    // call, so the view stays valid throughout. The record leaves through the reference because
    // the return value carries the printed line.
    result = parse_cli_args_json(text);
    return printed.text();
}

// No text stands for a start without `--json` and prints nothing. An empty string is different: it
// is parsed and fails with an end-of-input error. `printed` includes the closing newline.
struct LineCase {
    std::optional<std::string> text;
    std::string printed;
};

// Each case pins the whole output, so the wording of an error and its position count as part of
// the contract. The messages appear in debug form, which is why quotes inside them carry a
// backslash.
TEST(LaunchRecord, PrintedLines) {
    // The two required lists without braces, 56 characters long, so that a case can put other keys
    // before or after them. Braced, they make 58 characters, and in the case with a second value
    // the extra `{` is found at column 60.
    const std::string lists = R"("initial_rendering_monitors": [], "immersive_assets": [])";
    // The grid cases share a prefix of 21 characters, `{"fixed_row_column": `. The bracket is
    // column 22, so `2.0` ends at 25 and a third element starts at 29. Floats are refused even
    // when whole: `1e1` is read as 10.0, not as the integer 10. 2147483648 is one more than a
    // 32-bit signed integer can hold and is refused, not wrapped.
    const LineCase cases[] = {
        // Without --json nothing is printed.
        {std::nullopt, ""},
        // The smallest record: both lists, nothing else.
        {"{" + lists + "}", "Parsed CLI Args: " + empty_debug + "\n"},
        // The first required key missing in declaration order is named.
        {"{}", "Failed to parse CLI Args: Error(\"missing field `initial_rendering_monitors`\", line: 1, column: 2)\n"},
        {R"({"initial_rendering_monitors": []})",
         "Failed to parse CLI Args: Error(\"missing field `immersive_assets`\", line: 1, column: 34)\n"},
        // Keys that name no field are skipped; null is the same as a missing optional.
        {R"({"monitor": null, )" + lists + R"(, "extra": 1})", "Parsed CLI Args: " + empty_debug + "\n"},
        // Blank lines after the record are fine; a second value is not.
        {"{" + lists + "}\n\n \r\n\t", "Parsed CLI Args: " + empty_debug + "\n"},
        {"{" + lists + "} {}", "Failed to parse CLI Args: Error(\"trailing characters\", line: 1, column: 60)\n"},
        // The array form needs all six values.
        {"[null, null, null, [], null, []]", "Parsed CLI Args: " + empty_debug + "\n"},
        {"[null, null, null, []]",
         "Failed to parse CLI Args: Error(\"invalid length 4, expected struct CliArgs with 6 elements\", line: 1, "
         "column: 22)\n"},
        // The grid takes exactly two integers.
        {R"({"fixed_row_column": [2, 3], )" + lists + "}",
         "Parsed CLI Args: CliArgs { monitor: None, ar_device: None, fixed_row_column: Some((2, 3)), "
         "initial_rendering_monitors: [], tavrex_display_setup: None, immersive_assets: [] }\n"},
        {R"({"fixed_row_column": [2.0, 3], )" + lists + "}",
         "Failed to parse CLI Args: Error(\"invalid type: floating point `2.0`, expected i32\", line: 1, column: "
         "25)\n"},
        {R"({"fixed_row_column": [1e1, 3], )" + lists + "}",
         "Failed to parse CLI Args: Error(\"invalid type: floating point `10.0`, expected i32\", line: 1, column: "
         "25)\n"},
        {R"({"fixed_row_column": [2], )" + lists + "}",
         "Failed to parse CLI Args: Error(\"invalid length 1, expected a tuple of size 2\", line: 1, column: 24)\n"},
        {R"({"fixed_row_column": [2, 3, 4], )" + lists + "}",
         "Failed to parse CLI Args: Error(\"trailing characters\", line: 1, column: 29)\n"},
        {R"({"fixed_row_column": {"rows": 2}, )" + lists + "}",
         "Failed to parse CLI Args: Error(\"invalid type: map, expected a tuple of size 2\", line: 1, column: 21)\n"},
        {R"({"fixed_row_column": [2147483648, 1], )" + lists + "}",
         "Failed to parse CLI Args: Error(\"invalid value: integer `2147483648`, expected i32\", line: 1, column: "
         "32)\n"},
        // Glasses kinds in both forms; a name that is no kind fails the whole record.
        {R"({"ar_device": "Xreal", )" + lists + "}",
         "Parsed CLI Args: CliArgs { monitor: None, ar_device: Some(Xreal), fixed_row_column: None, "
         "initial_rendering_monitors: [], tavrex_display_setup: None, immersive_assets: [] }\n"},
        {R"({"ar_device": {"Remote": "10.0.0.2:4242"}, )" + lists + "}",
         "Parsed CLI Args: CliArgs { monitor: None, ar_device: Some(Remote(\"10.0.0.2:4242\")), fixed_row_column: "
         "None, "
         "initial_rendering_monitors: [], tavrex_display_setup: None, immersive_assets: [] }\n"},
        {R"({"ar_device": "Hololens", )" + lists + "}",
         "Failed to parse CLI Args: Error(\"unknown variant `Hololens`, expected one of `Virtual`, `Xreal`, "
         "`XrealOne`, "
         "`Rokid`, `Nreal`, `RayNeo`, `Viture`, `Remote`\", line: 1, column: 24)\n"},
        // Lists are required and refuse null.
        {R"({"initial_rendering_monitors": null, "immersive_assets": []})",
         "Failed to parse CLI Args: Error(\"invalid type: null, expected a sequence\", line: 1, column: 35)\n"},
        {R"({"initial_rendering_monitors": [], "immersive_assets": {}})",
         "Failed to parse CLI Args: Error(\"invalid type: map, expected a sequence\", line: 1, column: 55)\n"},
        // One bad asset fails the whole record.
        {R"({"initial_rendering_monitors": [], "immersive_assets": [{"name": "room"}]})",
         "Failed to parse CLI Args: Error(\"missing field `path`\", line: 1, column: 72)\n"},
        {R"({"initial_rendering_monitors": [], "immersive_assets": [["room"]]})",
         "Failed to parse CLI Args: Error(\"invalid length 1, expected struct ImmersiveAsset with 2 elements\", line: "
         "1, column: 64)\n"},
        {R"({"initial_rendering_monitors": [], "immersive_assets": ["room"]})",
         "Failed to parse CLI Args: Error(\"invalid type: string \\\"room\\\", expected struct ImmersiveAsset\", line: "
         "1, column: 62)\n"},
        // So does one bad monitor.
        {R"({"initial_rendering_monitors": [{"id": 1}], "immersive_assets": []})",
         "Failed to parse CLI Args: Error(\"missing field `name`\", line: 1, column: 41)\n"},
        {R"({"tavrex_display_setup": "desk", "tavrex_display_setup": "desk", )" + lists + "}",
         "Failed to parse CLI Args: Error(\"duplicate field `tavrex_display_setup`\", line: 1, column: 55)\n"},
        // Not a record at all.
        {"", "Failed to parse CLI Args: Error(\"EOF while parsing a value\", line: 1, column: 0)\n"},
        {"\"desk\"",
         "Failed to parse CLI Args: Error(\"invalid type: string \\\"desk\\\", expected struct CliArgs\", line: 1, "
         "column: 6)\n"},
        {"{\"initial_rendering_monitors\": [],\n \"immersive_assets\": [],\n}",
         "Failed to parse CLI Args: Error(\"trailing comma\", line: 3, column: 1)\n"},
        // Deep nesting is refused by type or skipped, never followed down.
        {"{\"tavrex_display_setup\": " + std::string(200, '[') + std::string(200, ']') + ", " + lists + "}",
         "Failed to parse CLI Args: Error(\"invalid type: sequence, expected a string\", line: 1, column: 25)\n"},
        {"{\"extra\": " + std::string(200, '[') + std::string(200, ']') + ", " + lists + "}",
         "Parsed CLI Args: " + empty_debug + "\n"},
    };
    for (const auto& c : cases) {
        std::optional<CliArgs> result;
        EXPECT_EQ(printed_by(c.text, result), c.printed) << c.text.value_or("(no text)");
        // A record comes back exactly when the success line was printed.
        EXPECT_EQ(result.has_value(), c.printed.starts_with("Parsed")) << c.text.value_or("(no text)");
    }
}

// Sets every field at once and checks both outcomes of one parse, the record and the printed line.
TEST(LaunchRecord, FilledRecord) {
    // The object form `{"Nreal": null}` must mean the same as the plain name. The grid takes -1
    // and 0, since reading checks the integer type and not whether the numbers make a usable grid.
    // The asset gives `path` before `name`, so keys have to be matched by name and not by
    // position. The raw string keeps its backslashes for the JSON reader, which turns `\\` into
    // one backslash and `\n` into a line break.
    const std::string text =
        R"({"monitor": )" + compact(primary_monitor()) +
        R"(, "ar_device": {"Nreal": null}, "fixed_row_column": [-1, 0],)"
        R"( "initial_rendering_monitors": [)" +
        compact(primary_monitor()) + "," + compact(records_test::picked_window()) +
        R"(], "tavrex_display_setup": "desk \"two\"\n", "immersive_assets": [{"path": "C:\\scenes\\room.glb", "name": "room"}]})";
    std::optional<CliArgs> result;
    const std::string printed = printed_by(text, result);
    // Without a record `*result` below would be undefined, so the test stops here when the parse
    // failed.
    ASSERT_TRUE(result);
    CliArgs expected;
    expected.monitor = primary_monitor();
    expected.ar_device = corvell::ar_device::Nreal{};
    expected.fixed_row_column = std::pair{-1, 0};
    // The list must keep the order of the text, the monitor first and the picked window second,
    // because the comparison goes element by element.
    expected.initial_rendering_monitors = {primary_monitor(), records_test::picked_window()};
    expected.tavrex_display_setup = "desk \"two\"\n";
    // The values go in as name, then path, the reverse of their order in the text above.
    expected.immersive_assets = {ImmersiveAsset{"room", "C:\\scenes\\room.glb"}};
    EXPECT_EQ(*result, expected);
    // The monitors' own debug text comes from `to_debug`, so this check covers how the line is put
    // together around them. The line break in the setup's name is printed as an escape, which
    // keeps the whole record on one output line.
    EXPECT_EQ(printed, "Parsed CLI Args: CliArgs { monitor: Some(" + to_debug(primary_monitor()) +
                           "), ar_device: Some(Nreal), fixed_row_column: Some((-1, 0)), initial_rendering_monitors: [" +
                           to_debug(primary_monitor()) + ", " + to_debug(records_test::picked_window()) +
                           "], tavrex_display_setup: Some(\"desk \\\"two\\\"\\n\"), immersive_assets: "
                           "[ImmersiveAsset { name: \"room\", path: \"C:\\\\scenes\\\\room.glb\" }] }\n");
}

// A default `CliArgs` prints the same text that `PrintedLines` expects for the smallest accepted
// record, so giving two empty lists and giving nothing lead to the same start.
TEST(LaunchRecord, EmptyRecordIsTheDefault) {
    EXPECT_EQ(to_debug(CliArgs{}), empty_debug);
    // What the windowed mode starts with when no usable record was given.
    EXPECT_EQ(parse_cli_args_json(std::nullopt).value_or(CliArgs{}), CliArgs{});
}

}  // namespace
