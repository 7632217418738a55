// The IMU axis settings: the fresh file, its reading rules, and how server mode remaps
// the three angles through it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "record_json.hpp"
#include "tessary/data/imu_config.hpp"

namespace {

using record_json::pretty;
using record_json::read_error;
using tessary::data::ImuConfig;
using tessary::data::ImuConfigItem;
using tessary::data::YawPitchRoll;

// FreshFile compares this text byte for byte with the written defaults, so key order, the
// two-space indent, `1.0` rather than `1` and the written `null` for an unset source all matter.
// The same text must then read back as a default ImuConfig.
constexpr const char* fresh_file =
    "{\n"
    "  \"yaw\": {\n"
    "    \"enabled\": true,\n"
    "    \"sensitivity\": 1.0,\n"
    "    \"invert\": false,\n"
    "    \"offset\": 0.0,\n"
    "    \"source\": null\n"
    "  },\n"
    "  \"pitch\": {\n"
    "    \"enabled\": true,\n"
    "    \"sensitivity\": 1.0,\n"
    "    \"invert\": false,\n"
    "    \"offset\": 0.0,\n"
    "    \"source\": null\n"
    "  },\n"
    "  \"roll\": {\n"
    "    \"enabled\": true,\n"
    "    \"sensitivity\": 1.0,\n"
    "    \"invert\": false,\n"
    "    \"offset\": 0.0,\n"
    "    \"source\": null\n"
    "  }\n"
    "}";

TEST(ImuConfig, FreshFile) {
    EXPECT_EQ(pretty(ImuConfig{}), fresh_file);
    auto back = corvell::json::from_json<ImuConfig>(fresh_file);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), ImuConfig{});
}

// One complete item of 72 characters, whose length the expected error columns below depend on. Its
// whole numbers `1` and `0` must also be accepted for the float fields.
constexpr const char* default_item = R"({"enabled":true,"sensitivity":1,"invert":false,"offset":0,"source":null})";

// Puts the item under test first, behind the seven characters `{"yaw":`, so an error column is 7
// plus the position inside the item. A 43-character item that lacks `enabled` is therefore
// reported at column 50. The other two axes are valid, so an error can only come from yaw.
std::string config_with_yaw(const std::string& yaw) {
    return R"({"yaw":)" + yaw + R"(,"pitch":)" + default_item + R"(,"roll":)" + default_item + "}";
}

