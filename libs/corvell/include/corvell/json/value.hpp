#pragma once
// A JSON value tree for ad-hoc reading: the small configuration blobs that glasses
// report, or any text whose shape is not a declared record. It is read by the same
// tokenizer, with the same errors and nesting limit, as the typed reader.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvell/json/error.hpp"
#include "corvell/json/parser.hpp"
#include "corvell/json/writer.hpp"

namespace corvell::json {

class Value;
using Array = std::vector<Value>;
// Members keep the order of the text; a key given twice keeps its first place and its
// later value.
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
public:
    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(Number n) : data_(n) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
    bool is_bool() const { return std::holds_alternative<bool>(data_); }
    bool is_number() const { return std::holds_alternative<Number>(data_); }
    bool is_string() const { return std::holds_alternative<std::string>(data_); }
    bool is_array() const { return std::holds_alternative<Array>(data_); }
    bool is_object() const { return std::holds_alternative<Object>(data_); }

    // Null pointers when the value is of another kind.
    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const Number* as_number() const { return std::get_if<Number>(&data_); }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }
    Array* as_array() { return std::get_if<Array>(&data_); }
    Object* as_object() { return std::get_if<Object>(&data_); }

    // Any number as a double; nothing for other kinds.
    std::optional<double> as_f64() const;
    // An integral number that fits; nothing otherwise.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;

    // The member of an object with this key, or nullptr (also for non-objects).
    const Value* find(std::string_view key) const;
    // The element of an array, or nullptr.
    const Value* at(std::size_t index) const;

private:
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

// Reads exactly one value (whitespace around it allowed).
common::Expected<Value, Error> parse_value(std::string_view bytes);
// Reads one value at the parser (for embedding in typed readers).
bool read_value(Parser& p, Value& out);
bool write_value(Writer& w, const Value& v);
common::Expected<std::string, Error> to_json(const Value& v, WriteOptions options = {});

}  // namespace corvell::json
