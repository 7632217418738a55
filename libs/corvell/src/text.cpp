/*
 * Turns floating-point numbers and strings into text appended to the caller's buffer, and checks
 * bytes for UTF-8. The float functions split a value into sign, digits and exponent, then lay
 * these out in plain or exponent notation; they differ in the exponent range kept plain, in the
 * plus sign and in whether they accept NaN and infinity. The two string functions quote and escape
 * byte by byte without checking the encoding, so a caller that needs valid UTF-8 must test for it
 * first. No state is kept between calls.
 */
#include "corvell/json/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace corvell::json::text {
namespace {

// The shortest round-trip digits of a value and the decimal exponent of the first digit.
struct Decimal {
    bool negative = false;
    // Holds no decimal point; it belongs after the first digit, so 1500.0 is kept as "15" with
    // exponent 3.
    std::string digits;
    int exponent = 0;
};

// The value must be finite, as NaN and infinity have no exponent to split off. Widening a float
// first would change the result: 0.1f gives the single digit 1, but as a double it gives
// 0.10000000149011612.
template <class F>
Decimal decompose(F value) {
    // Scientific notation without a precision gives the shortest round-trip digits of
    // the argument's own type; only the layout is ours to decide.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;  // 64 bytes always suffice for a float or a double
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    Decimal d;
    if (!s.empty() && s.front() == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const auto e = s.find('e');
    for (char c : s.substr(0, e)) {
        if (c != '.') d.digits.push_back(c);
    }
    auto exp_text = s.substr(e + 1);
    // from_chars takes a minus sign but no plus; left in, "+03" would fail to parse and the
    // exponent would stay 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), d.exponent);
    return d;
}

// Exponents from plain_low to plain_high, both included, give plain notation. Outside that range
// plus_sign decides between "1e+20" and "1e20"; negative exponents look the same either way.
void lay_out(std::string& out, const Decimal& d, int plain_low, int plain_high, bool plus_sign) {
    if (d.negative) out.push_back('-');
    const int e = d.exponent;
    const int len = static_cast<int>(d.digits.size());
    if (e >= plain_low && e <= plain_high) {
        if (e >= 0) {
            // With "15" and exponent 3 the whole part needs four places, so two zeros and ".0"
            // follow: 1500.0. With "125" and exponent 1 the point falls inside the digits: 12.5.
            if (len <= e + 1) {
                out.append(d.digits);
                out.append(static_cast<std::size_t>(e + 1 - len), '0');
                out.append(".0");
            } else {
                out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
                out.push_back('.');
                out.append(d.digits, static_cast<std::size_t>(e + 1));
            }
        } else {
            out.append("0.");
            // The first digit stands at place -e after the point, so "123" with exponent -3 takes
            // two zeros: 0.00123.
            out.append(static_cast<std::size_t>(-e - 1), '0');
            out.append(d.digits);
        }
        return;
    }
    out.push_back(d.digits.front());
    if (len > 1) {
        out.push_back('.');
        out.append(d.digits, 1);
    }
    out.push_back('e');
    if (e < 0) {
        out.push_back('-');
    } else if (plus_sign) {
        out.push_back('+');
    }
    out.append(std::to_string(e < 0 ? -e : e));
}

// True means the text is already written and the caller must not go on to lay_out.
template <class F>
bool append_non_finite(std::string& out, F value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return true;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return true;
    }
    return false;
}

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

// The caller must rule out NaN and infinity beforehand, here and in append_f64. 1e12f still comes
// out plain, 1e13f as 1e+13.
void append_f32(std::string& out, float value) { lay_out(out, decompose(value), -6, 12, true); }

void append_f64(std::string& out, double value) { lay_out(out, decompose(value), -5, 15, true); }

void append_message_float(std::string& out, double value) {
    if (!append_non_finite(out, value)) lay_out(out, decompose(value), -5, 15, false);
}

void append_debug_f32(std::string& out, float value) {
    if (!append_non_finite(out, value)) lay_out(out, decompose(value), -4, 15, false);
}

void append_debug_f64(std::string& out, double value) {
    if (!append_non_finite(out, value)) lay_out(out, decompose(value), -4, 15, false);
}

void append_json_string(std::string& out, std::string_view value) {
    out.push_back('"');
    for (char ch : value) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case 0x08: out.append("\\b"); break;
            case 0x09: out.append("\\t"); break;
            case 0x0A: out.append("\\n"); break;
            case 0x0C: out.append("\\f"); break;
            case 0x0D: out.append("\\r"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(hex_digits[c >> 4]);
                    out.push_back(hex_digits[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void append_debug_string(std::string& out, std::string_view value) {
    out.push_back('"');
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\t': out.append("\\t"); break;
            case '\r': out.append("\\r"); break;
            case '\n': out.append("\\n"); break;
            case 0: out.append("\\0"); break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out.append("\\u{");
                    if (c >> 4) out.push_back(hex_digits[c >> 4]);
                    out.push_back(hex_digits[c & 0xF]);
                    out.push_back('}');
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Decodes one character per pass and stops at the first bad one; empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this many bytes, used below to refuse overlong forms.
        std::uint32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1Fu, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0Fu, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the input before its missing bytes are read.
        // The subtraction cannot wrap, since i < n.
        if (n - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and ED A0 80 decodes to the surrogate
        // 0xD800; both are refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace corvell::json::text
