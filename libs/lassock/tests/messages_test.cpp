// The companion messages: the exact lines the program writes, what it accepts and refuses
// from the companion, the debug texts it prints, and when two messages are equal.
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lassock/cli_command.hpp"
#include "lassock/messages.hpp"

namespace {

using lassock::ClientMessage;
using lassock::HotKeyEvent;
using lassock::ServerMessage;
namespace cm = lassock::client_message;
namespace sm = lassock::server_message;
namespace fe = ketterin::fusion_event;
namespace fc = ketterin::fusion_command;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

corvell::RenderingWindow monitor() {
    corvell::RenderingWindow w;
    w.id = 65537;
    w.name = R"(\\.\DISPLAY1)";
    w.friendly_name = "DELL U2720Q";
    w.x = -1920;
    w.y = 0;
    w.width = 1920;
    w.height = 1080;
    w.scale_factor = 1.25;
    w.window_type = corvell::rendering_window_type::Display{90.0f, 59.94f, true};
    return w;
}

constexpr const char* monitor_json =
    R"({"id":65537,"name":"\\\\.\\DISPLAY1","friendly_name":"DELL U2720Q","x":-1920,"y":0,"width":1920,)"
    R"("height":1080,"scale_factor":1.25,"window_type":{"Display":{"rotation":90.0,"refresh_rate":59.94,)"
    R"("is_primary":true}},"properties":{"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"}})";

std::string line_of(const ClientMessage& message) {
    auto json = message.serialize();
    return json ? json.value() : "error: " + json.error().to_string();
}

TEST(ClientMessageJson, WritesOneCompactTextPerMessage) {
    struct Case {
        ClientMessage message;
        std::string line;
    };
    const Case cases[] = {
        // Unit variants are their names.
        {cm::Ping{}, R"("Ping")"},
        {cm::Pong{}, R"("Pong")"},
        {cm::Connected{}, R"("Connected")"},
        {cm::Disconnected{}, R"("Disconnected")"},
        {cm::RemoveAllDisplays{}, R"("RemoveAllDisplays")"},
        {cm::BringAppToCurrentDisplay{}, R"("BringAppToCurrentDisplay")"},
        {cm::CalibrationComplete{}, R"("CalibrationComplete")"},
        // The unit CalibrationStarted of the program is a string, the event's an object.
        {cm::CalibrationStarted{}, R"("CalibrationStarted")"},
        {cm::GlassesFusionEvent{fe::CalibrationStarted{true}}, R"({"GlassesFusionEvent":{"CalibrationStarted":true}})"},
        // Two values as an array; whole floats keep their ".0".
        {cm::AddDisplay{1920.0f, 1080.0f}, R"({"AddDisplay":[1920.0,1080.0]})"},
        // Shortest text that reads back to the same 32-bit value.
        {cm::AddDisplay{0.1f, 1e-7f}, R"({"AddDisplay":[0.1,1e-7]})"},
        // A non-finite number is null, never a refused line.
        {cm::AddDisplay{nan, -inf}, R"({"AddDisplay":[null,null]})"},
        {cm::RemoveDisplay{monitor()}, std::string(R"({"RemoveDisplay":)") + monitor_json + "}"},
        {cm::CopyDisplay{monitor()}, std::string(R"({"CopyDisplay":)") + monitor_json + "}"},
        {cm::GlassesFusionEvent{fe::CalibrationProgress{0.5f}},
         R"({"GlassesFusionEvent":{"CalibrationProgress":0.5}})"},
        {cm::GlassesFusionEvent{fe::CalibrationProgress{nan}},
         R"({"GlassesFusionEvent":{"CalibrationProgress":null}})"},
        {cm::GlassesFusionEvent{fe::Calibrated{false}}, R"({"GlassesFusionEvent":{"Calibrated":false}})"},
        {cm::GlassesFusionEvent{fe::GlassConnected{"XREAL Air 2"}},
         R"({"GlassesFusionEvent":{"GlassConnected":"XREAL Air 2"}})"},
        {cm::GlassesFusionEvent{fe::GlassDisconnected{"Rokid"}},
         R"({"GlassesFusionEvent":{"GlassDisconnected":"Rokid"}})"},
        // A line feed inside a text never reaches the line as a raw byte.
        {cm::GlassesFusionEvent{fe::Error{"line\none \"quoted\""}},
         R"({"GlassesFusionEvent":{"Error":"line\none \"quoted\""}})"},
        // Quaternion x, y, z, w; no position is null inside the outer array.
        {cm::GlassesFusionEvent{fe::UpdateImu{glm::quat(1.0f, 0.0f, 0.0f, 0.0f), std::nullopt}},
         R"({"GlassesFusionEvent":{"UpdateImu":[[0.0,0.0,0.0,1.0],null]}})"},
        {cm::GlassesFusionEvent{fe::UpdateImu{glm::quat(0.5f, 0.1f, 0.2f, 0.3f), glm::vec3(1.0f, -2.5f, 3.0f)}},
         R"({"GlassesFusionEvent":{"UpdateImu":[[0.1,0.2,0.3,0.5],[1.0,-2.5,3.0]]}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(line_of(c.message), c.line);
}

TEST(ClientMessageJson, TextThatIsNotUtf8CannotBeWritten) {
    EXPECT_FALSE(ClientMessage(cm::GlassesFusionEvent{fe::GlassConnected{"bad \xff byte"}}).serialize());
}

TEST(ServerMessageJson, ReadsEveryVariant) {
    corvell::RenderingWindow picked;
    picked.id = 7;
    picked.name = "Notes";
    picked.window_type = corvell::rendering_window_type::PickedTarget{true};
    struct Case {
        std::string text;
        ServerMessage expected;
    };
    const Case cases[] = {
        {R"("Ping")", sm::Ping{}},
        {R"("Pong")", sm::Pong{}},
        {R"("Exit")", sm::Exit{}},
        {R"("MoveMouseToTavrex")", sm::MoveMouseToTavrex{}},
        {R"("StartCalibration")", sm::StartCalibration{}},
        {R"("ReloadImuConfig")", sm::ReloadImuConfig{}},
        // A unit variant may also come as an object holding null.
        {R"({"Ping":null})", sm::Ping{}},
        {R"({"Exit":null})", sm::Exit{}},
        {std::string(R"({"Activate":)") + monitor_json + "}", sm::Activate{monitor()}},
        // Keys of the window in any order; keys it does not know are skipped.
        {R"({"Deactivate":{"properties":{"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"},)"
         R"("window_type":{"PickedTarget":{"is_window":true}},"scale_factor":1,"height":0,"width":0,"y":0,"x":0,)"
         R"("friendly_name":"","name":"Notes","id":7,"future":[1,{"a":null}]}})",
         sm::Deactivate{picked}},
        {R"({"ShowPopup":"Display added"})", sm::ShowPopup{"Display added"}},
        {R"({"ShowPopup":"caf\u00e9 \"2\""})", sm::ShowPopup{"caf\xc3\xa9 \"2\""}},
        {R"({"GlassesCommand":"Recenter"})", sm::GlassesCommand{fc::Recenter{}}},
        {R"({"GlassesCommand":{"Shutdown":null}})", sm::GlassesCommand{fc::Shutdown{}}},
        {R"({"GlassesCommand":{"SetImuFilter":"Plain"}})", sm::GlassesCommand{fc::SetImuFilter{}}},
        {R"({"GlassesCommand":{"SetImuFilter":{"Mahony":{"kp":1,"ki":0.25}}}})",
         sm::GlassesCommand{fc::SetImuFilter{corvell::imu_filter::Mahony{1.0, 0.25}}}},
        {R"({"HotKeyAction":"BringAppToCurrentDisplay"})", sm::HotKeyAction{HotKeyEvent::BringAppToCurrentDisplay}},
        {R"({"HotKeyAction":{"Recenter":null}})", sm::HotKeyAction{HotKeyEvent::Recenter}},
        // White space around the value, a carriage return included.
        {" \t\"Ping\" \r", sm::Ping{}},
        {"{ \"ShowPopup\" : \"x\" }\r\n", sm::ShowPopup{"x"}},
    };
    for (const auto& c : cases) {
        auto read = ServerMessage::deserialize(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(read.value(), c.expected) << c.text;
    }
}

