// The general settings, key bindings and global hotkeys: their fresh files byte for byte,
// what reads back, and what a damaged file fails with.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/input_codes.hpp"
#include "record_json.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/hook_button.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/input_controller.hpp"

namespace {

using ostrel::Key;
using ostrel::KeyCode;
using ostrel::MouseButtonKind;
using record_json::compact;
using record_json::pretty;
using record_json::read_error;
using record_json::rewritten;
using tessary::data::AppSettings;
using tessary::data::GlobalHotKeys;
using tessary::data::HookButton;
using tessary::data::HotKeyEvent;
using tessary::data::InputAction;
using tessary::data::InputController;
using tessary::data::KeyCombination;

template <class T>
T read(std::string_view text) {
    auto r = corvell::json::from_json<T>(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : r.error().to_string());
    return r ? r.value() : T{};
}

// ---- fresh files --------------------------------------------------------------------------

TEST(SettingsRecords, FreshGeneralSettingsFile) {
    EXPECT_EQ(pretty(AppSettings{}),
              "{\n"
              "  \"menu_position\": [\n"
              "    50.0,\n"
              "    50.0\n"
              "  ],\n"
              "  \"camera_fov_angle\": 45.0,\n"
              "  \"show_system_info\": false,\n"
              "  \"should_show_recenter_hint\": true,\n"
              "  \"auto_sync_monitors\": true\n"
              "}");
}

TEST(SettingsRecords, FreshKeyBindingsFile) {
    EXPECT_EQ(pretty(InputController{}),
              "{\n"
              "  \"key_bindings\": {\n"
              "    \"Forward\": [\n      \"KeyW\"\n    ],\n"
              "    \"Back\": [\n      \"KeyS\"\n    ],\n"
              "    \"Left\": [\n      \"KeyA\"\n    ],\n"
              "    \"Right\": [\n      \"KeyD\"\n    ],\n"
              "    \"Up\": [\n      \"KeyE\"\n    ],\n"
              "    \"Down\": [\n      \"KeyQ\"\n    ],\n"
              "    \"Run\": [\n      \"ShiftLeft\"\n    ],\n"
              "    \"Recenter\": [\n      \"KeyR\"\n    ],\n"
              "    \"StartCalibration\": [\n      \"Space\"\n    ],\n"
              "    \"CurvatureIncrease\": [\n      \"KeyC\"\n    ],\n"
              "    \"CurvatureDecrease\": [\n      \"KeyV\"\n    ],\n"
              "    \"SyncDisplaysPositions\": [\n      \"KeyP\"\n    ]\n"
              "  },\n"
              "  \"mouse_key_grab_to_move\": \"Left\",\n"
              "  \"mouse_key_grab_to_rotate\": \"Right\",\n"
              "  \"sensitivity\": 1.0,\n"
              "  \"rotation_sensitivity\": 0.02,\n"
              "  \"walk_speed\": 5.0,\n"
              "  \"run_speed\": 15.0\n"
              "}");
}

TEST(SettingsRecords, FreshGlobalHotkeysFile) {
    EXPECT_EQ(pretty(GlobalHotKeys{}),
              "{\n"
              "  \"hotkeys\": {\n"
              "    \"BackToTavrex\": [\n"
              "      \"SuperLeft\",\n"
              "      \"KeyE\"\n"
              "    ],\n"
              "    \"BringAppToCurrentDisplay\": null,\n"
              "    \"Recenter\": null\n"
              "  },\n"
              "  \"mouse_shortcuts\": {\n"
              "    \"BackToTavrex\": \"Middle\",\n"
              "    \"BringAppToCurrentDisplay\": null,\n"
              "    \"Recenter\": null\n"
              "  }\n"
              "}");
}

TEST(SettingsRecords, FreshFilesReadBackAsTheDefaults) {
    EXPECT_EQ(read<AppSettings>(pretty(AppSettings{})), AppSettings{});
    EXPECT_EQ(read<InputController>(pretty(InputController{})), InputController{});
    EXPECT_EQ(read<GlobalHotKeys>(pretty(GlobalHotKeys{})), GlobalHotKeys{});
    // The one-line form reads the same as the pretty one.
    EXPECT_EQ(read<InputController>(compact(InputController{})), InputController{});
    EXPECT_EQ(read<GlobalHotKeys>(compact(GlobalHotKeys{})), GlobalHotKeys{});
}

// ---- what reads -------------------------------------------------------------------------

TEST(SettingsRecords, GeneralSettingsAcceptedForms) {
    const AppSettings changed{{10.5f, -3.0f}, 90.0f, true, false, false};
    struct Case {
        const char* text;
        AppSettings expected;
    };
    const Case cases[] = {
        // Members in any order, whole numbers into floats.
        {R"({"auto_sync_monitors":false,"should_show_recenter_hint":false,"show_system_info":true,)"
         R"("camera_fov_angle":90,"menu_position":[10.5,-3]})",
         changed},
        // Members that name no field are skipped, well-formed values and all.
        {R"({"menu_position":[10.5,-3],"camera_fov_angle":90,"show_system_info":true,"theme":{"dark":[1,2]},)"
         R"("should_show_recenter_hint":false,"auto_sync_monitors":false})",
         changed},
        // The record as an array of its values in declaration order.
        {R"([[10.5,-3],90,true,false,false])", changed},
    };
    for (const auto& c : cases) EXPECT_EQ(read<AppSettings>(c.text), c.expected) << c.text;
}

TEST(SettingsRecords, KeyBindingsWithoutAnActionLoadUnbound) {
    const InputController controller = read<InputController>(
        R"({"key_bindings":{"Forward":["KeyW"],"Recenter":[],"Back":["ControlLeft","KeyS"],"Back":["KeyX"]},)"
        R"("mouse_key_grab_to_move":{"Other":8},"mouse_key_grab_to_rotate":"Middle",)"
        R"("sensitivity":2,"rotation_sensitivity":0.5,"walk_speed":1,"run_speed":3})");
    EXPECT_EQ(controller.binding(InputAction::Run), nullptr);
    ASSERT_NE(controller.binding(InputAction::Recenter), nullptr);
    EXPECT_TRUE(controller.binding(InputAction::Recenter)->empty());
    // A name given twice in a map keeps its later value.
    EXPECT_EQ(*controller.binding(InputAction::Back), KeyCombination{KeyCode::KeyX});
    EXPECT_EQ(controller.mouse_key_grab_to_move, ostrel::MouseButton::other(8));
    EXPECT_EQ(controller.mouse_key_grab_to_rotate, MouseButtonKind::Middle);
    EXPECT_EQ(controller.key_bindings.size(), 3u);
}

TEST(SettingsRecords, HotkeysReadNullAndMissingEventsAsNotSet) {
    const GlobalHotKeys keys = read<GlobalHotKeys>(
        R"({"hotkeys":{"Recenter":["ControlLeft","KeyR"],"BackToTavrex":null},)"
        R"("mouse_shortcuts":{"Recenter":{"Unknown":4},"BackToTavrex":{"Middle":null}}})");
    EXPECT_EQ(keys.hotkey(HotKeyEvent::BackToTavrex), nullptr);              // null
    EXPECT_EQ(keys.hotkey(HotKeyEvent::BringAppToCurrentDisplay), nullptr);  // missing
    ASSERT_NE(keys.hotkey(HotKeyEvent::Recenter), nullptr);
    EXPECT_EQ(*keys.hotkey(HotKeyEvent::Recenter), (KeyCombination{KeyCode::ControlLeft, KeyCode::KeyR}));
    EXPECT_EQ(keys.mouse_shortcut(HotKeyEvent::Recenter), HookButton::unknown(4));
    EXPECT_EQ(keys.mouse_shortcut(HotKeyEvent::BackToTavrex), HookButton::middle());
    EXPECT_EQ(keys.mouse_shortcut(HotKeyEvent::BringAppToCurrentDisplay), std::nullopt);
    // A mouse shortcut with a number is written back unchanged.
    EXPECT_EQ(compact(keys), R"({"hotkeys":{"BackToTavrex":null,"Recenter":["ControlLeft","KeyR"]},)"
                             R"("mouse_shortcuts":{"BackToTavrex":"Middle","Recenter":{"Unknown":4}}})");
}

TEST(SettingsRecords, HotKeyEventReadsAsNameOrObject) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    const Case cases[] = {
        {R"("BackToTavrex")", "ok"},
        {R"({"Recenter":null})", "ok"},
        // Any other name lists the three in their order.
        {R"("Other")",
         "unknown variant `Other`, expected one of `BackToTavrex`, `BringAppToCurrentDisplay`, `Recenter` at line 1 "
         "column 7"},
        // A unit variant carries nothing.
        {R"({"Recenter":1})", "invalid type: integer `1`, expected unit at line 1 column 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<HotKeyEvent>(c.text), c.outcome) << c.text;
    EXPECT_EQ(read<HotKeyEvent>(R"({"Recenter":null})"), HotKeyEvent::Recenter);
    EXPECT_EQ(corvell::json::to_debug(HotKeyEvent::BringAppToCurrentDisplay), "BringAppToCurrentDisplay");
}

// ---- what fails -------------------------------------------------------------------------

struct Refused {
    const char* text;
    const char* error;
};

// The defaults with one member replaced, as one line.
std::string input_controller_with(const std::string& member, const std::string& value) {
    std::string text = compact(InputController{});
    const std::string key = "\"" + member + "\":";
    const auto start = text.find(key) + key.size();
    auto end = start;
    int depth = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if ((c == ',' && depth == 0) || depth < 0) break;
    }
    return text.replace(start, end - start, value);
}

TEST(SettingsRecords, GeneralSettingsRefusals) {
    const Refused cases[] = {
        // The menu position is exactly two numbers.
        {R"({"menu_position":[50],"camera_fov_angle":45,"show_system_info":false,"should_show_recenter_hint":true,"auto_sync_monitors":true})",
         "invalid length 1, expected a tuple of size 2 at line 1 column 21"},
        {R"({"menu_position":[50,50,50],"camera_fov_angle":45,"show_system_info":false,"should_show_recenter_hint":true,"auto_sync_monitors":true})",
         "trailing characters at line 1 column 25"},
        // Every field is required, and none may be given twice.
        {R"({"menu_position":[50,50],"camera_fov_angle":45,"show_system_info":false,"should_show_recenter_hint":true})",
         "missing field `auto_sync_monitors` at line 1 column 105"},
        {R"({"menu_position":[50,50],"camera_fov_angle":45,"camera_fov_angle":45})",
         "duplicate field `camera_fov_angle` at line 1 column 65"},
        // Null is no number, and not a bool either.
        {R"({"menu_position":[50,50],"camera_fov_angle":null})",
         "invalid type: null, expected f32 at line 1 column 48"},
        {R"({"menu_position":[50,50],"camera_fov_angle":45,"show_system_info":null})",
         "invalid type: null, expected a boolean at line 1 column 70"},
        // The record's own texts for a wrong kind and a short array.
        {R"("settings")", "invalid type: string \"settings\", expected struct AppSettings at line 1 column 10"},
        {R"([[50,50],45])", "invalid length 2, expected struct AppSettings with 5 elements at line 1 column 12"},
        {R"({"menu_position":"middle"})",
         "invalid type: string \"middle\", expected a tuple of size 2 at line 1 column 25"},
        // A settings file holds one value and nothing else.
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {R"([[50,50],45,false,true,true],)", "trailing characters at line 1 column 29"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<AppSettings>(c.text), c.error) << c.text;
}

TEST(SettingsRecords, KeyBindingsRefusals) {
    const Refused cases[] = {
        // An action outside the list fails the whole record.
        {R"({"Forward":["KeyW"],"Jump":["Space"]})",
         "unknown variant `Jump`, expected one of `Forward`, `Back`, `Left`, `Right`, `Up`, `Down`, `Run`, `Recenter`, "
         "`StartCalibration`, `CurvatureIncrease`, `CurvatureDecrease`, `SyncDisplaysPositions` at line 1 column 42"},
        // A key list may be empty but not null.
        {R"({"Forward":null})", "invalid type: null, expected a sequence at line 1 column 31"},
        {R"(["Forward"])", "invalid type: sequence, expected a map at line 1 column 16"},
        {R"({"Forward":["KeyW","Jump"]})", "unknown variant `Jump`, expected one of `Unidentified`"},
    };
    for (const auto& c : cases) {
        const std::string got = read_error<InputController>(input_controller_with("key_bindings", c.text));
        EXPECT_TRUE(got.starts_with(c.error)) << c.text << " gave " << got;
    }
    const Refused whole_record[] = {
        {"{}", "missing field `key_bindings` at line 1 column 2"},
        {R"("bindings")", "invalid type: string \"bindings\", expected struct InputController at line 1 column 10"},
        {R"([{},"Left","Right"])",
         "invalid length 3, expected struct InputController with 7 elements at line 1 column 19"},
    };
    for (const auto& c : whole_record) EXPECT_EQ(read_error<InputController>(c.text), c.error) << c.text;
    EXPECT_EQ(read_error<InputController>(input_controller_with("mouse_key_grab_to_move", R"("Other")")),
              "invalid type: unit variant, expected newtype variant at line 1 column 308");
}

TEST(SettingsRecords, HotkeysRefusals) {
    const Refused cases[] = {
        // A numbered button refuses its bare name and numbers beyond 32 bits.
        {R"({"hotkeys":{},"mouse_shortcuts":{"Recenter":"Unknown"}})",
         "invalid type: unit variant, expected newtype variant at line 1 column 54"},
        {R"({"hotkeys":{},"mouse_shortcuts":{"Recenter":{"Unknown":4294967296}}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 65"},
        {R"({"hotkeys":{},"mouse_shortcuts":{"Recenter":"Wheel"}})",
         "unknown variant `Wheel`, expected one of `Left`, `Right`, `Middle`, `Unknown` at line 1 column 51"},
        // Map names are events.
        {R"({"hotkeys":{"Jump":null},"mouse_shortcuts":{}})",
         "unknown variant `Jump`, expected one of `BackToTavrex`, `BringAppToCurrentDisplay`, `Recenter` at line 1 "
         "column 18"},
        {R"({"hotkeys":[],"mouse_shortcuts":{}})", "invalid type: sequence, expected a map at line 1 column 11"},
        {R"({"hotkeys":{"Recenter":"KeyR"},"mouse_shortcuts":{}})",
         "invalid type: string \"KeyR\", expected a sequence at line 1 column 29"},
        {R"({"hotkeys":{}})", "missing field `mouse_shortcuts` at line 1 column 14"},
        {R"([{}])", "invalid length 1, expected struct GlobalHotKeys with 2 elements at line 1 column 4"},
        {"7", "invalid type: integer `7`, expected struct GlobalHotKeys at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<GlobalHotKeys>(c.text), c.error) << c.text;
}

TEST(SettingsRecords, NonFiniteFloatsNeverReachAFile) {
    AppSettings settings;
    settings.camera_fov_angle = std::numeric_limits<float>::infinity();
    // A null in the file would throw every other setting away at the next start.
    EXPECT_EQ(pretty(settings), "error: float must be finite to be stored, got inf");
    // The one-line form writes null, which no reader takes for a number.
    const std::string line = compact(settings);
    EXPECT_NE(line.find("\"camera_fov_angle\":null"), std::string::npos);
    EXPECT_EQ(read_error<AppSettings>(line), "invalid type: null, expected f32 at line 1 column 52");
}

TEST(SettingsRecords, DebugTexts) {
    EXPECT_EQ(corvell::json::to_debug(AppSettings{}),
              "AppSettings { menu_position: (50.0, 50.0), camera_fov_angle: 45.0, show_system_info: false, "
              "should_show_recenter_hint: true, auto_sync_monitors: true }");
    EXPECT_EQ(corvell::json::to_debug(std::optional<HookButton>(HookButton::unknown(3))), "Some(Unknown(3))");
    EXPECT_EQ(corvell::json::to_debug(std::optional<HookButton>(HookButton::middle())), "Some(Middle)");
    EXPECT_EQ(corvell::json::to_debug(std::optional<HookButton>()), "None");
}

// ---- key tests on the bindings ------------------------------------------------------------

// The engine's keyboard state as far as the bindings ask it: every key, unnamed ones with
// their native codes.
struct Keyboard {
    std::vector<ostrel::Key> held;
    std::vector<ostrel::Key> pressed_this_frame;
    bool pressed(const ostrel::Key& k) const { return std::find(held.begin(), held.end(), k) != held.end(); }
    bool just_pressed(const ostrel::Key& k) const {
        return std::find(pressed_this_frame.begin(), pressed_this_frame.end(), k) != pressed_this_frame.end();
    }
};

TEST(SettingsRecords, BindingsAskForEveryKeyOfTheirList) {
    InputController controller;
    controller.key_bindings[InputAction::Recenter] = {KeyCode::ControlLeft, KeyCode::KeyR};
    controller.key_bindings[InputAction::StartCalibration] = {};
    controller.key_bindings.erase(InputAction::Run);
    const auto unnamed = [](std::uint32_t code) { return ostrel::Key::unidentified(ostrel::NativeKeyCode::xkb(code)); };
    controller.key_bindings[InputAction::Up] = {unnamed(300)};
    struct Case {
        InputAction action;
        Keyboard keyboard;
        bool pressed;
        bool just_pressed;
    };
    const Case cases[] = {
        // One key: held, and pressed in this frame.
        {InputAction::Forward, {{KeyCode::KeyW}, {KeyCode::KeyW}}, true, true},
        // Held since an earlier frame: pressed, but not just pressed.
        {InputAction::Forward, {{KeyCode::KeyW}, {}}, true, false},
        // A combination needs all its keys; other held keys do not matter.
        {InputAction::Recenter,
         {{KeyCode::ControlLeft, KeyCode::KeyR, KeyCode::KeyW}, {KeyCode::ControlLeft, KeyCode::KeyR}},
         true,
         true},
        {InputAction::Recenter, {{KeyCode::KeyR}, {KeyCode::KeyR}}, false, false},
        // A combination is just pressed when its last key goes down while the others are held.
        {InputAction::Recenter, {{KeyCode::ControlLeft, KeyCode::KeyR}, {KeyCode::KeyR}}, true, true},
        // ... and not while all of them stay held.
        {InputAction::Recenter, {{KeyCode::ControlLeft, KeyCode::KeyR}, {}}, true, false},
        // A key that went down in this frame but is not held counts as down: a tap within one frame.
        {InputAction::Forward, {{}, {KeyCode::KeyW}}, false, true},
        // An empty list is unbound, like an action without an entry.
        {InputAction::StartCalibration, {{}, {}}, false, false},
        {InputAction::StartCalibration, {{KeyCode::Space}, {KeyCode::Space}}, false, false},
        {InputAction::Run, {{KeyCode::ShiftLeft}, {KeyCode::ShiftLeft}}, false, false},
        // A key without a name is the key with its native code, not any unnamed key.
        {InputAction::Up, {{unnamed(300)}, {unnamed(300)}}, true, true},
        {InputAction::Up, {{unnamed(301)}, {unnamed(301)}}, false, false},
        {InputAction::Up, {{KeyCode::Unidentified}, {KeyCode::Unidentified}}, false, false},
    };
    for (const auto& c : cases) {
        const auto name = std::to_string(static_cast<int>(c.action));
        EXPECT_EQ(controller.pressed(c.action, c.keyboard), c.pressed) << name;
        EXPECT_EQ(controller.just_pressed(c.action, c.keyboard), c.just_pressed) << name;
    }
}

}  // namespace
