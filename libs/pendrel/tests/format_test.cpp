// The storage format: record to bytes and back, the UTF-8 test, the error texts and the
// format's own log lines.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "pendrel/format.hpp"
#include "test_support.hpp"

namespace {

using namespace pendrel_test;
using pendrel::StorageError;
using pendrel::StorageFormat;
using pendrel::Utf8Error;

// The expected texts fix the field order, the two-space indentation and the absence of a newline
// at the end. The title and volume are not set here, so they also pin the defaults of Sample.
TEST(pendrel_format, WritesBothLayouts) {
    Sample s;
    s.tags = {"a", "b"};
    s.limit = 3;
    s.session = 9;  // run-time state: never written
    auto pretty = StorageFormat(StorageFormat::JsonPretty).serialize("sample", s);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty,
              "{\n"
              "  \"title\": \"screens\",\n"
              "  \"volume\": 0.5,\n"
              "  \"tags\": [\n"
              "    \"a\",\n"
              "    \"b\"\n"
              "  ],\n"
              "  \"limit\": 3\n"
              "}");
    auto compact = StorageFormat(StorageFormat::Json).serialize("sample", s);
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, R"({"title":"screens","volume":0.5,"tags":["a","b"],"limit":3})");
    // An untouched Sample must match the shared file text byte for byte, so a changed default
    // needs both sides updated.
    EXPECT_EQ(*StorageFormat(StorageFormat::JsonPretty).serialize("sample", Sample{}), default_sample_file);
}

// A value JSON has no number for must end in a JsonSerialization error and exactly one log entry.
// The entry names the layout that was asked for, and the value keeps its sign, as in -inf.
TEST(pendrel_format, RefusesNonFiniteFloatsInEitherLayout) {
    struct Case {
        StorageFormat format;
        float volume;
        const char* line;
    };
    const Case cases[] = {
        // Written as null, the file could not be read back and every setting would be lost.
        {StorageFormat::JsonPretty, std::numeric_limits<float>::quiet_NaN(),
         "ERROR [pendrel::format] failed to serialize sample to pretty JSON\n\n"
         "float must be finite to be stored, got NaN"},
        {StorageFormat::JsonPretty, -std::numeric_limits<float>::infinity(),
         "ERROR [pendrel::format] failed to serialize sample to pretty JSON\n\n"
         "float must be finite to be stored, got -inf"},
        // The compact layout serves files as well, so it refuses too.
        {StorageFormat::Json, std::numeric_limits<float>::infinity(),
         "ERROR [pendrel::format] failed to serialize sample to JSON\n\n"
         "float must be finite to be stored, got inf"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, made before the call, keeps the entries of earlier cases
        // out of the comparison below.
        common::log::Capture capture;
        Sample s;
        s.volume = c.volume;
        auto bytes = c.format.serialize("sample", s);
        ASSERT_FALSE(bytes);
        EXPECT_TRUE(bytes.error().is<StorageError::JsonSerialization>());
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    }
}

// The variant matters for writing only: one compact text must be read under both. The text has no
// session field and a null limit, and neither may make the read fail.
TEST(pendrel_format, ReadsWithTheSameReaderForBothFormats) {
    const std::string compact = R"({"title":"x","volume":45,"tags":[],"limit":null})";
    for (auto format : {StorageFormat(StorageFormat::Json), StorageFormat(StorageFormat::JsonPretty)}) {
        auto s = format.deserialize<Sample>("sample", compact);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->title, "x");
        EXPECT_EQ(s->volume, 45.0f);  // an integral number fills a float field
    }
}

