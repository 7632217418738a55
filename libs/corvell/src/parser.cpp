/*
 * Reads JSON from a byte view with a single cursor, `index_`, that moves forward: typed readers
 * take strings, numbers and container steps from it, and unwanted values are stepped over without
 * being stored. Failures are reported as false or -1 while the text goes to `error_`, where the
 * first one stays and later ones are dropped. A failed call may leave the cursor in the middle of
 * a token, so callers have to stop there. For containers, the step methods stop before the closing
 * bracket and the close methods consume it. Positions are computed from the cursor when an error
 * is recorded or stamped.
 */
#include "corvell/json/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "corvell/json/text.hpp"

namespace corvell::json {
namespace {

// Takes an int because peeking at the end of input gives -1, which simply counts as no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, so the result must be tested before it enters a sum.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes UTF-8, with six bits in each continuation byte. U+00E9 takes the two-byte branch: 0xE9 >>
// 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9. Surrogates are not tested here;
// `parse_escape` pairs or refuses them first.
void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Whether a number that the float parser found out of range is too large (rather than
// too small, which reads as zero): its first significant digit sits at or left of the
// units place.
bool magnitude_at_least_one(std::string_view lexeme) {
    // In `1e999` the first nonzero digit is at place 0, and 0 + 999 is not negative, so the number
    // is too large. In `0.05e-400` it is at place -2, the sum is -402, and the number is too
    // small.
    long long exponent = 0;
    bool seen_nonzero = false;
    long long first_digit_place = 0;
    long long place = -1;  // decimal places counted while still in the integer part
    std::size_t int_digits = 0;
    std::size_t i = 0;
    if (i < lexeme.size() && lexeme[i] == '-') ++i;
    for (; i < lexeme.size() && is_digit(lexeme[i]); ++i) ++int_digits;
    // Integer part: the place of its first nonzero digit.
    for (std::size_t k = 0; k < int_digits; ++k) {
        // `int_digits` does not count the minus, so the index is shifted by one when there is a
        // sign.
        const char c = lexeme[(lexeme[0] == '-' ? 1 : 0) + k];
        if (c != '0' && !seen_nonzero) {
            seen_nonzero = true;
            // Places count up from the units at 0: in `120` the 1 is at 3 - 0 - 1 = 2.
            first_digit_place = static_cast<long long>(int_digits - k - 1);
        }
    }
    if (i < lexeme.size() && lexeme[i] == '.') {
        ++i;
        for (; i < lexeme.size() && is_digit(lexeme[i]); ++i, --place) {
            if (lexeme[i] != '0' && !seen_nonzero) {
                seen_nonzero = true;
                first_digit_place = place;
            }
        }
    }
    if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) negative = lexeme[i++] == '-';
        for (; i < lexeme.size(); ++i) {
            // The cap keeps a very long exponent from overflowing: times ten it is about 1.1e13,
            // well inside a long long. It still outweighs the digit places of a text shorter than
            // 2^40 bytes.
            exponent = std::min<long long>(exponent * 10 + (lexeme[i] - '0'), 1LL << 40);
        }
        if (negative) exponent = -exponent;
    }
    return first_digit_place + exponent >= 0;
}

}  // namespace

// ---- errors ---------------------------------------------------------------------------

