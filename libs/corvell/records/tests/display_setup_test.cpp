// Stored display setups and the stored transform: the settings-file layout, what a file may
// hold, and the errors that make the loader replace a damaged file.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "corvell/records/display_setup.hpp"
#include "record_helpers.hpp"

namespace {

using corvell::ArDisplaySetupState;
using corvell::StoredTransform;
using corvell::TavrexDisplaySetup;
using corvell::json::from_json;
using records_test::compact;
using records_test::pretty;
using records_test::primary_monitor;
using records_test::read_error;

// The rotation is a 45 degree turn about the y axis with the scalar part last: sin 22.5° is
// 0.38268343 and cos 22.5° is 0.9238795. Neither is a round number, so the golden text also pins
// how many digits a 32-bit float is written with.
StoredTransform screen_transform() {
    return StoredTransform{{0.0f, 1.5f, -3.0f}, {0.0f, 0.38268343f, 0.0f, 0.9238795f}, {1.0f, 1.0f, 1.0f}};
}

ArDisplaySetupState screen() { return ArDisplaySetupState{screen_transform(), primary_monitor(), 0.25f}; }

// One stored screen, compact, with the pieces a case swaps out.
std::string state_text(const std::string& transform, const std::string& tail = R"(,"curvature":0.25)") {
    // The tail brings its own leading comma, so an empty tail leaves `curvature` out and the text
    // is still valid JSON. With `identity` as the transform, the part before the tail is 13 + 60 +
    // 20 + 286 = 379 characters long, and the columns expected in `RefusedForms` are counted from
    // there.
    return R"({"transform":)" + transform + R"(,"rendering_window":)" + compact(primary_monitor()) + tail + "}";
}
// Exactly 60 characters long; even one added space would shift the expected columns of the cases
// built from it.
const std::string identity = R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";

// An empty map stays on one line as `{}` even in the indented layout. The name is compared with a
// literal, so changing the constant fails here.
TEST(DisplaySetupJson, DefaultFile) {
    EXPECT_EQ(TavrexDisplaySetup::persistent_name, "tavrex_display_setups");
    EXPECT_EQ(pretty(TavrexDisplaySetup{}), "{\n  \"setups\": {}\n}");
}

// Pins the indented layout byte for byte: two spaces a level, whole floats with `.0`, integers
// without. A float gets just enough digits to read back as the same 32-bit value, so 0.38268343 is
// not widened to the digits of a double. Backslashes are escaped twice: eight in this source are
// four in the file and two in the device name.
TEST(DisplaySetupJson, GoldenFile) {
    TavrexDisplaySetup setup;
    setup.setups["desk"] = {screen()};
    EXPECT_EQ(pretty(setup),
              "{\n"
              "  \"setups\": {\n"
              "    \"desk\": [\n"
              "      {\n"
              "        \"transform\": {\n"
              "          \"translation\": [\n"
              "            0.0,\n"
              "            1.5,\n"
              "            -3.0\n"
              "          ],\n"
              "          \"rotation\": [\n"
              "            0.0,\n"
              "            0.38268343,\n"
              "            0.0,\n"
              "            0.9238795\n"
              "          ],\n"
              "          \"scale\": [\n"
              "            1.0,\n"
              "            1.0,\n"
              "            1.0\n"
              "          ]\n"
              "        },\n"
              "        \"rendering_window\": {\n"
              "          \"id\": 65537,\n"
              "          \"name\": \"\\\\\\\\.\\\\DISPLAY1\",\n"
              "          \"friendly_name\": \"DELL U2720Q\",\n"
              "          \"x\": 0,\n"
              "          \"y\": 0,\n"
              "          \"width\": 3840,\n"
              "          \"height\": 2160,\n"
              "          \"scale_factor\": 1.5,\n"
              "          \"window_type\": {\n"
              "            \"Display\": {\n"
              "              \"rotation\": 0.0,\n"
              "              \"refresh_rate\": 60.0,\n"
              "              \"is_primary\": true\n"
              "            }\n"
              "          },\n"
              "          \"properties\": {\n"
              "            \"enabled\": true,\n"
              "            \"capture_resolution\": \"R1080p\",\n"
              "            \"capture_fps\": \"F60\"\n"
              "          }\n"
              "        },\n"
              "        \"curvature\": 0.25\n"
              "      }\n"
              "    ]\n"
              "  }\n"
              "}");
    // A layout saved while no screen was shown.
    TavrexDisplaySetup empty_layout;
    // Assigning an empty list still creates the key, so the layout's name must survive the write
    // and the read although it holds no screens.
    empty_layout.setups["nothing"] = {};
    EXPECT_EQ(pretty(empty_layout), "{\n  \"setups\": {\n    \"nothing\": []\n  }\n}");
    auto back = from_json<TavrexDisplaySetup>(pretty(empty_layout));
    // The result may hold an error instead of a setup, so the test has to stop here before `*back`
    // is used.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, empty_layout);
}

// Writes one awkward setup in both layouts and expects an equal record back, so the compact and
// the indented form must each lose nothing.
TEST(DisplaySetupJson, RoundTrips) {
    TavrexDisplaySetup setup;
    auto curved = screen();
    curved.curvature = -7.5f;  // kept as it was, not clamped
    // A quaternion of length 2. Normalising it on either side would turn the 2 into 1 and break
    // the comparison below.
    curved.transform.rotation = {0.0f, 0.0f, 0.0f, 2.0f};
    curved.rendering_window = records_test::picked_window();
    // Two screens with different kinds of source in one list, so both alternatives of
    // `window_type` pass through the same file.
    setup.setups["desk"] = {screen(), curved};
    // The key holds quotes, a tab and a non-ASCII letter, so map keys need the same escaping as
    // string values. The empty name on the next line is a valid key too.
    setup.setups["sofa \"wide\"\t\u00e9"] = {curved};
    setup.setups[""] = {};
    for (const auto& options : {corvell::json::message_line, corvell::json::settings_file}) {
        auto text = corvell::json::to_json(setup, options);
        ASSERT_TRUE(text) << text.error().to_string();
        auto back = from_json<TavrexDisplaySetup>(*text);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, setup);
    }
}

