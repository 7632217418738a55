#pragma once
// SDL's scancodes in the engine's key vocabulary.

#include "ostrel/input_codes.hpp"

namespace ostrel::detail {

// The named code for a scancode, or Unidentified carrying the scancode.
Key key_from_scancode(int scancode);

}  // namespace ostrel::detail
