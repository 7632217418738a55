/*
 * Holds the parts of StorageFormat that do not depend on the record type: the write options of
 * each variant, the log lines for failed serializing, decoding and parsing, and the reflection of
 * both variants. The log functions only report, putting the error's own text after a blank line.
 */
#include "pendrel/format.hpp"

#include "common/log.hpp"
#include "pendrel/reflect.hpp"

namespace pendrel {
namespace {

const std::shared_ptr<spdlog::logger>& format_log() {
    static const auto logger = common::log::get("pendrel::format");
    return logger;
}

std::string_view json_words(StorageFormat format) {
    return format == StorageFormat::JsonPretty ? "pretty JSON" : "JSON";
}

}  // namespace

std::string_view StorageFormat::variant_name() const { return variant_ == JsonPretty ? "JsonPretty" : "Json"; }

// The variant decides the layout alone. In both, a NaN or infinity makes the write fail instead of
// reaching the output.
corvell::json::WriteOptions StorageFormat::write_options() const {
    const auto layout = variant_ == JsonPretty ? corvell::json::Layout::Pretty : corvell::json::Layout::Compact;
    return {layout, corvell::json::NonFinite::Fail};
}

namespace detail {

void log_serialize_failure(StorageFormat format, std::string_view name, const corvell::json::Error& error) {
    format_log()->error("failed to serialize {} to {}\n\n{}", name, json_words(format), error.to_string());
}

void log_decode_failure(std::string_view name, const Utf8Error& error) {
    format_log()->error("failed to decode {} as UTF-8\n\n{}", name, error.to_string());
}

void log_parse_failure(StorageFormat format, std::string_view name, const corvell::json::Error& error) {
    format_log()->error("failed to parse {} as {}\n\n{}", name, json_words(format), error.to_string());
}

}  // namespace detail
}  // namespace pendrel

namespace common::reflect {

namespace {
using pendrel::StorageFormat;

// V is a template argument, so the lambdas need no capture. A unit variant has no fields: the
// second lambda lists none, and the third ignores the value it is given.
template <StorageFormat::Variant V>
EnumVariant<StorageFormat> format_variant(const char* name) {
    return {unit_variant(name), [](const StorageFormat& f) { return f.variant() == V; },
            [](const StorageFormat&) { return std::vector<NamedValue>{}; },
            [](const Value&) -> Expected<StorageFormat, ApplyError> { return StorageFormat(V); }};
}

const AutoRegister<StorageFormat> announce_storage_format;
}  // namespace

const EnumReflection<StorageFormat>& Reflect<StorageFormat>::reflection() {
    // Built on the first call, so a caller that runs during static initialization still gets a
    // finished object.
    static const EnumReflection<StorageFormat> reflection(
        "pendrel::format::StorageFormat",
        {format_variant<StorageFormat::Json>("Json"), format_variant<StorageFormat::JsonPretty>("JsonPretty")});
    return reflection;
}

}  // namespace common::reflect
