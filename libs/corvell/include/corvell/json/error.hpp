#pragma once
// The error value of every JSON read and write (carried in a common::Expected).
//
// A read error knows where reading stopped: a 1-based line and the number of bytes
// consumed on that line. Some errors are raised where no position is known (a bare
// variant name where data was needed, at the top level); those print without one.

#include <cstddef>
#include <string>

#include "common/expected.hpp"

namespace corvell::json {

struct Error {
    std::string message;
    std::size_t line = 0;  // 0: the error has no position
    std::size_t column = 0;

    bool has_position() const { return line != 0; }

    // "missing field `x` at line 1 column 2", or the bare message without a position.
    std::string to_string() const;

    // Error("missing field `x`", line: 1, column: 2): the form the launch record prints.
    std::string debug_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace corvell::json
