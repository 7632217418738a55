#pragma once
// How a record becomes the bytes of its file and back.
//
// Both formats are read by the same strict reader; the format only decides the layout that
// is written and the words of the log lines ("pretty JSON" or "JSON"). Files refuse a
// non-finite float in either layout: the null it would leave could not be read back, and
// the loader would then throw away every other setting of the file with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "corvell/json.hpp"
#include "pendrel/error.hpp"

namespace pendrel {

// One JSON value of type T from `text`, then only whitespace; logs nothing.
template <class T>
common::Expected<T, corvell::json::Error> parse_json(std::string_view text) {
    return corvell::json::from_json<T>(text);
}

class StorageFormat;

namespace detail {
void log_serialize_failure(StorageFormat format, std::string_view name, const corvell::json::Error& error);
void log_decode_failure(std::string_view name, const Utf8Error& error);
void log_parse_failure(StorageFormat format, std::string_view name, const corvell::json::Error& error);
}  // namespace detail

class StorageFormat {
public:
    enum Variant : std::uint8_t {
        Json = 0,        // compact: no whitespace anywhere
        JsonPretty = 1,  // one member or element per line, two spaces per level
    };

    constexpr StorageFormat(Variant variant) : variant_(variant) {}
    constexpr Variant variant() const { return variant_; }
    friend constexpr bool operator==(StorageFormat, StorageFormat) = default;

    // "Json" or "JsonPretty".
    std::string_view variant_name() const;
    corvell::json::WriteOptions write_options() const;

    // The complete file content of `record`; `name` only names it in the log line.
    template <class T>
    common::Expected<std::string, StorageError> serialize(std::string_view name, const T& record) const {
        auto text = corvell::json::to_json(record, write_options());
        if (!text) {
            detail::log_serialize_failure(*this, name, text.error());
            return StorageError(StorageError::JsonSerialization{text.error()});
        }
        return std::move(text).value();
    }

    // A new record from a file's content; the UTF-8 test comes first, so bytes that are not
    // text report only that.
    template <class T>
    common::Expected<T, StorageError> deserialize(std::string_view name, std::string_view bytes) const {
        if (auto fault = check_utf8(bytes)) {
            detail::log_decode_failure(name, *fault);
            return StorageError(StorageError::Encoding{*fault});
        }
        auto parsed = parse_json<T>(bytes);
        if (!parsed) {
            detail::log_parse_failure(*this, name, parsed.error());
            return StorageError(StorageError::JsonDeserialization{parsed.error()});
        }
        return std::move(parsed).value();
    }

private:
    Variant variant_;
};

}  // namespace pendrel
