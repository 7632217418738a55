#pragma once
// The last step of finding a window by text: a title that contains the text, without
// regard to case.

#include <string_view>

namespace wendle {

// True when `title` is valid, non-empty UTF-8 and contains `text` once both are lower-cased
// (full Unicode, not only ASCII). An empty text matches every valid, non-empty title.
bool title_matches(std::string_view title, std::string_view text);

}  // namespace wendle
