#pragma once
// Ending the program on a broken invariant: a call that the callers must never make, or a
// settings file that can be neither loaded nor replaced.

#include <string_view>

namespace pendrel {

// Flushes what was printed so far (the loader's lines must reach a captured stdout), writes
// "fatal: <message>" on standard error and aborts.
[[noreturn]] void stop(std::string_view message);

}  // namespace pendrel