TEST(ServerMessageJson, RefusesWhatIsNotExactlyOneMessage) {
    const std::string window = monitor_json;
    const char* refused[] = {
        R"({"Ping":1})",                                   // a unit variant's object must hold null
        R"({"Activate":null})",                            // a payload variant needs its payload
        R"("Activate")",                                   // ... and cannot be a bare name
        R"("ShowPopup")",                                  // same for a text payload
        R"({"ShowPopup":5})",                              // the popup text must be a string
        R"({"GlassesCommand":"SetImuFilter"})",            // the filter is a payload
        R"({"GlassesCommand":{"SetImuFilter":"plain"}})",  // names are case-sensitive, inside too
        R"({"HotKeyAction":"recenter"})",
        R"("ping")",  // case-sensitive
        R"("PING")",
        R"("Hello")",                    // no such variant
        R"({"Ping":null,"Exit":null})",  // one key only
        R"({"Ping"})",                   // a key without its value
        R"({})",
        R"("Ping" x)",      // anything but white space after the value
        R"("Ping""Exit")",  // two messages on one line
        R"("Ping"  "Exit")",
        "\"Ping\"\x0b",  // vertical tab is no JSON white space
        "",              // nothing at all
        "   ",
        R"([ "Ping" ])",
        "\"Ping",                            // cut off
        R"({"ShowPopup":"bad \xff byte"})",  // a string that is not UTF-8
        R"({"Activate":{"id":1}})",          // a window missing its fields
    };
    for (const char* text : refused) EXPECT_FALSE(ServerMessage::deserialize(text)) << text;
    EXPECT_FALSE(ServerMessage::deserialize(R"({"ShowPopup":"x"} {"ShowPopup":"y"})"));
    EXPECT_FALSE(ServerMessage::deserialize(std::string(R"({"Activate":)") + window + "}}"));
}

