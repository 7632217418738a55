// Capture targets: their JSON in messages and settings files, the reading rules, the debug
// text, equality, and the frame rates.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/records/rendering_window.hpp"
#include "record_helpers.hpp"

namespace {

using corvell::CaptureResolution;
using corvell::FPS;
using corvell::RenderingWindow;
using corvell::RenderingWindowProperties;
using corvell::RenderingWindowType;
using corvell::json::from_json;
using corvell::json::to_debug;
using records_test::compact;
using records_test::expect_round_trip;
using records_test::picked_window;
using records_test::pretty;
using records_test::primary_monitor;
using records_test::read_error;
namespace window_type = corvell::rendering_window_type;

// The members of a valid record, in declaration order; cases change one of them.
using Members = std::vector<std::pair<std::string, std::string>>;

// The order here fixes the order of the text and with it the byte offsets behind the columns in
// RefusedForms, so changing the length of a value moves the expected columns of errors further on.
// Values are raw JSON: strings bring their own quotes and escapes. Rotation and refresh rate are
// integers here, while the writer puts out "0.0" and "60.0".
Members monitor_members() {
    return {
        {"id", "65537"},
        {"name", R"("\\\\.\\DISPLAY1")"},
        {"friendly_name", R"("DELL U2720Q")"},
        {"x", "0"},
        {"y", "0"},
        {"width", "3840"},
        {"height", "2160"},
        {"scale_factor", "1.5"},
        {"window_type", R"({"Display":{"rotation":0,"refresh_rate":60,"is_primary":true}})"},
        {"properties", R"({"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"})"},
    };
}

// Joins without whitespace, so an error column can be counted straight from the text: `{"id":`
// takes 6 bytes, and a value `-1` after it ends at column 8. Nothing is escaped, which lets a case
// carry malformed JSON.
std::string object_of(const Members& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // Before the first member only the opening brace is there, so a size above 1 means a
        // member was already written. An empty list gives "{}".
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + value;
    }
    return out + "}";
}

// The monitor record with `key` given `value` instead; an empty value leaves the key out.
std::string monitor_with(const std::string& key, const std::string& value) {
    // A key that matches no member leaves the record as it is, so a misspelled key in a case would
    // quietly test the plain monitor record.
    Members members;
    for (auto member : monitor_members()) {
        if (member.first == key) {
            // The empty text is the signal for leaving out, so an empty JSON string has to be
            // passed with its quotes, as two characters.
            if (value.empty()) continue;
            // Replacing in place leaves the text before the value unchanged. For `name` that is 19
            // bytes, so a `null` there ends at column 23.
            member.second = value;
        }
        members.push_back(member);
    }
    return object_of(members);
}

// Whole texts are compared, so a change in key order, spacing, escaping or number form shows up
// here even where the reader would still accept the result.
TEST(RenderingWindowJson, GoldenTexts) {
    // A message to the companion: one line, keys in declaration order, enums tagged by name.
    EXPECT_EQ(compact(primary_monitor()),
              R"({"id":65537,"name":"\\\\.\\DISPLAY1","friendly_name":"DELL U2720Q","x":0,"y":0,)"
              R"("width":3840,"height":2160,"scale_factor":1.5,)"
              R"("window_type":{"Display":{"rotation":0.0,"refresh_rate":60.0,"is_primary":true}},)"
              R"("properties":{"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"}})");
    // This record sits on the integer bounds: 4294967295 is the largest u32 and -2147483648 the
    // smallest i32. The quotes inside the friendly name must come out escaped.
    EXPECT_EQ(compact(picked_window()),
              R"({"id":4294967295,"name":"Notepad","friendly_name":"notes.txt - \"Notepad\"","x":-1920,)"
              R"("y":-2147483648,"width":1280,"height":720,"scale_factor":1.25,)"
              R"("window_type":{"PickedTarget":{"is_window":true}},)"
              R"("properties":{"enabled":false,"capture_resolution":"Captured","capture_fps":"F120"}})");
    // Inside a settings file (a stored display setup) the same record is pretty.
    EXPECT_EQ(pretty(primary_monitor()),
              "{\n"
              "  \"id\": 65537,\n"
              "  \"name\": \"\\\\\\\\.\\\\DISPLAY1\",\n"
              "  \"friendly_name\": \"DELL U2720Q\",\n"
              "  \"x\": 0,\n"
              "  \"y\": 0,\n"
              "  \"width\": 3840,\n"
              "  \"height\": 2160,\n"
              "  \"scale_factor\": 1.5,\n"
              "  \"window_type\": {\n"
              "    \"Display\": {\n"
              "      \"rotation\": 0.0,\n"
              "      \"refresh_rate\": 60.0,\n"
              "      \"is_primary\": true\n"
              "    }\n"
              "  },\n"
              "  \"properties\": {\n"
              "    \"enabled\": true,\n"
              "    \"capture_resolution\": \"R1080p\",\n"
              "    \"capture_fps\": \"F60\"\n"
              "  }\n"
              "}");
}

