/*
 * Words the storage errors for messages and for debugging, and finds the first fault in bytes that
 * should be UTF-8. A StorageError visits the alternative it holds and calls that alternative's own
 * to_string or debug_string; the debug form also wraps the result in the alternative's name. The
 * UTF-8 check walks the bytes character by character, and the Utf8Error it returns is what the
 * Encoding alternative carries.
 */
#include "pendrel/error.hpp"
#include "common/overloaded.hpp"

#include <cstdint>
#include <system_error>

#include "corvell/json/text.hpp"

namespace pendrel {
namespace {

std::string os_message(int code) { return std::system_category().message(code); }

// Length of the valid sequence that starts with `lead`, and the range its second byte
// must fall in (the ranges exclude overlong forms, surrogates and values past U+10FFFF).
struct Lead {
    std::size_t width;
    unsigned char low;
    unsigned char high;
};

// Width 0 marks a byte that cannot start a multi-byte character: 80 to BF, C0, C1 and F5 to FF. ED
// must be tested before the range E1 to EF, which contains it, or surrogates such as ED A0 80
// would pass.
Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

IoError IoError::refused(Refusal why) {
    // The limit is spelled out in the text, so a change of `max_file_size` has to be made here as
    // well.
    IoError error = custom(why == Refusal::TooLarge ? "the file is larger than 16 MiB" : "not a regular file");
    error.refusal = why;
    return error;
}

std::string IoError::to_string() const {
    // Code 0 marks an error without a system code, whose text is its own message.
    if (code == 0) return message;
    return os_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string IoError::debug_string() const {
    std::string out;
    if (code == 0) {
        out = "Custom { error: ";
        corvell::json::text::append_debug_string(out, message);
    } else {
        out = "Os { code: " + std::to_string(code) + ", message: ";
        corvell::json::text::append_debug_string(out, os_message(code));
    }
    out += " }";
    return out;
}

std::string Utf8Error::to_string() const {
    // A length means the bytes are wrong whatever follows; no length means the input ended inside
    // a character.
    if (error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
               std::to_string(valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::string Utf8Error::debug_string() const {
    return "Utf8Error { valid_up_to: " + std::to_string(valid_up_to) +
           ", error_len: " + (error_len ? "Some(" + std::to_string(*error_len) + ")" : std::string("None")) + " }";
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        if (lead.width == 0) return Utf8Error{i, 1};
        // The bad sequence is as long as the bytes that could still have begun a valid one.
        for (std::size_t k = 1; k < lead.width; ++k) {
            // Every byte up to here fitted, so more input could still complete the character. That
            // is why no length is given.
            if (i + k >= bytes.size()) return Utf8Error{i, std::nullopt};
            const unsigned char c = at(i + k);
            // Only the second byte has a range that depends on the lead. For F4 90 the upper limit
            // is 8F, so k is 1 and the fault is one byte long.
            const bool fits = k == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
            if (!fits) return Utf8Error{i, k};
        }
        i += lead.width;
    }
    return std::nullopt;
}

std::string StorageError::to_string() const {
    return std::visit(common::overloaded{
                          [](const Filesystem& e) { return e.error.to_string(); },
                          [](const Encoding& e) { return e.error.to_string(); },
                          [](const JsonDeserialization& e) { return e.error.to_string(); },
                          [](const JsonSerialization& e) { return e.error.to_string(); },
                      },
                      value_);
}

std::string StorageError::debug_string() const {
    return std::visit(
        common::overloaded{
            [](const Filesystem& e) { return "Filesystem(" + e.error.debug_string() + ")"; },
            [](const Encoding& e) { return "Encoding(" + e.error.debug_string() + ")"; },
            [](const JsonDeserialization& e) { return "JsonDeserialization(" + e.error.debug_string() + ")"; },
            [](const JsonSerialization& e) { return "JsonSerialization(" + e.error.debug_string() + ")"; },
        },
        value_);
}

}  // namespace pendrel