// Nesting counts wherever it is, also inside a value the reader skips.
TEST(ServerMessageJson, RefusesNestingOf128Levels) {
    auto with_depth = [](int total) {
        // The message object and the window object are two levels; "extra" holds the rest.
        const int arrays = total - 2;
        std::string window = monitor_json;
        window.pop_back();
        window += R"(,"extra":)" + std::string(static_cast<std::size_t>(arrays), '[') +
                  std::string(static_cast<std::size_t>(arrays), ']') + "}";
        return std::string(R"({"Activate":)") + window + "}";
    };
    EXPECT_TRUE(ServerMessage::deserialize(with_depth(127)));
    EXPECT_FALSE(ServerMessage::deserialize(with_depth(128)));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(ServerMessage::deserialize(R"({"ShowPopup":")" + std::string(300, '[') + R"("})"));
}

TEST(ServerMessageDebug, ShowsNameAndPayload) {
    struct Case {
        ServerMessage message;
        std::string text;
    };
    const Case cases[] = {
        {sm::Ping{}, "Ping"},
        {sm::Exit{}, "Exit"},
        {sm::GlassesCommand{fc::Recenter{}}, "GlassesCommand(Recenter)"},
        {sm::GlassesCommand{fc::SetImuFilter{}}, "GlassesCommand(SetImuFilter(Plain))"},
        {sm::GlassesCommand{fc::SetImuFilter{corvell::imu_filter::Madgwick{0.1}}},
         "GlassesCommand(SetImuFilter(Madgwick { beta: 0.1 }))"},
        {sm::HotKeyAction{HotKeyEvent::BackToTavrex}, "HotKeyAction(BackToTavrex)"},
        // Text in quotes, special characters escaped.
        {sm::ShowPopup{"two\nlines \"q\""}, R"(ShowPopup("two\nlines \"q\""))"},
        {sm::Activate{monitor()},
         R"(Activate(RenderingWindow { id: 65537, name: "\\\\.\\DISPLAY1", friendly_name: "DELL U2720Q", )"
         R"(x: -1920, y: 0, width: 1920, height: 1080, scale_factor: 1.25, window_type: Display { rotation: 90.0, )"
         R"(refresh_rate: 59.94, is_primary: true }, properties: RenderingWindowProperties { enabled: true, )"
         R"(capture_resolution: R1080p, capture_fps: F60 } }))"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message.debug_text(), c.text);
}

