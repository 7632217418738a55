// Declared records, enums and maps: golden texts, round trips and the reading rules.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "test_records.hpp"

namespace {

using namespace corvell_test;
using corvell::json::from_json;
using corvell::json::to_debug;

// Shared sample for the golden, debug and round-trip tests, so changing a value here means
// changing the expected texts too. The name holds the characters \\.\DISPLAY1. JSON and debug text
// each double those backslashes, and a plain C++ literal doubles them again, which is why two of
// them appear as eight in the expected debug text.
Window display_window() { return Window{7, "\\\\.\\DISPLAY1", -1920, 1.25, Display{90.0f, 59.94f, true}, Fps::F120}; }

// Holds text that is already produced, so one table can mix records, enums and maps of different
// types. A failed write through pretty or compact arrives here as "error: ..." and shows up as a
// mismatch.
struct GoldenCase {
    std::string written;
    const char* expected;
};

TEST(corvell_json_records, GoldenTexts) {
    Launch empty;
    HotKeys keys;
    keys.hotkeys[HotKey::BackToApp] = std::vector<std::string>{"SuperLeft", "KeyE"};
    // The key is present with an empty optional, so it is written as "Recenter": null. Leaving the
    // key out of the map would drop it from the text.
    keys.hotkeys[HotKey::Recenter] = std::nullopt;
    keys.mouse[HotKey::BackToApp] = Button{Middle{}};
    // Pairs with the Middle button above: a variant without payload becomes a bare name, one with
    // a payload becomes {"Unknown":4}.
    keys.mouse[HotKey::Recenter] = Button{Unknown{4}};
    // The texts are compared byte for byte, spaces and line breaks included. The Deactivate case
    // cuts the text to 21 characters, which ends just after "id":7; that is enough to show the
    // variant's name and the start of its payload.
    const GoldenCase cases[] = {
        // Empty lists and maps stay on the key's line; absent optionals are written as null.
        {pretty(empty),
         "{\n  \"monitor\": null,\n  \"fixed_row_column\": null,\n  \"initial_monitors\": [],\n"
         "  \"setup\": null,\n  \"assets\": []\n}"},
        {pretty(HotKeys{}), "{\n  \"hotkeys\": {},\n  \"mouse\": {}\n}"},
        // Keys in declaration order, enums externally tagged, integers plain.
        {compact(display_window()),
         R"({"id":7,"name":"\\\\.\\DISPLAY1","x":-1920,"scale_factor":1.25,)"
         R"("window_type":{"Display":{"rotation":90.0,"refresh_rate":59.94,"is_primary":true}},"fps":"F120"})"},
        {compact(keys),
         R"({"hotkeys":{"BackToApp":["SuperLeft","KeyE"],"Recenter":null},"mouse":{"BackToApp":"Middle","Recenter":{"Unknown":4}}})"},
        {pretty(keys),
         "{\n  \"hotkeys\": {\n    \"BackToApp\": [\n      \"SuperLeft\",\n      \"KeyE\"\n    ],\n"
         "    \"Recenter\": null\n  },\n  \"mouse\": {\n    \"BackToApp\": \"Middle\",\n"
         "    \"Recenter\": {\n      \"Unknown\": 4\n    }\n  }\n}"},
        // Messages: unit variants as names, payloads under the variant's name.
        {compact(Message{Ping{}}), R"("Ping")"},
        {compact(Message{AddDisplay{1920, 1080}}), R"({"AddDisplay":[1920.0,1080.0]})"},
        {compact(Message{AddDisplay{std::numeric_limits<float>::quiet_NaN(), 1}}), R"({"AddDisplay":[null,1.0]})"},
        {compact(Message{std::in_place_index<3>, display_window()}).substr(0, 21), R"({"Deactivate":{"id":7)"},
        {compact(Message{std::string("line\nbreak")}), R"({"ShowPopup":"line\nbreak"})"},
        {compact(Message{Filter{Madgwick{0.025}}}), R"({"SetFilter":{"Madgwick":{"beta":0.025}}})"},
        {compact(Filter{FusionAhrs{0.5f, 2000.0f, 10.0f, 20.0f}}),
         R"({"FusionAhrs":{"gain":0.5,"gyroscope_range":2000.0,"acceleration_rejection":10.0,"magnetic_rejection":20.0}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(corvell_json_records, DebugTextComesFromTheSameFieldList) {
    // Debug floats follow their own exponent limits: 1e-5f reads 1e-5 here, while the JSON writer
    // keeps 32-bit values plain down to exponent -6.
    const GoldenCase cases[] = {
        {to_debug(Launch{}),
         "Launch { monitor: None, fixed_row_column: None, initial_monitors: [], setup: None, assets: [] }"},
        {to_debug(Vec3{0, 0, 1e-5f}), "(0.0, 0.0, 1e-5)"},  // a record stored as a sequence
        {to_debug(Filter{Plain{}}), "Plain"},
        {to_debug(Filter{Mahony{0.5, 0.0}}), "Mahony { kp: 0.5, ki: 0.0 }"},
        {to_debug(Button{Unknown{4}}), "Unknown(4)"},
        {to_debug(Message{AddDisplay{1920, 1080}}), "AddDisplay(1920.0, 1080.0)"},
        {to_debug(Message{std::string("hi")}), "ShowPopup(\"hi\")"},
        {to_debug(std::optional<std::pair<int, int>>{{2, 3}}), "Some((2, 3))"},
        {to_debug(display_window()),
         "Window { id: 7, name: \"\\\\\\\\.\\\\DISPLAY1\", x: -1920, scale_factor: 1.25, "
         "window_type: Display { rotation: 90.0, refresh_rate: 59.94, is_primary: true }, fps: F120 }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(corvell_json_records, RoundTrips) {
    expect_round_trip(Settings{});
    // 1e-7f is written in exponent notation and 0.02f in plain digits, so both number forms are
    // read back.
    expect_round_trip(Settings{{-1.5f, 1e-7f}, 0.02f, true, false, false});
    expect_round_trip(display_window());
    // Extreme values: the largest 32-bit unsigned id, the smallest 32-bit int, and a scale that
    // would become zero if it passed through a float. The minimum is spelled as a subtraction
    // because 2147483648 itself does not fit a 32-bit int.
    expect_round_trip(Window{4294967295u, "picked \"window\"", -2147483647 - 1, 1e-300, Picked{true}, Fps::F30});
    Launch launch;
    // From here the optionals and lists are filled, the opposite of the empty Launch in the golden
    // texts.
    launch.monitor = display_window();
    launch.fixed_row_column = std::pair{2, 3};
    launch.initial_monitors = {display_window(), Window{}};
    launch.setup = "desk";
    launch.assets = {Asset{"room", "C:\\assets\\room.glb"}};
    expect_round_trip(launch);
    HotKeys keys;
    // An empty list inside the optional must come back as an empty list, not as an absent value:
    // it is written as [], while nullopt is written as null.
    keys.hotkeys[HotKey::BringAppToCurrentDisplay] = std::vector<std::string>{};
    keys.mouse[HotKey::Recenter] = Button{Left{}};
    expect_round_trip(keys);
    expect_round_trip(Filter{Plain{}});
    expect_round_trip(Filter{FusionAhrs{0.5f, 0.0f, 10.0f, 20.0f}});
    expect_round_trip(Message{Ping{}});
    // Alternatives 2 and 3 both hold a Window, so the index has to be given; the payload type
    // alone could not choose between them.
    expect_round_trip(Message{std::in_place_index<2>, display_window()});
    expect_round_trip(Message{std::in_place_index<3>, display_window()});  // same payload type, own name
}

// The reason is printed only when a case fails; it is never compared with the reader's error text.
struct ReadCase {
    const char* text;
    const char* why;
};

// Checks only that the text reads. What the fields then contain is checked in ReadValues.
TEST(corvell_json_records, AcceptedForms) {
    // The array form matches values to fields by position: monitor, fixed_row_column,
    // initial_monitors, setup, assets.
    const ReadCase launches[] = {
        {R"({"initial_monitors": [], "assets": []})", "optional keys may be absent"},
        {R"({"monitor": null, "initial_monitors": [], "assets": [], "extra": {"deep": [1, {"x": null}]}})",
         "keys that name no field are skipped with their value"},
        {R"({"assets": [], "initial_monitors": []})", "members in any order"},
        {"[null, null, [], null, []]", "a record as the array of its values"},
        {"\r\n\t {\"initial_monitors\": [], \"assets\": []}\n\n", "whitespace around the value"},
        {R"({"initial_monitors": [[7, "n", -1, 1, {"PickedTarget": [false]}, "F30"]], "assets": [["a", "b"]]})",
         "nested records and struct variants as arrays"},
        {R"({"initial_monitors": [{"id": 1, "name": "", "x": 0, "scale_factor": 1, "window_type": {"Display": {"rotation": 0, "refresh_rate": 60, "is_primary": true, "hdr": 1}}, "fps": {"F60": null}}], "assets": []})",
         "integers into floats, unknown keys inside a variant, a unit variant as an object with null"},
    };
    for (const auto& c : launches) {
        EXPECT_EQ(read_error<Launch>(c.text), "ok") << c.why;
    }
}

TEST(corvell_json_records, ReadValues) {
    auto launch = from_json<Launch>(
        R"({"fixed_row_column": [2, 3], "initial_monitors": [], "setup": "desk", "assets": []})");
    ASSERT_TRUE(launch);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(launch->fixed_row_column, (std::pair{2, 3}));
    EXPECT_EQ(launch->setup, "desk");
    EXPECT_FALSE(launch->monitor);

    // Map keys differ from record fields here: a record that names the same field twice is
    // refused, as RefusedForms shows.
    auto keys = from_json<HotKeys>(R"({"hotkeys": {"Recenter": ["A"], "Recenter": ["B"]}, "mouse": {}})");
    ASSERT_TRUE(keys);  // a map key given twice keeps the later value
    EXPECT_EQ(keys->hotkeys.at(HotKey::Recenter), (std::vector<std::string>{"B"}));

    // The payload's array fills the fields in order, so 1.0 becomes kp and 0.01 becomes ki.
    auto filter = from_json<Filter>(R"({"Mahony": [1.0, 0.01]})");
    ASSERT_TRUE(filter);
    EXPECT_EQ(std::get<Mahony>(*filter), (Mahony{1.0, 0.01}));
    auto plain = from_json<Filter>(R"({"Plain": null})");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::holds_alternative<Plain>(*plain));
}

// Any error passes, whatever its text, so a new case should contain just the one fault it names; a
// stray typo would also make it pass.
TEST(corvell_json_records, RefusedForms) {
    const ReadCase launches[] = {
        {R"({"fixed_row_column": [2.0, 3], "initial_monitors": [], "assets": []})", "integers only in the pair"},
        {R"({"fixed_row_column": [2], "initial_monitors": [], "assets": []})", "a pair needs two values"},
        {R"({"initial_monitors": null, "assets": []})", "a list refuses null"},
        {"[null, null, [], []]", "the array form needs every value"},
        {R"({"initial_monitors": [], "assets": [{"name": "a"}]})", "a nested record's missing field fails the whole"},
        {R"({"initial_monitors": [{"id": 1, "name": "", "x": 0, "scale_factor": 1, "window_type": "Display", "fps": "F60"}], "assets": []})",
         "a struct variant as a bare name"},
        {R"({"initial_monitors": [], "assets": [], "setup": "a", "setup": "a"})",
         "a repeated field, even with the same value"},
        {R"({"initial_monitors": [], "assets": []}, )", "a comma after the value"},
    };
    for (const auto& c : launches) {
        EXPECT_NE(read_error<Launch>(c.text), "ok") << c.why;
    }
}

}  // namespace