// `primary_monitor` gets the same properties through its `{}`, so a changed default also breaks
// the golden texts, the debug text and ReadValues. The defaults belong to construction only: a
// record read without `properties` is refused.
TEST(RenderingWindowJson, DefaultProperties) {
    EXPECT_EQ(compact(RenderingWindowProperties{}),
              R"({"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"})");
}

// Both directions are checked per name, so a name changed on the writing or the reading side alone
// fails. The lists are kept by hand: a new enumerator needs its own entry, as the loops cannot
// notice that one is absent.
TEST(RenderingWindowJson, EveryEnumNameIsWrittenAndRead) {
    const std::pair<CaptureResolution, const char*> resolutions[] = {
        {CaptureResolution::R480p, "\"R480p\""},       {CaptureResolution::R720p, "\"R720p\""},
        {CaptureResolution::R1080p, "\"R1080p\""},     {CaptureResolution::R1440p, "\"R1440p\""},
        {CaptureResolution::R2160p, "\"R2160p\""},     {CaptureResolution::R4320p, "\"R4320p\""},
        {CaptureResolution::Captured, "\"Captured\""},
    };
    for (const auto& [value, text] : resolutions) {
        EXPECT_EQ(compact(value), text);
        EXPECT_EQ(from_json<CaptureResolution>(text).value(), value) << text;
    }
    const std::pair<FPS, const char*> rates[] = {
        {FPS::F30, "\"F30\""}, {FPS::F60, "\"F60\""},   {FPS::F75, "\"F75\""},
        {FPS::F90, "\"F90\""}, {FPS::F120, "\"F120\""},
    };
    for (const auto& [value, text] : rates) {
        EXPECT_EQ(compact(value), text);
        EXPECT_EQ(from_json<FPS>(text).value(), value) << text;
    }
}