TEST(DisplaySetupJson, ReadValues) {
    // A name given twice keeps its later list.
    auto twice = from_json<TavrexDisplaySetup>(R"({"setups":{"desk":[)" + state_text(identity) + R"(],"desk":[]}})");
    // Layout names are map keys, where a repeat replaces the earlier entry. A repeated record
    // field such as `setups` is an error instead, as `RefusedForms` shows.
    ASSERT_TRUE(twice) << twice.error().to_string();
    ASSERT_EQ(twice->setups.size(), 1u);
    EXPECT_TRUE(twice->setups.at("desk").empty());

    // Integers read as floats; the quaternion is taken as written, not normalised.
    auto state = from_json<ArDisplaySetupState>(
        state_text(R"({"translation":[1,2,3],"rotation":[0,0,0,2],"scale":[10,10,10]})", R"(,"curvature":1)"));
    ASSERT_TRUE(state) << state.error().to_string();
    // The last rotation component stays 2; a normalising reader would give 1 here.
    EXPECT_EQ(state->transform, (StoredTransform{{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f, 2.0f}, {10.0f, 10.0f, 10.0f}}));
    EXPECT_EQ(state->curvature, 1.0f);

    // A transform as the array of its three parts is written back as an object.
    auto positional = from_json<StoredTransform>("[[1,2,3],[0,0,0,1],[1,1,1]]");
    ASSERT_TRUE(positional);
    EXPECT_EQ(compact(*positional),
              R"({"translation":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]})");

    // A key that names no field is read past and dropped at the next write.
    auto commented = from_json<ArDisplaySetupState>(
        state_text(identity, R"(,"comment":"left screen","curvature":0.5)"));
    // The unknown key stands before `curvature`, so the reader has to skip its value and still
    // pick up the field after it.
    ASSERT_TRUE(commented) << commented.error().to_string();
    EXPECT_EQ(compact(*commented).find("comment"), std::string::npos);

    // The whole setup also as an array holding the setups object.
    auto wrapped = from_json<TavrexDisplaySetup>(R"([{"a":[]}])");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->setups.count("a"), 1u);
}

// `expected` is the whole error text including its position, or "ok" for a text that must be read
// without error.
struct ReadCase {
    std::string text;
    std::string expected;
};

