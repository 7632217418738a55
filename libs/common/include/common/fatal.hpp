#pragma once
// Ending the program on a broken invariant: a call its callers must never make, a thread
// that cannot be made, a settings file that can be neither loaded nor replaced.

#include <string_view>

namespace common {

// Flushes what was printed so far (the lines before the stop must reach whoever reads the
// output), writes "fatal: <message>" on standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace common
