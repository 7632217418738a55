// Strings: escapes both ways, surrogate pairs, UTF-8 checks of raw bytes.
#include <string>

#include <gtest/gtest.h>

#include "helpers.hpp"

namespace {

using corvell_test::read_error;

struct ReadCase {
    const char* text;
    std::string expected;  // decoded string, or the error text
};

std::string read_string(std::string_view text) {
    auto r = corvell::json::from_json<std::string>(text);
    return r ? r.value() : r.error().to_string();
}

TEST(corvell_json_strings, ReadDecodesEveryEscapeAndRefusesBadInput) {
    const ReadCase cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},                          // every short escape
        {R"("caf\u00e9")", "caf\xC3\xA9"},                                     // a \u escape becomes UTF-8
        {R"("\u20AC")", "\xE2\x82\xAC"},                                       // upper-case hex digits
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                             // a surrogate pair is one character
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // raw UTF-8 passes
        {"\"\x7F\"", "\x7F"},                                                  // DEL is no control character here
        {R"("\u0000")", std::string("\0", 1)},                                 // NUL by escape is allowed
        {R"("\ude00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud83d")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud83dx")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud83d\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},              // not UTF-8 at all
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},          // overlong "/"
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},      // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // above U+10FFFF
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},          // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_string(c.text), c.expected) << c.text;
    }
}

struct Named {
    std::string name;
    static constexpr auto json = corvell::json::record("Named", corvell::json::field("name", &Named::name));
};

TEST(corvell_json_strings, SkippedMembersAreCheckedForFormOnly) {
    const ReadCase cases[] = {
        {"{\"name\": \"a\", \"x\": \"\xFF\"}", "ok"},  // a skipped string is not decoded
        {"{\"name\": \"a\", \"x\": \"\\q\"}", "invalid escape at line 1 column 22"},
        {"{\"name\": \"a\", \"x\": \"\t\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
        {"{\"name\": \"\xFF\"}", "invalid unicode code point at line 1 column 12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error<Named>(c.text), c.expected) << c.text;
    }
}

struct WriteCase {
    std::string value;
    const char* json;
};

TEST(corvell_json_strings, WriteEscapesExactlyTheRequiredCharacters) {
    const WriteCase cases[] = {
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},                                     // the five short forms
        {std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")"},             // other controls: lowercase hex
        {"\x7F/", "\"\x7F/\""},                                                // DEL and the slash go through
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},  // non-ASCII unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvell_test::compact(c.value), c.json);
        EXPECT_EQ(read_string(c.json), c.value);  // and back
    }
    // Bytes that are not UTF-8 could never be read back, so the write refuses them.
    EXPECT_EQ(corvell_test::compact(std::string("\xFF")), "error: string is not valid UTF-8");
}

TEST(corvell_json_strings, DebugTextQuotesAndEscapes) {
    const WriteCase cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"a\nb\tc\r", R"("a\nb\tc\r")"},
        {std::string("\0\x01\x7F", 3), R"("\0\u{1}\u{7f}")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvell::json::to_debug(c.value), c.json);
    }
}

}  // namespace
