// The stored form of the engine's key codes and mouse buttons, shared by the key-binding
// and hotkey files.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ostrel/input_codes.hpp"
#include "record_json.hpp"
#include "tessary/data/input_json.hpp"

namespace {

using ostrel::Key;
using ostrel::KeyCode;
using ostrel::MouseButton;
using ostrel::MouseButtonKind;
using ostrel::NativeKeyCode;
using record_json::compact;
using Keys = std::vector<Key>;

// Keys and buttons have no empty value, so they are read over a value that gets replaced.
template <class T>
std::string read_and_rewrite(std::string_view text, T seed) {
    corvell::json::Parser p(text);
    if (!corvell::json::Codec<T>::read(p, seed) || !p.finish()) return "error: " + p.error().to_string();
    corvell::json::Writer w;
    if (!corvell::json::Codec<T>::write(w, seed)) return "error: " + w.error().to_string();
    return w.take();
}

std::string key(std::string_view text) { return read_and_rewrite<Key>(text, KeyCode::Backquote); }
std::string button(std::string_view text) { return read_and_rewrite<MouseButton>(text, MouseButtonKind::Forward); }

struct Case {
    const char* text;
    const char* expected;  // the value written back on one line, or "error: ..."
};

TEST(InputJson, KeysReadAndWriteBack) {
    const Case cases[] = {
        // A key without data is its name.
        {R"("KeyW")", R"("KeyW")"},
        {R"("F35")", R"("F35")"},  // the last code of the list
        // The object form of a name is accepted and written back as the name.
        {R"({"KeyW":null})", R"("KeyW")"},
        // An unnamed key keeps its native code, of every kind and at the edge of its width.
        {R"({"Unidentified":{"Windows":91}})", R"({"Unidentified":{"Windows":91}})"},
        {R"({"Unidentified":{"MacOS":65535}})", R"({"Unidentified":{"MacOS":65535}})"},
        {R"({"Unidentified":{"Android":4294967295}})", R"({"Unidentified":{"Android":4294967295}})"},
        {R"({"Unidentified":{"Xkb":0}})", R"({"Unidentified":{"Xkb":0}})"},
        {R"({"Unidentified":"Unidentified"})", R"({"Unidentified":"Unidentified"})"},
        {R"( { "Unidentified" : { "Windows" : 91 } } )", R"({"Unidentified":{"Windows":91}})"},
        // Names are case-sensitive.
        {R"("keyw")", "error: unknown variant `keyw`, expected one of `Unidentified`, `Backquote`, "},
        // The variants with data refuse their bare names.
        {R"("Unidentified")", "error: invalid type: unit variant, expected newtype variant"},
        {R"({"Unidentified":"Windows"})", "error: invalid type: unit variant, expected newtype variant"},
        // Windows and macOS codes are 16-bit, Android and XKB codes 32-bit.
        {R"({"Unidentified":{"Windows":70000}})",
         "error: invalid value: integer `70000`, expected u16 at line 1 column 32"},
        {R"({"Unidentified":{"MacOS":65536}})",
         "error: invalid value: integer `65536`, expected u16 at line 1 column 30"},
        {R"({"Unidentified":{"Xkb":4294967296}})",
         "error: invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {R"({"Unidentified":{"Windows":-1}})", "error: invalid value: integer `-1`, expected u16 at line 1 column 29"},
        {R"({"Unidentified":{"Windows":9.5}})",
         "error: invalid type: floating point `9.5`, expected u16 at line 1 column 30"},
        {R"({"Unidentified":{"Linux":1}})",
         "error: unknown variant `Linux`, expected one of `Unidentified`, `Android`, `MacOS`, `Windows`, `Xkb` at line "
         "1 column 24"},
        // A unit key given data.
        {R"({"KeyW":1})", "error: invalid type: integer `1`, expected unit at line 1 column 9"},
        // Not a key at all.
        {"null", "error: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        const std::string got = key(c.text);
        // The list of all 195 names is too long to spell out; its start says enough.
        if (std::string_view(c.expected).ends_with(", ")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.text << " gave " << got;
            EXPECT_TRUE(got.ends_with("`F34`, `F35` at line 1 column 6")) << c.text << " gave " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.text;
        }
    }
}

TEST(InputJson, MouseButtonsReadAndWriteBack) {
    const Case cases[] = {
        // The five named buttons are their names.
        {R"("Left")", R"("Left")"},
        {R"("Right")", R"("Right")"},
        {R"("Middle")", R"("Middle")"},
        {R"("Back")", R"("Back")"},
        {R"("Forward")", R"("Forward")"},
        {R"({"Middle":null})", R"("Middle")"},
        // Other carries a 16-bit button number.
        {R"({"Other":8})", R"({"Other":8})"},
        {R"({"Other":65535})", R"({"Other":65535})"},
        {R"({"Other":65536})", "error: invalid value: integer `65536`, expected u16 at line 1 column 14"},
        {R"("Other")", "error: invalid type: unit variant, expected newtype variant"},
        {R"("Wheel")",
         "error: unknown variant `Wheel`, expected one of `Left`, `Right`, `Middle`, `Back`, `Forward`, `Other` at "
         "line 1 column 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(button(c.text), c.expected) << c.text;
}

TEST(InputJson, KeyCombinationsAsFileText) {
    const Keys combination{KeyCode::SuperLeft, Key::unidentified(NativeKeyCode::windows(91))};
    EXPECT_EQ(record_json::pretty(combination),
              "[\n"
              "  \"SuperLeft\",\n"
              "  {\n"
              "    \"Unidentified\": {\n"
              "      \"Windows\": 91\n"
              "    }\n"
              "  }\n"
              "]");
    EXPECT_EQ(record_json::pretty(Keys{}), "[]");
    EXPECT_EQ(record_json::rewritten<Keys>(R"(["SuperLeft",{"Unidentified":{"Windows":91}}])"),
              R"(["SuperLeft",{"Unidentified":{"Windows":91}}])");
    // A combination must be a list.
    EXPECT_EQ(record_json::read_error<Keys>(R"("KeyW")"),
              "invalid type: string \"KeyW\", expected a sequence at line 1 column 6");
    EXPECT_EQ(record_json::read_error<Keys>("null"), "invalid type: null, expected a sequence at line 1 column 4");
}

TEST(InputJson, DebugTexts) {
    EXPECT_EQ(corvell::json::to_debug(Keys{KeyCode::SuperLeft, KeyCode::KeyE}), "[SuperLeft, KeyE]");
    EXPECT_EQ(corvell::json::to_debug(Keys{Key::unidentified(NativeKeyCode::windows(91))}),
              "[Unidentified(Windows(91))]");
    EXPECT_EQ(corvell::json::to_debug(MouseButton::other(8)), "Other(8)");
}

TEST(InputJson, ValuesWithoutANameAreNotWritten) {
    // A file holding "" for a key could never be read back, so the write is refused.
    EXPECT_EQ(compact(Keys{static_cast<KeyCode>(500)}), "error: key code 500 has no name");
}

}  // namespace