// Columns count from 1. A scalar of the wrong type is reported at its last character, an array or
// object at the character before its opening bracket: `{"setups":null}` gives column 14,
// `{"setups":[]}` gives 10, the colon. A list that is too short is reported at its closing
// bracket, while a surplus element counts as trailing characters at the place where it starts.
TEST(DisplaySetupJson, RefusedForms) {
    const ReadCase cases[] = {
        // The vector and quaternion lengths are fixed.
        {R"({"translation":[0,0,0],"rotation":[0,0,1],"scale":[1,1,1]})",
         "invalid length 3, expected a sequence of 4 f32 values at line 1 column 41"},
        {R"({"translation":[0,0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})",
         "trailing characters at line 1 column 23"},
        {R"({"translation":[0,0,0,],"rotation":[0,0,0,1],"scale":[1,1,1]})", "trailing comma at line 1 column 23"},
        {R"({"translation":[0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})",
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 20"},
        // Never objects with named components.
        {R"({"translation":{"x":0,"y":0,"z":0},"rotation":[0,0,0,1],"scale":[1,1,1]})",
         "invalid type: map, expected a sequence of 3 f32 values at line 1 column 15"},
        // Numbers only.
        {R"({"translation":[0,null,0],"rotation":[0,0,0,1],"scale":[1,1,1]})",
         "invalid type: null, expected f32 at line 1 column 22"},
        {R"({"translation":[0,0,0],"rotation":[0,0,0,"1"],"scale":[1,1,1]})",
         "invalid type: string \"1\", expected f32 at line 1 column 44"},
        {R"({"translation":[0,0,0],"rotation":[0,0,0,1]})", "missing field `scale` at line 1 column 44"},
        {"[[0,0,0],[0,0,0,1]]", "invalid length 2, expected struct Transform with 3 elements at line 1 column 19"},
        {"true", "invalid type: boolean `true`, expected struct Transform at line 1 column 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error<StoredTransform>(c.text), c.expected) << c.text;
    }

    // Columns follow from the 379 characters before the tail. With no tail the closing brace is
    // column 380; the second `curvature` key ends at 379 + 17 + 12 = 408; the `null` ends at 379 +
    // 17 = 396.
    const ReadCase states[] = {
        {state_text(identity, ""), "missing field `curvature` at line 1 column 380"},
        {state_text(identity, R"(,"curvature":0.25,"curvature":0.5)"),
         "duplicate field `curvature` at line 1 column 408"},
        {state_text(identity, R"(,"curvature":null)"), "invalid type: null, expected f32 at line 1 column 396"},
        {"[" + identity + "," + compact(primary_monitor()) + "]",
         "invalid length 2, expected struct ArDisplaySetupState with 3 elements at line 1 column 349"},
        {"0.25", "invalid type: floating point `0.25`, expected struct ArDisplaySetupState at line 1 column 4"},
    };
    for (const auto& c : states) {
        EXPECT_EQ(read_error<ArDisplaySetupState>(c.text), c.expected) << c.text;
    }

    // The bad screen sits behind the 19 characters of `{"setups":{"desk":[`, so its string ends at
    // 19 + 379 + 19 = 417. A byte order mark is not whitespace, and a file starting with one is
    // refused at column 1.
    const ReadCase setups[] = {
        {"{}", "missing field `setups` at line 1 column 2"},
        {R"({"setups":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
        {R"({"setups":null})", "invalid type: null, expected a map at line 1 column 14"},
        {R"({"setups":{"desk":{}}})", "invalid type: map, expected a sequence at line 1 column 18"},
        {R"({"setups":{},"setups":{}})", "duplicate field `setups` at line 1 column 21"},
        {"[]", "invalid length 0, expected struct TavrexDisplaySetup with 1 element at line 1 column 2"},
        {R"("desk")", "invalid type: string \"desk\", expected struct TavrexDisplaySetup at line 1 column 6"},
        // A whole file fails for one bad screen deep inside it.
        {R"({"setups":{"desk":[)" + state_text(identity, R"(,"curvature":"flat")") + "]}}",
         "invalid type: string \"flat\", expected f32 at line 1 column 417"},
        // Only whitespace may follow the value.
        {"{\"setups\":{}}\n\n", "ok"},
        {"{\"setups\":{}}\n{}", "trailing characters at line 2 column 1"},
        {"\xef\xbb\xbf{\"setups\":{}}", "expected value at line 1 column 1"},
    };
    for (const auto& c : setups) {
        EXPECT_EQ(read_error<TavrexDisplaySetup>(c.text), c.expected) << c.text;
    }
}

TEST(DisplaySetupJson, SettingsFileRefusesNonFiniteValues) {
    // A null in the file would make the next start throw every saved layout away; the
    // write is refused instead and the caller keeps the file it had.
    TavrexDisplaySetup setup;
    auto bad = screen();
    bad.curvature = std::numeric_limits<float>::infinity();
    setup.setups["desk"] = {bad};
    // `pretty` hands back the error text in place of the JSON, so comparing it also proves that no
    // partial output came out.
    EXPECT_EQ(pretty(setup), "error: float must be finite to be stored, got inf");
    // Starts again from a finite screen, so that the NaN is the sole reason for the second
    // refusal.
    bad = screen();
    bad.transform.translation.x = std::numeric_limits<float>::quiet_NaN();
    setup.setups["desk"] = {bad};
    EXPECT_EQ(pretty(setup), "error: float must be finite to be stored, got NaN");
}

// The debug form differs from the stored one: vectors print as bare tuples, and the type goes by
// its recorded name `Transform`. The defaults shown are the identity, with w and each scale
// component at 1.
TEST(DisplaySetupDebug, Text) {
    EXPECT_EQ(corvell::json::to_debug(StoredTransform{}),
              "Transform { translation: (0.0, 0.0, 0.0), rotation: (0.0, 0.0, 0.0, 1.0), scale: (1.0, 1.0, 1.0) }");
}

}  // namespace
