// How floats are written in files and messages, shown in debug text, and read back.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/json.hpp"
#include "helpers.hpp"

namespace {

using corvell::json::text::append_debug_f32;
using corvell::json::text::append_debug_f64;
using corvell::json::text::append_f32;
using corvell::json::text::append_f64;

constexpr float f32_max = std::numeric_limits<float>::max();
constexpr double f64_max = std::numeric_limits<double>::max();

struct F32Case {
    float value;
    const char* text;
};

TEST(corvell_json_float_format, F32FieldsUseTheShortestTextOfTheirOwnWidth) {
    const F32Case cases[] = {
        {0.02f, "0.02"},  // not 0.019999999552965164: digits of the 32-bit value
        {45.0f, "45.0"},  // whole numbers keep ".0"
        {50.0f, "50.0"},  // the default menu position
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},  // the sign of zero survives
        {-1.5f, "-1.5"},
        {1e12f, "1000000000000.0"},  // exponent 12: the last plain one for 32 bits
        {1e13f, "1e+13"},            // exponent 13: exponent notation with an explicit sign
        {1e-6f, "0.000001"},         // exponent -6: the last plain one for 32 bits
        {1e-7f, "1e-7"},
        {1.5e20f, "1.5e+20"},  // more digits: a point after the first
        {16777216.0f, "16777216.0"},
        {f32_max, "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_f32(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

struct F64Case {
    double value;
    const char* text;
};

TEST(corvell_json_float_format, F64FieldsUseTheShortestTextOfTheirOwnWidth) {
    const F64Case cases[] = {
        {0.02, "0.02"},
        {static_cast<double>(0.02f), "0.019999999552965164"},  // a 32-bit value widened keeps its digits
        {45.0, "45.0"},
        {1e15, "1000000000000000.0"},  // exponent 15: the last plain one for 64 bits
        {1e16, "1e+16"},
        {1e-5, "0.00001"},  // exponent -5: the last plain one for 64 bits
        {1e-6, "1e-6"},
        {0.1, "0.1"},
        {123456789.125, "123456789.125"},
        {-0.0, "-0.0"},
        {1.5e20, "1.5e+20"},
        {f64_max, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_f64(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

TEST(corvell_json_float_format, DebugTextSwitchesToExponentsOutsideOneTenThousandthTo1e16) {
    const F64Case cases[] = {
        {1e16, "1e16"},  // no "+" in debug text
        {1e15, "1000000000000000.0"},
        {1e-4, "0.0001"},
        {1e-5, "1e-5"},
        {0.025, "0.025"},
        {0.0, "0.0"},
        {-2.5e-7, "-2.5e-7"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_debug_f64(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
    std::string f32_text;
    append_debug_f32(f32_text, 0.02f);  // the 32-bit digits here too
    EXPECT_EQ(f32_text, "0.02");
}

struct ReadF32Case {
    const char* text;
    float expected;
};

TEST(corvell_json_float_format, F32FieldsReadAnyNumberNarrowedToTheNearest32BitValue) {
    const ReadF32Case cases[] = {
        {"0.02", 0.02f},
        {"45", 45.0f},  // integers are floats too
        {"-7", -7.0f},
        {"1E2", 100.0f},  // capital exponent
        {"2.5e-1", 0.25f},
        {"1e-400", 0.0f},                                      // below the smallest double: zero
        {"3.40282356e38", std::numeric_limits<float>::max()},  // past the largest, short of where infinity begins
        {"18446744073709551616", 18446744073709551616.0f},     // beyond 64-bit integers
    };
    for (const auto& c : cases) {
        auto r = corvell::json::from_json<float>(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

TEST(corvell_json_float_format, F32FieldsRefuseNumbersThatWouldBecomeInfinite) {
    // Stored as infinity, such a value could never be written back: every later save of the
    // record would fail. Refused, it makes the file damaged, as a double beyond 64 bits does.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1e39", "number out of range at line 1 column 4"},
        {"-1e39", "number out of range at line 1 column 5"},
        {"3.4028236e38", "number out of range at line 1 column 12"},  // rounds up to infinity
        {"340282366920938463463374607431768211456", "number out of range at line 1 column 39"},  // 2^128
    };
    for (const auto& c : cases) {
        auto r = corvell::json::from_json<float>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error);
        // The same numbers are fine where the field is 64 bits wide.
        EXPECT_TRUE(corvell::json::from_json<double>(c.text)) << c.text;
    }
    // Inside a record's list the error stops the whole read at the number.
    auto list = corvell::json::from_json<std::vector<float>>("[0.5, 1e300]");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().to_string(), "number out of range at line 1 column 11");
}

TEST(corvell_json_float_format, EveryWrittenFloatReadsBackToTheSameBits) {
    const float f32s[] = {0.02f, 1.0f / 3.0f, 1e-7f, 3.4028235e38f, 1.17549435e-38f, 123.456f};
    for (float v : f32s) {
        std::string out;
        append_f32(out, v);
        auto r = corvell::json::from_json<float>(out);
        ASSERT_TRUE(r) << out;
        EXPECT_EQ(*r, v) << out;
    }
    const double f64s[] = {0.1 + 0.2, 1.0 / 3.0, 1e-300, 2.2250738585072014e-308, 9007199254740993.0};
    for (double v : f64s) {
        std::string out;
        append_f64(out, v);
        auto r = corvell::json::from_json<double>(out);
        ASSERT_TRUE(r) << out;
        EXPECT_EQ(*r, v) << out;
    }
}

struct NonFiniteCase {
    corvell::json::WriteOptions options;
    float value;
    const char* expected;
};

TEST(corvell_json_float_format, NonFiniteFloatsAreNullInMessagesAndRefusedInSettingsFiles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const NonFiniteCase cases[] = {
        {corvell::json::message_line, nan, "null"},
        {corvell::json::message_line, -inf, "null"},
        {corvell::json::settings_file, nan, "error: float must be finite to be stored, got NaN"},
        {corvell::json::settings_file, inf, "error: float must be finite to be stored, got inf"},
    };
    for (const auto& c : cases) {
        auto r = corvell::json::to_json(c.value, c.options);
        EXPECT_EQ(r ? r.value() : "error: " + r.error().to_string(), c.expected);
    }
}

}  // namespace
