#pragma once
// The tokenizer that both the typed reader and the value tree read through.
//
// It walks raw bytes (a received line is never checked for UTF-8 as a whole; strings are
// checked as they are read) and keeps the nesting budget. Its error positions follow one
// rule: an error found at a byte that was looked at but not taken reports the column of
// that byte; an error found after taking a token reports the bytes taken on the line
// (the column of the token's last byte). Errors raised by a type's reader without a
// position (a missing field, a wrong type) are stamped by the enclosing reader once it
// has closed its object or array, which is where reading stopped.
//
// Every operation returns false on failure and leaves the error in the parser; the
// first error wins and ends the read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvell/json/error.hpp"

namespace corvell::json {

// A JSON number as the text wrote it: a non-negative integer, a negative integer, or
// anything else (a fraction, an exponent, "-0", an integer beyond 64 bits) as a double.
struct Number {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

class Parser {
public:
    // Opening a 128th level of arrays and objects fails: 127 levels is the deepest value.
    static constexpr int nesting_budget = 128;

    explicit Parser(std::string_view bytes) : bytes_(bytes) {}

    // Skips whitespace (blank, tab, line feed, carriage return) and returns the next byte
    // without taking it, or -1 at the end.
    int skip_whitespace();
    int peek() const { return index_ < bytes_.size() ? static_cast<unsigned char>(bytes_[index_]) : -1; }
    void eat() { ++index_; }

    // Raising errors. `fail` leaves the position to the enclosing reader; `fail_here` uses
    // the bytes taken so far; `fail_at_peek` the byte looked at.
    bool fail(std::string message);
    bool fail_here(std::string message);
    bool fail_at_peek(std::string message);
    // Gives an error without a position the current one. Always returns false.
    bool stamp();
    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    // Runs `closing` (which may raise its own error) while keeping the first error.
    template <class F>
    void close_after_error(F&& closing) {
        auto first = std::move(error_);
        error_.reset();
        closing();
        error_ = std::move(first);
    }

    // Tokens. Each expects the parser right at its first byte unless said otherwise.
    bool parse_literal(std::string_view rest);  // after its first letter was taken
    bool parse_string(std::string& out);        // after the opening quote was taken
    bool parse_number(Number& out);
    // Reads and discards one well-formed value. It keeps its own stack, so what is
    // skipped is not limited by the nesting budget.
    bool skip_value();
    // The error for a value of the wrong kind: reads the offending token so that the
    // message can quote it ("invalid type: string \"x\", expected u32").
    bool invalid_type(std::string_view expected);

    bool enter_nesting();  // before taking "[" or "{"
    void leave_nesting() { ++remaining_depth_; }

    // Inside an array: 1 when an element follows (its separator taken), 0 at "]", -1 on error.
    int next_element(bool& first);
    // Inside an object: 1 with the key read, 0 at "}", -1 on error.
    int next_key(bool& first, std::string& key);
    bool parse_colon();
    bool close_array();
    bool close_object();
    // After the top-level value: only whitespace may follow.
    bool finish();

private:
    struct Position {
        std::size_t line;
        std::size_t column;
    };
    Position position_of(std::size_t index) const;
    bool fail_with(std::string message, std::size_t index);
    int next_byte() { return index_ < bytes_.size() ? static_cast<unsigned char>(bytes_[index_++]) : -1; }
    bool parse_escape(std::string& out);
    bool decode_hex(std::uint16_t& out);
    bool skip_string();
    bool skip_number();

    std::string_view bytes_;
    std::size_t index_ = 0;
    int remaining_depth_ = nesting_budget;
    std::optional<Error> error_;
};

// The texts of "invalid type" and "invalid value" messages, quoting what was found.
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
std::string describe_float(double value);

std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string missing_field_message(std::string_view field);
std::string duplicate_field_message(std::string_view field);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "expected `a` or `b`", ...).
std::string unknown_variant_message(std::string_view found, const std::string_view* names, std::size_t count);

}  // namespace corvell::json