TEST(ImuConfig, ItemReadingRules) {
    struct Case {
        std::string yaw;
        const char* outcome;
    };
    // A missing key is reported at the item's closing brace, since it could still come until then.
    // A repeated key is reported as soon as its name has been read the second time: 7 + 25 gives
    // column 32.
    const Case cases[] = {
        // The source may be left out, and reads as none.
        {R"({"enabled":true,"sensitivity":1,"invert":false,"offset":0})", "ok"},
        {R"({"enabled":true,"sensitivity":1,"invert":false,"offset":0,"source":"roll"})", "ok"},
        // A source naming no axis is no error.
        {R"({"enabled":true,"sensitivity":1,"invert":false,"offset":0,"source":"Roll"})", "ok"},
        // The item as an array of its five values, the source included.
        {R"([false,2.5,true,0.1,null])", "ok"},
        // The four other keys are required.
        {R"({"enabled":true,"sensitivity":1,"invert":false,"source":null})",
         "missing field `offset` at line 1 column 68"},
        {R"({"sensitivity":1,"invert":false,"offset":0})", "missing field `enabled` at line 1 column 50"},
        {R"([true,1,false,0])", "invalid length 4, expected struct ImuConfigItem with 5 elements at line 1 column 23"},
        // A key given twice fails the record.
        {R"({"enabled":true,"enabled":true,"sensitivity":1,"invert":false,"offset":0})",
         "duplicate field `enabled` at line 1 column 32"},
        // Null is no number and no bool.
        {R"({"enabled":true,"sensitivity":null,"invert":false,"offset":0})",
         "invalid type: null, expected f32 at line 1 column 41"},
        {R"(true)", "invalid type: boolean `true`, expected struct ImuConfigItem at line 1 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<ImuConfig>(config_with_yaw(c.yaw)), c.outcome) << c.yaw;

    // The table above checks only whether an item is accepted. Reading one alone with no field at
    // its default shows that each array position reaches the right field.
    auto item = corvell::json::from_json<ImuConfigItem>(R"([false,2.5,true,0.1,"pitch"])");
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item.value(), (ImuConfigItem{false, 2.5f, true, 0.1f, "pitch"}));
}

TEST(ImuConfig, RecordReadingRules) {
    const std::string item = default_item;
    struct Case {
        std::string text;
        const char* outcome;
    };
    // Keys may come in any order. The columns follow from the 72-character item: without roll the
    // text is 7 + 72 + 9 + 72 + 1 = 161 characters, and one item in brackets is 74.
    const Case cases[] = {
        {R"({"roll":)" + item + R"(,"yaw":)" + item + R"(,"pitch":)" + item + "}", "ok"},
        {"[" + item + "," + item + "," + item + "]", "ok"},
        {R"({"yaw":)" + item + R"(,"pitch":)" + item + "}", "missing field `roll` at line 1 column 161"},
        {"[" + item + "]", "invalid length 1, expected struct ImuConfig with 3 elements at line 1 column 74"},
        {"null", "invalid type: null, expected struct ImuConfig at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<ImuConfig>(c.text), c.outcome) << c.text;
}

TEST(ImuConfig, RemapsEachAxis) {
    // Three different angles, so a swapped axis shows up. They are exact binary fractions, as are
    // the factors and offsets of the enabled axes below, which lets the results be compared with
    // EXPECT_EQ.
    const YawPitchRoll angles{0.5f, -0.25f, 0.125f};
    auto with = [](void (*change)(ImuConfig&)) {
        ImuConfig config;
        change(config);
        return config;
    };
    struct Case {
        const char* why;
        ImuConfig config;
        YawPitchRoll expected;
    };
    const Case cases[] = {
        {"the defaults pass every angle through", ImuConfig{}, angles},
        {"a source feeds another axis' angle, which still feeds its own",
         with([](ImuConfig& c) { c.yaw.source = "roll"; }),
         {0.125f, -0.25f, 0.125f}},
        {"a source naming no axis is the axis' own angle", with([](ImuConfig& c) { c.pitch.source = "Yaw"; }), angles},
        {"a disabled axis is 0 whatever else it holds",
         with([](ImuConfig& c) {
             c.roll = {false, 3.0f, true, 1.0f, "yaw"};
         }),
         {0.5f, -0.25f, 0.0f}},
        {"inverted before the factor, offset after it",
         with([](ImuConfig& c) {
             // Traced: 0.5 is inverted to -0.5, doubled to -1.0, and 0.25 is added to give -0.75.
             // Inverting after the offset would give -1.25 instead.
             c.yaw = {true, 2.0f, true, 0.25f, std::nullopt};
         }),
         {-0.75f, -0.25f, 0.125f}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.config.apply(angles), c.expected) << c.why;
}

TEST(ImuConfig, OutputIsOneFusedMultiplyAdd) {
    // Chosen so that rounding the product before the sum gives a different float.
    const float input = 1.0f + 0x1p-12f;
    // The exact product is 1 + 2^-11 + 2^-24. A float near 1 cannot hold the last term, so
    // rounding first leaves 2^-11 after the offset of -1, while a single rounding at the end keeps
    // 2^-11 + 2^-24.
    const ImuConfigItem item{true, 1.0f + 0x1p-12f, false, -1.0f, std::nullopt};
    EXPECT_EQ(item.output(input), std::fma(input, item.sensitivity, item.offset));
    const volatile float rounded_product = input * item.sensitivity;  // volatile: no contraction
    EXPECT_NE(item.output(input), rounded_product + item.offset);
}

}  // namespace
