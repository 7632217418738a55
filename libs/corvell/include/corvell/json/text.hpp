#pragma once
// Text forms of numbers and strings shared by the writer, the error messages and the
// debug text. Kept apart from the writer so that each form is decided in one place.

#include <string>
#include <string_view>

namespace corvell::json::text {

// A finite float in the file form: the fewest digits that read back to the same value of
// the float's own width, plain notation inside a width-dependent window of decimal
// exponents (32-bit: -6..12, 64-bit: -5..15) with ".0" on whole numbers, otherwise
// exponent notation with an explicit sign ("1e+13", "1e-7", "1.5e+20").
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);

// A float as error messages quote it: same digits and window as a 64-bit field, but the
// exponent carries no "+" ("1e20"), non-finite values as "NaN", "inf", "-inf".
void append_message_float(std::string& out, double value);

// Debug text of a float: shortest digits, ".0" on whole numbers, exponent notation
// without "+" when the magnitude is at least 1e16 or below 1e-4 (zero stays "0.0").
void append_debug_f32(std::string& out, float value);
void append_debug_f64(std::string& out, double value);

// A string as JSON: in double quotes, with exactly the escapes the file format allows
// (\" \\ \b \t \n \f \r and \u00XX for the other control characters); everything else,
// 7F and non-ASCII included, goes through unchanged.
void append_json_string(std::string& out, std::string_view value);

// A string in debug text and error messages: in double quotes, \" \\ \t \r \n \0 escaped
// and other control characters as \u{hex}.
void append_debug_string(std::string& out, std::string_view value);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace corvell::json::text
