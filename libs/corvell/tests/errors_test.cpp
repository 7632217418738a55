// Every error description a reader can meet, with the line and column it reports.
// These texts reach users in "Failed to load persistent data: ..." lines and the launch
// record's failure line, so each is pinned exactly.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "test_records.hpp"

namespace {

using namespace corvell_test;

using Reader = std::string (*)(std::string_view);

// One row of the big table: a reader bound to its target type, the input, and the full error text
// expected back. Since the comparison is on the whole string, a change in wording, backticks or
// column fails the row. Rows here hold failing inputs only; inputs that may succeed use the table
// for integers further down.
struct Case {
    // A plain function pointer, because the instantiations of read_error share one signature
    // whatever type they parse. That lets a single array mix records, enums, vectors and numbers.
    Reader read;
    // Converted to a string_view at the call, which measures up to the first NUL byte, so an input
    // with a NUL inside would be cut short there.
    const char* text;
    const char* error;
};

// Columns count the bytes taken on the current line, starting again after a newline. In
// {"camera_fov_angle": "x"} the brace is 1, the quoted key ends at 19, the colon is 20, the space
// 21, and "x" ends at 24, the column reported. An array or object of the wrong kind is reported
// before its bracket is taken: for {"initial_monitors": {}} that is 21, the space, not 22. Input
// that ends too soon gives the last column reached, as "1e" gives 2, while a bad byte in a number
// gives its own, as "1.x" gives 3.
TEST(corvell_json_errors, DescriptionsAndPositions) {
    // The target type matters as much as the text: "{}" is a missing field for Launch but
    // "expected value" for Message, which needs a variant name. When adding a row, choose the type
    // whose rule is being tested, and count the column by hand instead of copying what the reader
    // printed.
    const Case cases[] = {
        // An empty file: nothing was taken, so column 0.
        {read_error<Settings>, "", "EOF while parsing a value at line 1 column 0"},
        {read_error<Settings>, "  \n ", "EOF while parsing a value at line 2 column 1"},
        // A missing field is reported where the object closed, first missing in order.
        {read_error<Launch>, "{}", "missing field `initial_monitors` at line 1 column 2"},
        {read_error<Launch>, "{\"initial_monitors\": []\n}", "missing field `assets` at line 2 column 1"},
        // A repeated field is reported right after its key.
        {read_error<Launch>, R"({"initial_monitors": [], "assets": [], "setup": "a", "setup": "b"})",
         "duplicate field `setup` at line 1 column 60"},
        // Anything but whitespace after the value.
        {read_error<Launch>, R"({"initial_monitors": [], "assets": []} {})", "trailing characters at line 1 column 40"},
        {read_error<Settings>, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark
        {read_error<std::vector<int>>, "[] // note", "trailing characters at line 1 column 4"},
        {read_error<Settings>, "{/* note */}", "key must be a string at line 1 column 2"},
        // Too few values in the array form; too many is trailing characters.
        {read_error<Launch>, "[null, null, []]",
         "invalid length 3, expected struct Launch with 5 elements at line 1 column 16"},
        {read_error<Asset>, R"(["a"])", "invalid length 1, expected struct Asset with 2 elements at line 1 column 5"},
        {read_error<Asset>, R"(["a", "b", "c"])", "trailing characters at line 1 column 12"},
        {read_error<Asset>, R"(["a", "b",])", "trailing comma at line 1 column 11"},
        // A value of the wrong kind names what was found and what was expected; the
        // position is after the offending token.
        {read_error<Settings>, R"({"camera_fov_angle": "x"})",
         "invalid type: string \"x\", expected f32 at line 1 column 24"},
        {read_error<Settings>, R"({"camera_fov_angle": null})", "invalid type: null, expected f32 at line 1 column 25"},
        {read_error<Settings>, R"({"show_system_info": 1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 22"},
        {read_error<Asset>, "{\n  \"name\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 11"},
        {read_error<Settings>, "1", "invalid type: integer `1`, expected struct Settings at line 1 column 1"},
        {read_error<Settings>, "x", "expected value at line 1 column 1"},
        {read_error<Launch>, R"({"initial_monitors": {}})",
         "invalid type: map, expected a sequence at line 1 column 21"},
        {read_error<HotKeys>, R"({"hotkeys": []})", "invalid type: sequence, expected a map at line 1 column 12"},
        {read_error<Settings>, R"({"menu_position": "x"})",
         "invalid type: string \"x\", expected a tuple of size 2 at line 1 column 21"},
        {read_error<Settings>, R"({"menu_position": [1]})",
         "invalid length 1, expected a tuple of size 2 at line 1 column 21"},
        {read_error<Settings>, R"({"menu_position": [1, 2, 3]})", "trailing characters at line 1 column 26"},
        {read_error<Vec3>, R"({"x": 1})", "invalid type: map, expected a sequence of 3 f32 values at line 1 column 0"},
        {read_error<Vec3>, "[1, 2]", "invalid length 2, expected a sequence of 3 f32 values at line 1 column 6"},
        {read_error<Vec3>, "[1, 2, 3, 4]", "trailing characters at line 1 column 11"},
        {read_error<Vec3>, "[1, 2, 3,]", "trailing comma at line 1 column 10"},
        // Names that are no variant list the valid ones in declaration order.
        {read_error<Fps>, R"("F144")",
         "unknown variant `F144`, expected one of `F30`, `F60`, `F75`, `F90`, `F120` at line 1 column 6"},
        {read_error<Fps>, R"("f60")",
         "unknown variant `f60`, expected one of `F30`, `F60`, `F75`, `F90`, `F120` at line 1 column 5"},
        {read_error<WindowType>, R"({"Window": {}})",
         "unknown variant `Window`, expected `Display` or `PickedTarget` at line 1 column 9"},
        {read_error<HotKeys>, R"({"hotkeys": {"Jump": null}, "mouse": {}})",
         "unknown variant `Jump`, expected one of `BackToApp`, `BringAppToCurrentDisplay`, `Recenter` at line 1 column "
         "19"},
        // A bare name where the variant needs data; at the top level nothing positions it.
        {read_error<WindowType>, R"("Display")", "invalid type: unit variant, expected struct variant"},
        {read_error<Button>, R"("Unknown")", "invalid type: unit variant, expected newtype variant"},
        {read_error<Message>, R"("AddDisplay")", "invalid type: unit variant, expected tuple variant"},
        {read_error<Message>, R"("ShowPopup")", "invalid type: unit variant, expected newtype variant"},
        {read_error<std::vector<Button>>, R"(["Unknown"])",
         "invalid type: unit variant, expected newtype variant at line 1 column 11"},
        // Data of the wrong shape for a variant.
        {read_error<Filter>, R"({"Madgwick": 1})",
         "invalid type: integer `1`, expected struct variant Filter::Madgwick at line 1 column 14"},
        {read_error<Filter>, R"({"Mahony": [1.0]})",
         "invalid length 1, expected struct variant Filter::Mahony with 2 elements at line 1 column 16"},
        {read_error<Filter>, R"({"Madgwick": []})",
         "invalid length 0, expected struct variant Filter::Madgwick with 1 element at line 1 column 15"},
        {read_error<Filter>, R"({"Mahony": {"kp": 1}})", "missing field `ki` at line 1 column 20"},
        {read_error<Message>, R"({"AddDisplay": [1]})",
         "invalid length 1, expected tuple variant Message::AddDisplay with 2 elements at line 1 column 18"},
        {read_error<Message>, R"({"Ping": 1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
        {read_error<Message>, R"({"ShowPopup": 5})",
         "invalid type: integer `5`, expected a string at line 1 column 15"},
        {read_error<Message>, R"({"Ping": null, "Exit": null})", "expected value at line 1 column 13"},
        {read_error<Message>, R"({"Ping": null)", "EOF while parsing an object at line 1 column 13"},
        {read_error<Message>, R"({1: null})",
         "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
        {read_error<Message>, "{}", "expected value at line 1 column 2"},
        {read_error<Message>, "5", "expected value at line 1 column 1"},
        // Syntax.
        {read_error<std::vector<int>>, "[1,2,]", "trailing comma at line 1 column 6"},
        {read_error<std::vector<int>>, "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {read_error<std::vector<int>>, "[1, 2", "EOF while parsing a list at line 1 column 5"},
        {read_error<std::vector<int>>, "[1,", "EOF while parsing a value at line 1 column 3"},
        {read_error<Settings>, R"({"a" 1})", "expected `:` at line 1 column 6"},
        {read_error<Settings>, R"({"a": 1 "b": 2})", "expected `,` or `}` at line 1 column 9"},
        {read_error<Settings>, R"({"a": 1,})", "trailing comma at line 1 column 9"},
        {read_error<Settings>, R"({"a": 1)", "EOF while parsing an object at line 1 column 7"},
        {read_error<Settings>, R"({"a": tru})", "expected ident at line 1 column 10"},
        {read_error<Settings>, R"({"a": [1, }]})", "expected value at line 1 column 11"},
        {read_error<bool>, "nul", "EOF while parsing a value at line 1 column 3"},
        {read_error<double>, "01", "invalid number at line 1 column 2"},
        {read_error<double>, "1.", "EOF while parsing a value at line 1 column 2"},
        {read_error<double>, "1.x", "invalid number at line 1 column 3"},
        {read_error<double>, "1e", "EOF while parsing a value at line 1 column 2"},
        {read_error<double>, "1e+x", "invalid number at line 1 column 4"},
        {read_error<double>, "-", "EOF while parsing a value at line 1 column 1"},
        {read_error<double>, "-x", "invalid number at line 1 column 2"},
        {read_error<double>, "+1", "expected value at line 1 column 1"},
        {read_error<double>, "1e400", "number out of range at line 1 column 5"},
        {read_error<double>, "NaN", "expected value at line 1 column 1"},
    };
    // The rows are independent, and EXPECT rather than ASSERT is used in the body, so one changed
    // message does not hide the rows after it.
    for (const auto& c : cases) {
        // The input is added to the failure output because the loop gives no other hint of the
        // row. Some inputs occur for two types, such as "{}", and then the expected text tells
        // them apart.
        EXPECT_EQ(c.read(c.text), c.error) << c.text;
    }
}

// Laid out like Case, but the last member is a result and not always an error: a reader gives "ok"
// when the text parses, so accepted limits and refused neighbours can stand side by side.
struct IntCase {
    Reader read;
    const char* text;
    const char* result;
};

// Two different refusals are pinned. A whole number that fits 64 bits but not the field is an
// "invalid value": 4294967296 is one more than a u32 holds. A number beyond 64 bits is taken as
// floating point first, so 18446744073709551616, one above the largest u64, is an "invalid type"
// shown in rounded form. A fraction or an exponent also makes a number floating point, which is
// why 1e1 is refused as 10.0 although its value is whole.
TEST(corvell_json_errors, IntegersTakeWholeNumbersWithinTheirWidthOnly) {
    // The limits are tested in pairs where both sides matter: for i32, -2147483648 passes and
    // -2147483649 fails. The signs matter too, since -1 is refused for an unsigned field and not
    // wrapped round to a large number. Digits inside quotes stay a string and are not converted.
    const IntCase cases[] = {
        {read_error<std::uint32_t>, "4294967295", "ok"},  // the largest u32
        {read_error<std::uint32_t>, "4294967296",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {read_error<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {read_error<std::uint32_t>, "5.0",
         "invalid type: floating point `5.0`, expected u32 at line 1 column 3"},  // even a whole fraction
        {read_error<std::int32_t>, "1e1", "invalid type: floating point `10.0`, expected i32 at line 1 column 3"},
        {read_error<std::int32_t>, "-2147483648", "ok"},
        {read_error<std::int32_t>, "2147483648",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {read_error<std::int32_t>, "-2147483649",
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {read_error<std::int32_t>, "-0",
         "invalid type: floating point `-0.0`, expected i32 at line 1 column 2"},  // "-0" is no integer
        {read_error<std::uint16_t>, "65535", "ok"},
        {read_error<std::uint16_t>, "70000", "invalid value: integer `70000`, expected u16 at line 1 column 5"},
        {read_error<std::int8_t>, "-129", "invalid value: integer `-129`, expected i8 at line 1 column 4"},
        {read_error<std::uint8_t>, "256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {read_error<std::uint64_t>, "18446744073709551615", "ok"},
        {read_error<std::uint64_t>, "18446744073709551616",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
        {read_error<std::int64_t>, "-9223372036854775808", "ok"},
        {read_error<std::int64_t>, "-9223372036854775809",
         "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
        {read_error<std::int64_t>, "\"5\"", "invalid type: string \"5\", expected i64 at line 1 column 3"},
    };
    for (const auto& c : cases) {
        // Success is compared as text as well, so a limit that starts to be refused shows its
        // error message in the failure output.
        EXPECT_EQ(c.read(c.text), c.result) << c.text;
    }
}

// A record with one free-form member, used to show that the levels of a record and of the value
// inside it are counted together.
struct Loose {
    // A Value takes JSON of any shape, so nested arrays here can fail only for their depth and not
    // for their type.
    corvell::json::Value x;
    // Has to stay below x: the initializer of a static member is read where it stands, and
    // &Loose::x needs x to be declared by then.
    static constexpr auto json = corvell::json::record("Loose", field("x", &Loose::x));
};

// The budget is 127 open levels, and the bracket that would open level 128 is the one reported.
// For a bare tree that is column 128. Inside the record the object uses one level, so 126 brackets
// still fit and the 127th fails; the six characters of {"x": come before the brackets, giving
// column 6 + 127 = 133.
TEST(corvell_json_errors, NestingStopsAtTheBudget) {
    // The text is an owning string, unlike in the other tables, because it is built at run time
    // and a pointer into the temporary would dangle.
    struct NestCase {
        std::string text;
        const char* result;
    };
    // Wraps inner in depth pairs of brackets, so a depth of 2 around nothing gives [[]]. The depth
    // must not be negative: the cast would turn it into a huge count.
    const auto nested = [](int depth, std::string inner) {
        return std::string(static_cast<std::size_t>(depth), '[') + inner +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // The order of the rows is part of the test, because the loops below pick them by index to
    // choose the type to read. A row put in the middle would move others to the wrong reader, and
    // a row added at the end is not run until a loop names it.
    const NestCase cases[] = {
        {nested(127, ""), "ok"},  // 127 levels is the deepest value
        {nested(128, ""), "recursion limit exceeded at line 1 column 128"},
        {"{\"x\": " + nested(126, "") + "}", "ok"},  // the record's own object counts
        {"{\"x\": " + nested(127, "") + "}", "recursion limit exceeded at line 1 column 133"},
        // Members that name no field are skipped whatever their depth.
        {"{\"skipped\": " + nested(5000, "") + ", \"x\": 1}", "ok"},
    };
    // The first two rows read as a plain value tree, the others into a record.
    for (const auto& c : {cases[0], cases[1]}) {
        // No object surrounds these arrays, so the whole budget is left for the brackets.
        EXPECT_EQ(read_error<corvell::json::Value>(c.text), c.result);
    }
    for (const auto& c : {cases[2], cases[3], cases[4]}) {
        // For the last row, "ok" also shows that skipping takes exactly the unknown member: the
        // reader has to pass 5000 closing brackets and go on at the comma before x.
        EXPECT_EQ(read_error<Loose>(c.text), c.result);
    }
}

TEST(corvell_json_errors, DebugFormNamesMessageLineAndColumn) {
    // An empty object fails on the first field of Launch in declaration order, and column 2 is its
    // closing brace.
    auto r = corvell::json::from_json<Launch>("{}");
    // ASSERT ends the test here if the parse succeeds, since the next line reads an error that
    // exists only after a failure.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug_string(), "Error(\"missing field `initial_monitors`\", line: 1, column: 2)");
}

}  // namespace