TEST(ClientMessageEquality, SameVariantAndEqualPayload) {
    auto other_monitor = monitor();
    other_monitor.properties.capture_fps = corvell::FPS::F30;
    auto nan_monitor = monitor();
    nan_monitor.scale_factor = std::nan("");
    const glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
    struct Case {
        ClientMessage a;
        ClientMessage b;
        bool equal;
    };
    const Case cases[] = {
        {cm::Pong{}, cm::Pong{}, true},  // unit variants by variant alone
        {cm::Pong{}, cm::Ping{}, false},
        {cm::AddDisplay{1920, 1080}, cm::AddDisplay{1920, 1080}, true},
        {cm::AddDisplay{1920, 1080}, cm::AddDisplay{1080, 1920}, false},
        {cm::AddDisplay{0.0f, 1.0f}, cm::AddDisplay{-0.0f, 1.0f}, true},  // numbers, not bits
        {cm::AddDisplay{nan, 1}, cm::AddDisplay{nan, 1}, false},          // NaN equals nothing
        {cm::RemoveDisplay{monitor()}, cm::RemoveDisplay{monitor()}, true},
        {cm::RemoveDisplay{monitor()}, cm::CopyDisplay{monitor()}, false},        // same payload, other variant
        {cm::RemoveDisplay{monitor()}, cm::RemoveDisplay{other_monitor}, false},  // properties count
        {cm::CopyDisplay{nan_monitor}, cm::CopyDisplay{nan_monitor}, false},
        {cm::CalibrationStarted{}, cm::GlassesFusionEvent{fe::CalibrationStarted{true}}, false},
        {cm::GlassesFusionEvent{fe::Calibrated{true}}, cm::GlassesFusionEvent{fe::Calibrated{false}}, false},
        {cm::GlassesFusionEvent{fe::Error{"a"}}, cm::GlassesFusionEvent{fe::Error{"a"}}, true},
        {cm::GlassesFusionEvent{fe::Error{"a"}}, cm::GlassesFusionEvent{fe::GlassConnected{"a"}}, false},
        {cm::GlassesFusionEvent{fe::UpdateImu{q, std::nullopt}}, cm::GlassesFusionEvent{fe::UpdateImu{q, std::nullopt}},
         true},
        // Position absent on one side only.
        {cm::GlassesFusionEvent{fe::UpdateImu{q, glm::vec3(0.0f)}},
         cm::GlassesFusionEvent{fe::UpdateImu{q, std::nullopt}}, false},
        {cm::GlassesFusionEvent{fe::UpdateImu{q, glm::vec3(1.0f)}},
         cm::GlassesFusionEvent{fe::UpdateImu{q, glm::vec3(1.0f, 1.0f, 2.0f)}}, false},
        {cm::GlassesFusionEvent{fe::CalibrationProgress{nan}}, cm::GlassesFusionEvent{fe::CalibrationProgress{nan}},
         false},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(cases[k].a == cases[k].b, cases[k].equal) << "case " << k;
        EXPECT_EQ(cases[k].b == cases[k].a, cases[k].equal) << "case " << k;
    }
}

TEST(CliCommandText, IsTheVariantName) {
    EXPECT_EQ(corvell::json::to_debug(lassock::CliCommand::Recenter), "Recenter");
    EXPECT_EQ(corvell::json::to_debug(lassock::CliCommand::Calibrate), "Calibrate");
    EXPECT_EQ(corvell::json::to_debug(lassock::CliCommand::ReloadImuConfig), "ReloadImuConfig");
}

}  // namespace
