#pragma once
// The token writer behind every JSON text the program produces.
//
// Two layouts: compact (no whitespace at all, for the one-line companion messages) and
// pretty (one member or element per line, two spaces per level, "{}" and "[]" when
// empty, no line break after the last bracket, for the settings files). What to do
// with a float that is not finite is the caller's decision: messages write null, while
// settings files refuse the whole write, because a null there would make the file
// unreadable and the loader would throw away every setting in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvell/json/error.hpp"

namespace corvell::json {

enum class Layout { Compact, Pretty };
enum class NonFinite { WriteNull, Fail };

struct WriteOptions {
    Layout layout = Layout::Compact;
    NonFinite non_finite = NonFinite::WriteNull;
};

class Writer {
public:
    explicit Writer(WriteOptions options = {});

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    // These fail (returning false) only for a non-finite value under NonFinite::Fail.
    bool f32(float value);
    bool f64(double value);
    // Fails for bytes that are not UTF-8: such text could never be read back.
    bool string(std::string_view value);

    void begin_object();
    void key(std::string_view name);  // before each member's value
    void end_object();
    void begin_array();
    void element();  // before each element
    void end_array();

    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    bool fail(std::string message);

    std::string take() { return std::move(out_); }

private:
    void separator();
    void indent(std::size_t depth);
    template <class F>
    bool finite_or_policy(F value);

    WriteOptions options_;
    std::string out_;
    std::vector<bool> has_members_;  // one entry per open object or array
    std::optional<Error> error_;
};

}  // namespace corvell::json
