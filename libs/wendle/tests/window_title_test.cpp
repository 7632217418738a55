// Finding a window by part of its title.

#include <gtest/gtest.h>

#include "wendle/window_title.hpp"

namespace {

TEST(WindowTitle, ContainsTheTextWithoutRegardToCase) {
    struct Case {
        const char* title;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"Notepad - readme.txt", "notepad", true},
        {"Notepad - readme.txt", "README", true},
        {"Notepad", "pad -", false},
        {"ÄRGER Übersicht", "ärger über", true},  // beyond ASCII
        {"ΣΟΦΊΑ", "σοφία", true},                 // Greek capitals
        {"anything", "", true},                   // an empty text matches any title
        {"", "", false},                          // but never a window without a title
        {"bad \xff title", "bad", false},         // a title that is not valid UTF-8
        {"\xc0\xaf", "/", false},                 // overlong forms are invalid
    };
    for (const auto& c : cases) EXPECT_EQ(wendle::title_matches(c.title, c.text), c.matches) << c.title;
}

}  // namespace