Parser::Position Parser::position_of(std::size_t index) const {
    const auto before = bytes_.substr(0, index);
    const auto last_newline = before.rfind('\n');
    const std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const auto lines = static_cast<std::size_t>(
        std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
    return {1 + lines, index - start_of_line};
}

// For checks that know what is wrong but not where. Line and column stay 0 until `stamp` fills
// them in. The constant false lets callers fail and return in one statement.
bool Parser::fail(std::string message) {
    if (!error_) error_ = Error{std::move(message), 0, 0};
    return false;
}

// The position is computed only for the first error, because that takes a scan over the input
// before it.
bool Parser::fail_with(std::string message, std::size_t index) {
    if (!error_) {
        const auto pos = position_of(index);
        error_ = Error{std::move(message), pos.line, pos.column};
    }
    return false;
}

// Use this once the offending byte is consumed: the column is then that of the byte just read.
bool Parser::fail_here(std::string message) { return fail_with(std::move(message), index_); }

// Use this while the offending byte is still unread: adding one makes the column name it. At the
// end of input there is no such byte, and the cap keeps the position at the last one.
bool Parser::fail_at_peek(std::string message) {
    return fail_with(std::move(message), std::min(bytes_.size(), index_ + 1));
}

// Gives an error from `fail` the current cursor position. It has to run before the cursor moves
// on, or the column no longer belongs to the value; an error that has a position keeps it.
bool Parser::stamp() {
    if (error_ && !error_->has_position()) {
        const auto pos = position_of(index_);
        error_->line = pos.line;
        error_->column = pos.column;
    }
    return false;
}

// ---- tokens ---------------------------------------------------------------------------

int Parser::skip_whitespace() {
    while (index_ < bytes_.size()) {
        const char c = bytes_[index_];
        // The cast keeps bytes from 0x80 up positive where char is signed. Otherwise 0xFF would
        // look like the -1 that marks the end. The returned byte is not consumed.
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

// The caller has eaten the first letter and passes the others, "ull" for null. Bytes behind the
// literal are not looked at, so the x of `nullx` is left to the next step.
bool Parser::parse_literal(std::string_view rest) {
    for (char expected : rest) {
        const int c = next_byte();
        if (c == -1) return fail_here("EOF while parsing a value");
        if (c != static_cast<unsigned char>(expected)) return fail_here("expected ident");
    }
    return true;
}

bool Parser::decode_hex(std::uint16_t& out) {
    // The cursor is moved to the end so that the error names the end of input and not the start of
    // the cut-off digits.
    if (bytes_.size() - index_ < 4) {
        index_ = bytes_.size();
        return fail_here("EOF while parsing a string");
    }
    int value = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(bytes_[index_ + static_cast<std::size_t>(k)]);
        // A bad digit does not end the loop. All four bytes are consumed first, so the error
        // column is that of the fourth.
        if (h < 0) valid = false;
        value = value * 16 + std::max(h, 0);
    }
    index_ += 4;
    if (!valid) return fail_here("invalid escape");
    out = static_cast<std::uint16_t>(value);
    return true;
}

// Expects the backslash to be consumed already and appends the one character the escape stands
// for.
bool Parser::parse_escape(std::string& out) {
    const int c = next_byte();
    switch (c) {
        case -1: return fail_here("EOF while parsing a string");
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return fail_here("invalid escape");
    }
    std::uint16_t first = 0;
    if (!decode_hex(first)) return false;
    // A trailing surrogate cannot start a character; the message keeps the wording that
    // readers of these files already know.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    // Trailing surrogates were refused above, so a unit outside the leading range is a whole code
    // point by itself.
    if (first < 0xD800 || first > 0xDBFF) {
        append_code_point(out, first);
        return true;
    }
    // A leading surrogate must be followed by "\u" and a trailing surrogate.
    for (char expected : std::string_view("\\u")) {
        const int next = peek();
        if (next == -1) return fail_here("EOF while parsing a string");
        eat();
        if (next != expected) return fail_here("unexpected end of hex escape");
    }
    std::uint16_t second = 0;
    if (!decode_hex(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    // Each half carries ten bits. For D83D and DE00 these are 0x3D and 0x200, which join to
    // 0xF600; adding 0x10000 gives U+1F600.
    append_code_point(out, ((static_cast<std::uint32_t>(first - 0xD800) << 10) | (second - 0xDC00u)) + 0x10000u);
    return true;
}

// Starts behind the opening quote and ends behind the closing one. Runs of plain bytes are
// appended in one piece, and only a quote, a backslash or a control byte interrupts them. After a
// failure `out` may hold part of the text.
bool Parser::parse_string(std::string& out) {
    out.clear();
    std::size_t start = index_;
    while (true) {
        while (index_ < bytes_.size()) {
            // Without the cast, bytes of multi-byte characters would be negative where char is
            // signed and would pass for control characters.
            const auto c = static_cast<unsigned char>(bytes_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        if (index_ == bytes_.size()) return fail_here("EOF while parsing a string");
        const char c = bytes_[index_];
        out.append(bytes_.substr(start, index_ - start));
        ++index_;
        if (c == '"') break;
        if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (!parse_escape(out)) return false;
        // The next run begins behind the whole escape, whose length differs: one byte after the
        // backslash for `\n`, eleven for a surrogate pair.
        start = index_;
    }
    // The escapes only ever produce whole characters, so checking the result checks the
    // raw bytes between them.
    if (!text::is_valid_utf8(out)) return fail_here("invalid unicode code point");
    return true;
}

bool Parser::skip_string() {
    while (true) {
        const int c = next_byte();
        if (c == -1) return fail_here("EOF while parsing a string");
        if (c == '"') return true;
        if (c == '\\') {
            const int e = next_byte();
            switch (e) {
                case -1: return fail_here("EOF while parsing a string");
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't': break;
                case 'u': {
                    std::uint16_t ignored = 0;
                    if (!decode_hex(ignored)) return false;
                    break;
                }
                default: return fail_here("invalid escape");
            }
        } else if (c < 0x20) {
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }
}

// Checks the grammar byte by byte and keeps integers exact while 64 bits hold them; a fraction, an
// exponent or an overlong integer makes the result a double. So `5` is Unsigned, `-5` is Signed
// and `5.0` is Float, which is why a u32 field refuses `5.0`.
bool Parser::parse_number(Number& out) {
    const std::size_t start = index_;
    const bool negative = peek() == '-';
    if (negative) eat();
    const int first = next_byte();
    if (first == -1) return fail_here("EOF while parsing a value");
    std::uint64_t significand = 0;
    bool too_long = false;
    if (first == '0') {
        // A leading zero must be the whole integer part, so `01` fails at the 1.
        if (is_digit(peek())) return fail_at_peek("invalid number");
    } else if (is_digit(first)) {
        significand = static_cast<std::uint64_t>(first - '0');
        while (is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests for overflow before multiplying. With 1844674407370955161 read so far, a 5
            // still fits and gives the 64-bit maximum, while a 6 does not. From then on digits are
            // only consumed, and the number is read as a double below.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) too_long = true;
            if (!too_long) significand = significand * 10 + digit;
            eat();
        }
    } else {
        return fail_here("invalid number");
    }
    bool is_float = too_long;
    if (peek() == '.') {
        eat();
        if (!is_digit(peek())) return fail_at_peek(peek() == -1 ? "EOF while parsing a value" : "invalid number");
        while (is_digit(peek())) eat();
        is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        const int digit = next_byte();
        if (digit == -1) return fail_here("EOF while parsing a value");
        if (!is_digit(digit)) return fail_here("invalid number");
        while (is_digit(peek())) eat();
        is_float = true;
    }
    if (!is_float) {
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        if (!negative) {
            out = Number{Number::Kind::Unsigned, significand, 0, 0.0};
        } else if (significand == 0 || significand > min_magnitude) {
            // "-0" and integers below the signed range are floats, as in the parser that
            // wrote the messages this library reproduces.
            out = Number{Number::Kind::Float, 0, 0, -static_cast<double>(significand)};
        } else if (significand == min_magnitude) {
            // 2^63 has no positive int64 form, so this one value is named directly instead of
            // being converted and negated.
            out = Number{Number::Kind::Signed, 0, std::numeric_limits<std::int64_t>::min(), 0.0};
        } else {
            out = Number{Number::Kind::Signed, 0, -static_cast<std::int64_t>(significand), 0.0};
        }
        return true;
    }
    const auto lexeme = bytes_.substr(start, index_ - start);
    double value = 0.0;
    // from_chars ignores the locale, so the point stays the decimal separator whatever the program
    // has set.
    const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        if (magnitude_at_least_one(lexeme)) return fail_here("number out of range");
        // from_chars leaves `value` untouched when out of range, so the zero is set by hand with
        // its sign: `-1e-999` becomes -0.0.
        value = negative ? -0.0 : 0.0;
    }
    if (std::isinf(value)) return fail_here("number out of range");
    out = Number{Number::Kind::Float, 0, 0, value};
    return true;
}

bool Parser::skip_number() {
    // Skipped numbers are only checked for their form: a skipped 1e999 is no error.
    if (peek() == '-') eat();
    const int first = next_byte();
    if (first == '0') {
        if (is_digit(peek())) return fail_at_peek("invalid number");
    } else if (is_digit(first)) {
        while (is_digit(peek())) eat();
    } else {
        return fail_here("invalid number");
    }
    if (peek() == '.') {
        eat();
        if (!is_digit(peek())) return fail_at_peek("invalid number");
        while (is_digit(peek())) eat();
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        if (!is_digit(next_byte())) return fail_here("invalid number");
        while (is_digit(peek())) eat();
    }
    return true;
}

// Works with a loop and a list of open brackets instead of recursion, so deep nesting in a skipped
// value costs no call stack. For `[1,{"x":null}]` the `[` moves to `frames` when the `{` opens,
// comes back when the `}` closes it, and the last `]` finds the list empty and ends the skip.
bool Parser::skip_value() {
    std::string frames;  // the open "[" and "{" around the current position
    // The innermost open container while one of its values is being read; `frames` holds just the
    // ones around it.
    std::optional<char> enclosing;
    while (true) {
        const int c = skip_whitespace();
        std::optional<char> opened;
        switch (c) {
            case -1: return fail_at_peek("EOF while parsing a value");
            case 'n':
                eat();
                if (!parse_literal("ull")) return false;
                break;
            case 't':
                eat();
                if (!parse_literal("rue")) return false;
                break;
            case 'f':
                eat();
                if (!parse_literal("alse")) return false;
                break;
            case '"':
                eat();
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                if (enclosing) frames.push_back(*enclosing);
                enclosing.reset();
                eat();
                opened = static_cast<char>(c);
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_at_peek("expected value");
        }

        // Directly behind an opening bracket a closing one may follow but no comma: `[]` ends at
        // once, while `[,` goes round to the value switch and fails there.
        bool accept_comma = false;
        char frame = 0;
        if (opened) {
            frame = *opened;
        } else if (enclosing) {
            accept_comma = true;
            frame = *enclosing;
            enclosing.reset();
        } else if (!frames.empty()) {
            accept_comma = true;
            frame = frames.back();
            frames.pop_back();
        } else {
            return true;
        }

        // Close every container that ends here, then expect the next element or member.
        while (true) {
            const int d = skip_whitespace();
            if (d == ',' && accept_comma) {
                eat();
                break;
            }
            const bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
            if (!closes) {
                if (d == -1)
                    return fail_at_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
                if (accept_comma) return fail_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                break;
            }
            eat();
            if (frames.empty()) return true;
            frame = frames.back();
            frames.pop_back();
            // The container just closed is itself a finished value of the one around it, so a
            // comma may now follow.
            accept_comma = true;
        }

        // Key and colon are consumed here, so the next round finds a value in objects and arrays
        // alike.
        if (frame == '{') {
            const int k = skip_whitespace();
            if (k == -1) return fail_at_peek("EOF while parsing an object");
            if (k != '"') return fail_at_peek("key must be a string");
            eat();
            if (!skip_string()) return false;
            const int colon = skip_whitespace();
            if (colon == -1) return fail_at_peek("EOF while parsing an object");
            if (colon != ':') return fail_at_peek("expected `:`");
            eat();
        }
        enclosing = frame;
    }
}

// Call it with whitespace skipped and the cursor on the unexpected value. Scalars are read to be
// quoted in the message, so the column is their last byte; arrays and objects are only named and
// stay unread. A malformed scalar reports its own syntax error instead.
bool Parser::invalid_type(std::string_view expected) {
    const int c = peek();
    std::string found;
    if (c == 'n') {
        eat();
        if (!parse_literal("ull")) return false;
        found = "null";
    } else if (c == 't' || c == 'f') {
        eat();
        if (!parse_literal(c == 't' ? "rue" : "alse")) return false;
        found = c == 't' ? "boolean `true`" : "boolean `false`";
    } else if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        found = n.kind == Number::Kind::Unsigned ? describe_unsigned(n.u)
                : n.kind == Number::Kind::Signed ? describe_signed(n.i)
                                                 : describe_float(n.f);
    } else if (c == '"') {
        eat();
        std::string s;
        if (!parse_string(s)) return false;
        found = "string ";
        text::append_debug_string(found, s);
    } else if (c == '[') {
        found = "sequence";
    } else if (c == '{') {
        found = "map";
    } else {
        return fail_at_peek("expected value");
    }
    fail(invalid_type_message(found, expected));
    return stamp();
}

// ---- containers -----------------------------------------------------------------------

bool Parser::enter_nesting() {
    // Counts down before testing: with 3 left, two levels can be entered and the third fails.
    if (--remaining_depth_ == 0) return fail_at_peek("recursion limit exceeded");
    return true;
}

// Gives 1 with the cursor on an element, 0 on the closing bracket, which is left for
// `close_array`, and -1 after an error. The caller sets `first` to true for each array; it is
// cleared here once an element is found.
int Parser::next_element(bool& first) {
    const int c = skip_whitespace();
    // The comma operator drops the false from the call and returns -1 in its place.
    if (c == -1) return fail_at_peek("EOF while parsing a list"), -1;
    if (c == ']') return 0;
    if (first) {
        first = false;
        return 1;
    }
    if (c != ',') return fail_at_peek("expected `,` or `]`"), -1;
    eat();
    const int d = skip_whitespace();
    if (d == ']') return fail_at_peek("trailing comma"), -1;
    if (d == -1) return fail_at_peek("EOF while parsing a value"), -1;
    return 1;
}

// Results are as in `next_element`, but 1 means the key is already decoded and the cursor stands
// behind its closing quote, so `parse_colon` must come next.
int Parser::next_key(bool& first, std::string& key) {
    int c = skip_whitespace();
    if (c == '}') return 0;
    // A comma before the first key is no separator, so `{,` falls through and fails as a key that
    // is not a string.
    if (c == ',' && !first) {
        eat();
        c = skip_whitespace();
    } else if (c == -1) {
        return fail_at_peek("EOF while parsing an object"), -1;
    } else if (first) {
        first = false;
    } else {
        return fail_at_peek("expected `,` or `}`"), -1;
    }
    if (c == '"') {
        eat();
        return parse_string(key) ? 1 : -1;
    }
    if (c == '}') return fail_at_peek("trailing comma"), -1;
    if (c == -1) return fail_at_peek("EOF while parsing a value"), -1;
    return fail_at_peek("key must be a string"), -1;
}

bool Parser::parse_colon() {
    const int c = skip_whitespace();
    if (c == ':') {
        eat();
        return true;
    }
    return fail_at_peek(c == -1 ? "EOF while parsing an object" : "expected `:`");
}

// For callers that have read the elements they want. Looking past a comma tells `[1,]`, a trailing
// comma, from a surplus value, whose first byte then gives the column.
bool Parser::close_array() {
    const int c = skip_whitespace();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        return fail_at_peek(skip_whitespace() == ']' ? "trailing comma" : "trailing characters");
    }
    return fail_at_peek(c == -1 ? "EOF while parsing a list" : "trailing characters");
}

bool Parser::close_object() {
    const int c = skip_whitespace();
    if (c == '}') {
        eat();
        return true;
    }
    // The comma is not consumed, so the column is that of the comma itself.
    if (c == ',') return fail_at_peek("trailing comma");
    return fail_at_peek(c == -1 ? "EOF while parsing an object" : "trailing characters");
}

// Belongs after the outermost value: whitespace may follow it, but a second value as in `1 2` is
// an error at the 2.
bool Parser::finish() {
    if (skip_whitespace() != -1) return fail_at_peek("trailing characters");
    return true;
}

// ---- message texts --------------------------------------------------------------------

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_float(double value) {
    std::string s = "floating point `";
    text::append_message_float(s, value);
    s.push_back('`');
    return s;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

// `length` is what was found; the wanted count is part of `expected`, as in "struct
// RenderingWindow with 10 elements".
std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_message(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field_message(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

// `names` must hold `count` entries, and their order is the order in the message. Two read
// "`Display` or `PickedTarget`"; three or more become a list after "one of".
std::string unknown_variant_message(std::string_view found, const std::string_view* names, std::size_t count) {
    std::string s = "unknown variant `" + std::string(found) + "`, ";
    if (count == 0) return s + "there are no variants";
    s += "expected ";
    if (count == 1) return s + "`" + std::string(names[0]) + "`";
    if (count == 2) return s + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    s += "one of ";
    for (std::size_t k = 0; k < count; ++k) {
        if (k) s += ", ";
        s += "`" + std::string(names[k]) + "`";
    }
    return s;
}

// ---- Error ----------------------------------------------------------------------------

std::string Error::to_string() const {
    if (!has_position()) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Unlike `to_string`, this prints line and column even while they are still 0.
std::string Error::debug_string() const {
    std::string s = "Error(";
    text::append_debug_string(s, message);
    s += ", line: " + std::to_string(line) + ", column: " + std::to_string(column) + ")";
    return s;
}

}  // namespace corvell::json
