// The value tree for ad-hoc blobs.
#include <string>

#include <gtest/gtest.h>

#include "corvell/json.hpp"

namespace {

using corvell::json::parse_value;

// A row does not say whether `compact` is JSON or an error, so input that unexpectedly fails to
// parse shows its error message in the comparison.
struct RoundCase {
    const char* text;
    const char* compact;  // written back, or the error
};

TEST(corvell_json_value_tree, ReadsAndWritesAnyJson) {
    // The integer rows sit at the 64-bit limits, 2^64 - 1 and -2^63; a double would round the
    // first up to 18446744073709551616. Error columns count from 1: in `{"a":1} x` the object
    // takes seven characters and the space one, so the stray x is column 9.
    const RoundCase cases[] = {
        {R"( {"b": 1, "a": [true, null, -2, 0.5, "x"]} )", R"({"b":1,"a":[true,null,-2,0.5,"x"]})"},  // order kept
        {R"({"k": 1, "k": 2, "j": 3})", R"({"k":2,"j":3})"},  // a repeated key keeps its place and its later value
        {"18446744073709551615", "18446744073709551615"},     // integers stay exact
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e16", "1e+16"},  // floats in the file form
        {"-0", "-0.0"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"("\u00e9")", "\"\xC3\xA9\""},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto v = parse_value(c.text);
        const std::string got = v ? corvell::json::to_json(*v).value() : v.error().to_string();
        EXPECT_EQ(got, c.compact) << c.text;
    }
}

TEST(corvell_json_value_tree, LookUpAndConvert) {
    auto v = parse_value(R"({"display": {"width": 1920, "scale": 1.5, "name": "OLED", "modes": [60, 72]}})");
    // ASSERT ends the test here on a failed parse, before `v` is dereferenced.
    ASSERT_TRUE(v);
    const auto* display = v->find("display");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->find("width")->as_u64(), 1920u);
    EXPECT_EQ(display->find("width")->as_i64(), 1920);
    // 1.5 has an exact binary form, so comparing for equality needs no tolerance.
    EXPECT_EQ(display->find("scale")->as_f64(), 1.5);
    EXPECT_EQ(display->find("scale")->as_i64(), std::nullopt);  // not integral
    EXPECT_EQ(*display->find("name")->as_string(), "OLED");
    EXPECT_EQ(display->find("modes")->at(1)->as_u64(), 72u);
    EXPECT_EQ(display->find("modes")->at(2), nullptr);
    EXPECT_EQ(display->find("missing"), nullptr);
    // A lookup that misses gives a null pointer, so only the last link of such a chain may miss.
    EXPECT_EQ(v->find("display")->find("name")->find("x"), nullptr);  // not an object
}

TEST(corvell_json_value_tree, PrettyLayout) {
    auto v = parse_value(R"({"a":[1,{}],"b":{"c":null}})");
    ASSERT_TRUE(v);
    // Each nesting level indents by two spaces, but an empty object stays on one line, and no
    // newline follows the last brace.
    EXPECT_EQ(corvell::json::to_json(*v, corvell::json::settings_file).value(),
              "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {\n    \"c\": null\n  }\n}");
}

}  // namespace
