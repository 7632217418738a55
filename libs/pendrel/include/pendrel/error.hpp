#pragma once
// The error value of every storage operation (carried in a common::Expected).
//
// Shown as text, a StorageError is the carried error's own text and nothing else (that is
// what the settings loader prints); its debug form names the variant around the carried
// error's debug form ("Filesystem(Os { code: 21, message: \"Is a directory\" })"), which
// only the loader's stop message shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/expected.hpp"
#include "corvell/json/error.hpp"

namespace pendrel {

// An operating-system input/output failure, or one raised by our own file code.
struct IoError {
    // Why our own code would not read a file at all: something other than a file (a FIFO
    // would block the reader, a device such as /dev/zero never ends), or a file too large
    // to be a settings record.
    enum class Refusal : std::uint8_t { None, NotRegularFile, TooLarge };

    int code = 0;         // errno; 0 for an error of our own
    std::string message;  // the text of an error of our own
    Refusal refusal = Refusal::None;

    static IoError from_errno(int code) { return {code, {}, Refusal::None}; }
    static IoError custom(std::string message) { return {0, std::move(message), Refusal::None}; }
    static IoError refused(Refusal why);

    // "No such file or directory (os error 2)", or the text of an error of our own.
    std::string to_string() const;
    // Os { code: 2, message: "No such file or directory" } or Custom { error: "..." }.
    std::string debug_string() const;

    friend bool operator==(const IoError&, const IoError&) = default;
};

// Where a text stops being UTF-8.
struct Utf8Error {
    std::size_t valid_up_to = 0;           // bytes of valid text before the fault
    std::optional<std::size_t> error_len;  // length of the bad sequence; absent: cut off at the end

    std::string to_string() const;
    std::string debug_string() const;

    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The first fault of `bytes` as strict UTF-8, or nothing when all of it is valid.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

class StorageError {
public:
    struct Filesystem {
        IoError error;
    };
    struct Encoding {
        Utf8Error error;
    };
    struct JsonDeserialization {
        corvell::json::Error error;
    };
    struct JsonSerialization {
        corvell::json::Error error;
    };
    using Variant = std::variant<Filesystem, Encoding, JsonDeserialization, JsonSerialization>;

    StorageError(Filesystem e) : value_(std::move(e)) {}
    StorageError(Encoding e) : value_(std::move(e)) {}
    StorageError(JsonDeserialization e) : value_(std::move(e)) {}
    StorageError(JsonSerialization e) : value_(std::move(e)) {}

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value_);
    }
    template <class V>
    const V& as() const {
        return std::get<V>(value_);
    }
    const Variant& value() const { return value_; }

    // The file's bytes could not be decoded (not UTF-8, or not a valid form of the record),
    // as opposed to the file system refusing an operation.
    bool is_undecodable() const { return is<Encoding>() || is<JsonDeserialization>(); }

    // The path holds something that is no settings file (not a regular file, or far too
    // large): its content is as useless as an undecodable one's.
    bool is_refused_file() const {
        return is<Filesystem>() && as<Filesystem>().error.refusal != IoError::Refusal::None;
    }

    std::string to_string() const;
    std::string debug_string() const;

private:
    Variant value_;
};

}  // namespace pendrel