// NaN sits in the double field and both infinities in the float fields, so either width is
// covered. `scale_factor` is written before the window type, which is why the refusal of the
// pretty form names NaN and not an infinity.
TEST(RenderingWindowJson, NonFiniteFloats) {
    auto window = primary_monitor();
    window.scale_factor = std::numeric_limits<double>::quiet_NaN();
    window.window_type = window_type::Display{std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(), false};
    // Messages carry null where a float is not finite; such a line cannot be read back.
    const std::string line = compact(window);
    EXPECT_NE(line.find(R"("scale_factor":null)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"({"Display":{"rotation":null,"refresh_rate":null,"is_primary":false}})"), std::string::npos)
        << line;
    // The line holds three nulls, and the reader stops at the first. The value of `scale_factor`
    // starts after 121 bytes, so its four letters end at column 125.
    EXPECT_EQ(read_error<RenderingWindow>(line), "invalid type: null, expected f64 at line 1 column 125");
    // A settings file refuses the write instead, keeping the file it had readable.
    EXPECT_EQ(pretty(window), "error: float must be finite to be stored, got NaN");
}

TEST(RenderingWindowJson, RoundTrips) {
    expect_round_trip(primary_monitor());
    expect_round_trip(picked_window());
    auto tiny = primary_monitor();
    tiny.scale_factor = 1e-300;  // far outside the plain-notation window
    // 59.94 has no exact binary form, so the written digits must lead back to the very same float.
    tiny.window_type = window_type::Display{270.0f, 59.94f, false};
    // The explicit length of 16 keeps the NUL and the two characters behind it; without it the
    // text would end after "nul". The parser refuses raw control characters in a string, so the
    // writer has to escape both the tab and the NUL.
    tiny.name = std::string("tab\there, nul\0, ", 16) + "\u00e9";
    expect_round_trip(tiny);
    // Reading fills in no absent field, so the writer must put out each member even when the
    // record was left at its defaults.
    expect_round_trip(RenderingWindow{});
}

// The text is a std::string and may hold any bytes, such as the 0xFF 0xFE in the last refused
// case.
struct ReadCase {
    std::string text;
    std::string expected;  // "ok" or the reader's error text
};

// Only acceptance is checked here. What the fields hold afterwards is tested in ReadValues, so a
// new form whose values matter needs a case there too.
TEST(RenderingWindowJson, AcceptedForms) {
    const ReadCase cases[] = {
        // The base record, with integers where floats are expected.
        {object_of(monitor_members()), "ok"},
        // Negative desktop positions, both at their lower bound.
        {monitor_with("x", "-2147483648"), "ok"},
        {monitor_with("y", "-1"), "ok"},
        // The widest values of the unsigned fields.
        {monitor_with("id", "4294967295"), "ok"},
        {monitor_with("width", "0"), "ok"},
        // Keys that name no field are skipped at every level, whatever they hold.
        {R"({"hdr":{"deep":[1,{"x":null}]},)" + object_of(monitor_members()).substr(1), "ok"},
        {monitor_with("window_type", R"({"Display":{"rotation":0,"refresh_rate":60,"is_primary":true,"hz":1}})"), "ok"},
        {monitor_with("properties", R"({"enabled":true,"note":"x","capture_resolution":"R1080p","capture_fps":"F60"})"),
         "ok"},
        // A unit variant also as an object with null.
        {monitor_with("properties", R"({"enabled":true,"capture_resolution":{"R1080p":null},"capture_fps":"F60"})"),
         "ok"},
        // Members in any order.
        {R"({"properties":{"capture_fps":"F30","capture_resolution":"R480p","enabled":false},"window_type":)"
         R"({"PickedTarget":{"is_window":false}},"scale_factor":1,"height":1,"width":1,"y":0,"x":0,)"
         R"("friendly_name":"","name":"","id":1})",
         "ok"},
        // Every record also as the array of its values.
        {R"([1,"a","b",-5,-6,7,8,1,{"Display":[90,60,false]},[true,"R720p","F90"]])", "ok"},
        {R"([1,"a","b",-5,-6,7,8,1,{"PickedTarget":[true]},{"enabled":true,"capture_resolution":"R720p","capture_fps":"F90"}])",
         "ok"},
    };
    // The table gives its cases no names, so the text itself is printed to tell which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(read_error<RenderingWindow>(c.text), c.expected) << c.text;
    }
}

TEST(RenderingWindowJson, ReadValues) {
    auto window = from_json<RenderingWindow>(object_of(monitor_members()));
    // ASSERT ends the test here on a failed read; going on would dereference a result that holds
    // no record.
    ASSERT_TRUE(window);
    // The text has the integers 0 and 60 where the expected record has floats, so equality also
    // proves the conversion.
    EXPECT_EQ(*window, primary_monitor());
    // An integer scale factor is the same float, and is written back with ".0".
    auto whole = from_json<RenderingWindow>(monitor_with("scale_factor", "1"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->scale_factor, 1.0);
    // The comma in the pattern ends the number, so a longer one such as 1.05 would not match.
    EXPECT_NE(compact(*whole).find(R"("scale_factor":1.0,)"), std::string::npos);
    // Array values are matched by position. The integers -5, -6, 7 and 8 all differ, so swapping x
    // with y or width with height would show.
    auto array_form = from_json<RenderingWindow>(
        R"([1,"a","b",-5,-6,7,8,2,{"Display":[90,60,false]},[true,"R720p","F90"]])");
    ASSERT_TRUE(array_form);
    // The outer parentheses keep the commas of the braced initializer from being taken as further
    // macro arguments.
    EXPECT_EQ(*array_form, (RenderingWindow{1, "a", "b", -5, -6, 7, 8, 2.0, window_type::Display{90.0f, 60.0f, false},
                                            RenderingWindowProperties{true, CaptureResolution::R720p, FPS::F90}}));
}

// Columns count bytes. An error raised after a token was consumed names the token's last byte; one
// raised by looking ahead names the byte looked at. The missing `properties` is noticed at the
// closing brace in column 202, the extra array value at the 0 in column 71, and a second window
// type right after the first one's value, which ends at column 200. `1e3` is quoted as `1000.0`
// because the message prints the parsed value.
TEST(RenderingWindowJson, RefusedForms) {
    const ReadCase cases[] = {
        // No field has a default when read, the properties included.
        {monitor_with("properties", ""), "missing field `properties` at line 1 column 202"},
        // Several missing: the first in declaration order is named.
        {R"({"properties":{"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"}})",
         "missing field `id` at line 1 column 81"},
        {R"({"id":1,"id":1})", "duplicate field `id` at line 1 column 12"},
        // Unsigned fields refuse negatives, values past 32 bits and any fraction or exponent.
        {monitor_with("id", "-1"), "invalid value: integer `-1`, expected u32 at line 1 column 8"},
        {monitor_with("width", "-3840"), "invalid value: integer `-3840`, expected u32 at line 1 column 92"},
        {monitor_with("height", "4294967296"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 111"},
        {monitor_with("id", "5.0"), "invalid type: floating point `5.0`, expected u32 at line 1 column 9"},
        {monitor_with("id", "1e3"), "invalid type: floating point `1000.0`, expected u32 at line 1 column 9"},
        {monitor_with("x", "-2147483649"), "invalid value: integer `-2147483649`, expected i32 at line 1 column 82"},
        {monitor_with("y", "2147483648"), "invalid value: integer `2147483648`, expected i32 at line 1 column 87"},
        // Nothing may be null.
        {monitor_with("scale_factor", "null"), "invalid type: null, expected f64 at line 1 column 125"},
        {monitor_with("name", "null"), "invalid type: null, expected a string at line 1 column 23"},
        {monitor_with("scale_factor", R"("1.5")"), "invalid type: string \"1.5\", expected f64 at line 1 column 126"},
        // Wrong kinds name what was expected.
        {"7", "invalid type: integer `7`, expected struct RenderingWindow at line 1 column 1"},
        {monitor_with("properties", "true"),
         "invalid type: boolean `true`, expected struct RenderingWindowProperties at line 1 column 219"},
        {monitor_with("window_type", R"({"Display":"fast"})"),
         "invalid type: string \"fast\", expected struct variant RenderingWindowType::Display at line 1 column 156"},
        {monitor_with("window_type", R"({"PickedTarget":1})"),
         "invalid type: integer `1`, expected struct variant RenderingWindowType::PickedTarget at line 1 column 156"},
        // The array forms must hold every value.
        {R"([1,"a","b",-5,-6,7,8,1,{"Display":[90,60,false]}])",
         "invalid length 9, expected struct RenderingWindow with 10 elements at line 1 column 49"},
        {R"([1,"a","b",-5,-6,7,8,1,{"Display":[90,60,false]},[true,"R720p","F90"],0])",
         "trailing characters at line 1 column 71"},
        {monitor_with("properties", R"([true,"R720p"])"),
         "invalid length 2, expected struct RenderingWindowProperties with 3 elements at line 1 column 229"},
        {monitor_with("window_type", R"({"Display":[90,60]})"),
         "invalid length 2, expected struct variant RenderingWindowType::Display with 3 elements at line 1 column 157"},
        {monitor_with("window_type", R"({"PickedTarget":[]})"),
         "invalid length 0, expected struct variant RenderingWindowType::PickedTarget with 1 element at line 1 column "
         "157"},
        // Both kinds carry fields, so a bare name is not enough.
        {monitor_with("window_type", R"("Display")"),
         "invalid type: unit variant, expected struct variant at line 1 column 148"},
        {monitor_with("window_type", R"({"Monitor":{}})"),
         "unknown variant `Monitor`, expected `Display` or `PickedTarget` at line 1 column 149"},
        {monitor_with(
             "window_type",
             R"({"Display":{"rotation":0,"refresh_rate":60,"is_primary":true},"PickedTarget":{"is_window":true}})"),
         "expected value at line 1 column 200"},
        {monitor_with("window_type", R"({1:{}})"),
         "invalid type: integer `1`, expected variant identifier at line 1 column 141"},
        // Enum names are exact and listed in tag order.
        {monitor_with("properties", R"({"enabled":true,"capture_resolution":"R1080p","capture_fps":"F144"})"),
         "unknown variant `F144`, expected one of `F30`, `F60`, `F75`, `F90`, `F120` at line 1 column 281"},
        {monitor_with("properties", R"({"enabled":true,"capture_resolution":"r1080p","capture_fps":"F60"})"),
         "unknown variant `r1080p`, expected one of `R480p`, `R720p`, `R1080p`, `R1440p`, `R2160p`, `R4320p`, "
         "`Captured` at line 1 column 260"},
        // A text must be valid UTF-8 when read from the raw bytes of a message.
        {monitor_with("name", "\"\xff\xfe\""), "invalid unicode code point at line 1 column 23"},
    };
    // EXPECT lets the remaining cases run after a failure, so one run shows each message that
    // changed.
    for (const auto& c : cases) {
        EXPECT_EQ(read_error<RenderingWindow>(c.text), c.expected) << c.text;
    }
}

// Unlike JSON, field names and enumerators stand bare here and only texts are quoted. Backslashes
// are doubled by the debug text and again by the C++ literal, so the eight before the dot stand
// for two in the name.
TEST(RenderingWindowDebug, Texts) {
    EXPECT_EQ(
        to_debug(primary_monitor()),
        "RenderingWindow { id: 65537, name: \"\\\\\\\\.\\\\DISPLAY1\", friendly_name: \"DELL U2720Q\", x: 0, y: 0, "
        "width: 3840, height: 2160, scale_factor: 1.5, "
        "window_type: Display { rotation: 0.0, refresh_rate: 60.0, is_primary: true }, "
        "properties: RenderingWindowProperties { enabled: true, capture_resolution: R1080p, capture_fps: F60 } }");
    // A quote inside a text is escaped in the output, hence the three backslashes in the literal:
    // two for the backslash and one for the quote.
    EXPECT_EQ(
        to_debug(picked_window()),
        "RenderingWindow { id: 4294967295, name: \"Notepad\", friendly_name: \"notes.txt - \\\"Notepad\\\"\", "
        "x: -1920, y: -2147483648, width: 1280, height: 720, scale_factor: 1.25, "
        "window_type: PickedTarget { is_window: true }, "
        "properties: RenderingWindowProperties { enabled: false, capture_resolution: Captured, capture_fps: F120 } }");
}

// A row differs from the base record in one place, so a failure points at the field whose
// comparison changed. Fields without a row are not covered, and a new one needs its own.
TEST(RenderingWindowEquality, FieldByField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds a changed record within one expression. The base is made anew on each call, so rows
    // cannot affect each other.
    auto with = [](auto change) {
        auto w = primary_monitor();
        change(w);
        return w;
    };
    struct Case {
        RenderingWindow a;
        RenderingWindow b;
        bool equal;
    };
    const Case cases[] = {
        // Copies are equal.
        {primary_monitor(), primary_monitor(), true},
        // Only `enabled` differs.
        {primary_monitor(), with([](auto& w) { w.properties.enabled = false; }), false},
        {primary_monitor(), with([](auto& w) { w.properties.capture_fps = FPS::F30; }), false},
        // Texts are compared byte for byte.
        {primary_monitor(), with([](auto& w) { w.friendly_name = "dell u2720q"; }), false},
        // Same fields, other kind of source.
        {with([](auto& w) { w.window_type = window_type::PickedTarget{false}; }), primary_monitor(), false},
        {with([](auto& w) { w.window_type = window_type::PickedTarget{false}; }),
         with([](auto& w) { w.window_type = window_type::PickedTarget{true}; }), false},
        // Floats by numeric value: 0.0 and -0.0 are equal, NaN equals nothing, itself included.
        {with([](auto& w) {
             // The base rotation is 0.0, so just the sign bit differs. Comparing the bytes would
             // wrongly tell these two apart.
             w.window_type = window_type::Display{-0.0f, 60.0f, true};
         }),
         primary_monitor(), true},
        {with([&](auto& w) { w.scale_factor = nan; }), with([&](auto& w) { w.scale_factor = nan; }), false},
        {with([](auto& w) {
             // Here the NaN is a float inside the window type, so the rule has to reach into the
             // nested struct as well as the plain double above.
             w.window_type = window_type::Display{0.0f, std::nanf(""), true};
         }),
         with([](auto& w) {
             w.window_type = window_type::Display{0.0f, std::nanf(""), true};
         }),
         false},
    };
    for (const auto& c : cases) {
        // The result of `==` is checked against the flag because most rows expect inequality. Both
        // debug texts are printed so that the differing field can be found.
        EXPECT_EQ(c.a == c.b, c.equal) << to_debug(c.a) << "\n" << to_debug(c.b);
    }
    // The same object stands on both sides, which a comparison that starts with an address check
    // would call equal.
    const auto not_a_number = with([&](auto& w) { w.scale_factor = nan; });
    EXPECT_FALSE(not_a_number == not_a_number);
}

// These are the plain forms of a rate, without the letter of its JSON name: F120 is stored as
// "F120" but gives the text "120" and the number 120.
TEST(Fps, TextAndValue) {
    const std::tuple<FPS, const char*, std::uint32_t> cases[] = {
        {FPS::F30, "30", 30}, {FPS::F60, "60", 60}, {FPS::F75, "75", 75}, {FPS::F90, "90", 90}, {FPS::F120, "120", 120},
    };
    for (const auto& [fps, text, rate] : cases) {
        EXPECT_EQ(corvell::text(fps), text);
        EXPECT_EQ(corvell::value(fps), rate);
    }
}

}  // namespace
