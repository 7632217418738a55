/*
 * Builds JSON text piece by piece in one buffer, compact or indented. has_members_ is a stack with
 * one entry per open container, telling whether it has a member yet; it drives both commas and
 * indentation. Callers must therefore pair begin and end calls, and call key or element before
 * each value inside a container.
 */
#include "corvell/json/writer.hpp"

#include <charconv>
#include <cmath>

#include "corvell/json/text.hpp"

namespace corvell::json {

Writer::Writer(WriteOptions options) : options_(options) {
    // Most records fit; the buffer grows for the rest.
    out_.reserve(128);
}

// Keeps the first error and ignores later ones. Returns false so that callers can return its
// result directly.
bool Writer::fail(std::string message) {
    if (!error_) error_ = Error{std::move(message), 0, 0};
    return false;
}

void Writer::indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

// Needs an open container, as it reads the top of the stack. The stack's size is the depth, so
// members of the outermost object are indented by two spaces.
void Writer::separator() {
    const bool first = !has_members_.back();
    has_members_.back() = true;
    if (!first) out_.push_back(',');
    if (options_.layout == Layout::Pretty) indent(has_members_.size());
}

void Writer::null() { out_.append("null"); }
void Writer::boolean(bool value) { out_.append(value ? "true" : "false"); }

void Writer::integer(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out_.append(buf, end);
}

void Writer::unsigned_integer(std::uint64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out_.append(buf, end);
}

// True means the caller still has to write the number. False means either that an error was
// recorded or that null was written in its place, which is why f32 and f64 then return !failed().
template <class F>
bool Writer::finite_or_policy(F value) {
    if (std::isfinite(value)) return true;
    if (options_.non_finite == NonFinite::Fail) {
        std::string shown;
        text::append_message_float(shown, static_cast<double>(value));
        return fail("float must be finite to be stored, got " + shown);
    }
    null();
    return false;
}

bool Writer::f32(float value) {
    if (!finite_or_policy(value)) return !failed();
    text::append_f32(out_, value);
    return true;
}

bool Writer::f64(double value) {
    if (!finite_or_policy(value)) return !failed();
    text::append_f64(out_, value);
    return true;
}

bool Writer::string(std::string_view value) {
    // Checked before anything is appended, so a refused string leaves no trace in the output.
    if (!text::is_valid_utf8(value)) return fail("string is not valid UTF-8");
    text::append_json_string(out_, value);
    return true;
}

void Writer::begin_object() {
    out_.push_back('{');
    has_members_.push_back(false);
}

void Writer::key(std::string_view name) {
    separator();
    text::append_json_string(out_, name);
    out_.append(options_.layout == Layout::Pretty ? ": " : ":");
}

void Writer::end_object() {
    const bool any = has_members_.back();
    // Popped before indenting, so the closing bracket lines up with the line that opened it. An
    // empty container skips the line break and stays "{}".
    has_members_.pop_back();
    if (any && options_.layout == Layout::Pretty) indent(has_members_.size());
    out_.push_back('}');
}

void Writer::begin_array() {
    out_.push_back('[');
    has_members_.push_back(false);
}

void Writer::element() { separator(); }

void Writer::end_array() {
    const bool any = has_members_.back();
    has_members_.pop_back();
    if (any && options_.layout == Layout::Pretty) indent(has_members_.size());
    out_.push_back(']');
}

}  // namespace corvell::json