// Decoding comes before parsing, and a failure in either gives one log entry. In the first case
// the 11 bytes up to and including the quote that opens the value take indices 0 to 10, so the bad
// byte is at 11. Empty text and the byte-order mark are valid UTF-8, so they get past decoding and
// fail in the parser. Column 36 is the closing brace, counted from 1, where the missing field
// becomes certain.
TEST(pendrel_format, DecodingFailuresAndTheirLogLines) {
    struct Case {
        StorageFormat format;
        std::string bytes;
        const char* text;  // the error as the loader prints it
        const char* log;
    };
    const Case cases[] = {
        // Not UTF-8: only the decoding is reported, no JSON error.
        {StorageFormat::JsonPretty, "{\"title\": \"\xff\"}", "invalid utf-8 sequence of 1 bytes from index 11",
         "ERROR [pendrel::format] failed to decode sample as UTF-8\n\n"
         "invalid utf-8 sequence of 1 bytes from index 11"},
        // Empty text.
        {StorageFormat::JsonPretty, "", "EOF while parsing a value at line 1 column 0",
         "ERROR [pendrel::format] failed to parse sample as pretty JSON\n\n"
         "EOF while parsing a value at line 1 column 0"},
        // A field missing: the record is refused as a whole.
        {StorageFormat::Json, R"({"title":"x","volume":1.0,"limit":2})", "missing field `tags` at line 1 column 36",
         "ERROR [pendrel::format] failed to parse sample as JSON\n\n"
         "missing field `tags` at line 1 column 36"},
        // A byte-order mark is no whitespace.
        {StorageFormat::JsonPretty, "\xEF\xBB\xBF{}", "expected value at line 1 column 1",
         "ERROR [pendrel::format] failed to parse sample as pretty JSON\n\n"
         "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        common::log::Capture capture;
        auto s = c.format.deserialize<Sample>("sample", c.bytes);
        ASSERT_FALSE(s) << c.bytes;
        // Holds for the encoding fault and the JSON faults alike, so a caller can ask one question
        // about content that cannot be turned into a record.
        EXPECT_TRUE(s.error().is_undecodable());
        EXPECT_EQ(s.error().to_string(), c.text);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.log});
    }
}

// The first number is the index where the faulty character starts, the second the count of its
// bytes that belong to the fault. For E2 82 x, 82 fits the second place and x fails at the third,
// which gives 2. For ED A0 80, A0 is already above the limit of 9F, which gives 1. The letter
// after an escape must not be a hex digit: an a there would be read as part of the escape.
TEST(pendrel_format, Utf8FaultPositions) {
    struct Case {
        std::string bytes;
        std::optional<Utf8Error> fault;
    };
    const Case cases[] = {
        {"plain ascii", std::nullopt},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt},  // two- and four-byte characters
        {"ab\xFF", Utf8Error{2, 1}},                     // a byte that never starts a character
        {"ab\xC3", Utf8Error{2, std::nullopt}},          // cut off at the end
        {"\xC0\xAF", Utf8Error{0, 1}},                   // overlong form
        {"\xED\xA0\x80", Utf8Error{0, 1}},               // a surrogate
        {"\xE2\x82x", Utf8Error{0, 2}},                  // two good bytes, then a letter
        {"\xF0\x9F\x98x", Utf8Error{0, 3}},              // three good bytes, then a letter
        {"\xF4\x90\x80\x80", Utf8Error{0, 1}},           // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(pendrel::check_utf8(c.bytes), c.fault) << c.bytes;
}

TEST(pendrel_format, ErrorTextsAndDebugForms) {
    struct Case {
        StorageError error;
        const char* text;
        const char* debug;
    };
    const Case cases[] = {
        {StorageError::Filesystem{pendrel::IoError::from_errno(21)}, "Is a directory (os error 21)",
         "Filesystem(Os { code: 21, message: \"Is a directory\" })"},
        {StorageError::Filesystem{pendrel::IoError::custom("failed to write whole buffer")},
         "failed to write whole buffer", "Filesystem(Custom { error: \"failed to write whole buffer\" })"},
        {StorageError::Encoding{Utf8Error{4, std::nullopt}}, "incomplete utf-8 byte sequence from index 4",
         "Encoding(Utf8Error { valid_up_to: 4, error_len: None })"},
        {StorageError::JsonDeserialization{{"trailing characters", 2, 1}}, "trailing characters at line 2 column 1",
         "JsonDeserialization(Error(\"trailing characters\", line: 2, column: 1))"},
        {StorageError::JsonSerialization{{"float must be finite to be stored, got NaN", 0, 0}},
         "float must be finite to be stored, got NaN",
         "JsonSerialization(Error(\"float must be finite to be stored, got NaN\", line: 0, column: 0))"},
    };
    // Both forms are checked on the same error object, so the plain text and the debug text of an
    // alternative cannot drift apart unnoticed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.debug_string(), c.debug);
    }
}

// Pins the numeric values along with the names, so reordering the enumerators fails here. The
// names are the same strings the reflection gives its variants.
TEST(pendrel_format, VariantNames) {
    EXPECT_EQ(StorageFormat(StorageFormat::Json).variant_name(), "Json");
    EXPECT_EQ(StorageFormat(StorageFormat::JsonPretty).variant_name(), "JsonPretty");
    EXPECT_EQ(static_cast<int>(StorageFormat::Json), 0);
    EXPECT_EQ(static_cast<int>(StorageFormat::JsonPretty), 1);
}

}  // namespace
