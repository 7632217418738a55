#pragma once
// The error value of every JSON read and write, and the result that carries it.
//
// A read error knows where reading stopped: a 1-based line and the number of bytes
// consumed on that line. Some errors are raised where no position is known (a bare
// variant name where data was needed, at the top level); those print without one.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace corvell::json {

struct Error {
    std::string message;
    std::size_t line = 0;    // 0: the error has no position
    std::size_t column = 0;

    bool has_position() const { return line != 0; }

    // "missing field `x` at line 1 column 2", or the bare message without a position.
    std::string to_string() const;

    // Error("missing field `x`", line: 1, column: 2): the form the launch record prints.
    std::string debug_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

// A value or the error that prevented it. Kept deliberately small: the callers test it,
// print the error's text in one line, and go on.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error> state_;
};

}  // namespace corvell::json
