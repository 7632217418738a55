/*
 * Reads JSON text into a tree of values, looks things up in that tree and writes it back as text.
 * Reading and writing are recursive: read_value pulls tokens from a Parser and calls itself for
 * elements and members, while write_value walks the tree and drives a Writer. Both report failure
 * as false and leave the details in the Parser or Writer, from which parse_value and to_json fetch
 * the error. The accessors answer a value of the wrong type with an empty result instead of an
 * error.
 */
#include "corvell/json/value.hpp"

#include <cmath>
#include <limits>

namespace corvell::json {

// Accepts all three number kinds. Integers beyond 2^53 may be rounded, as a double cannot hold
// each of them exactly.
std::optional<double> Value::as_f64() const {
    const Number* n = as_number();
    if (!n) return std::nullopt;
    switch (n->kind) {
        case Number::Kind::Unsigned: return static_cast<double>(n->u);
        case Number::Kind::Signed: return static_cast<double>(n->i);
        case Number::Kind::Float: return n->f;
    }
    return std::nullopt;
}

// Floats give nothing, even whole ones such as 3.0. An Unsigned number is converted only when it
// fits, so 9223372036854775808 gives nothing.
std::optional<std::int64_t> Value::as_i64() const {
    const Number* n = as_number();
    if (!n) return std::nullopt;
    if (n->kind == Number::Kind::Signed) return n->i;
    if (n->kind == Number::Kind::Unsigned &&
        n->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(n->u);
    }
    return std::nullopt;
}

// Goes by the stored kind alone: a Signed number gives nothing, whatever its value.
std::optional<std::uint64_t> Value::as_u64() const {
    const Number* n = as_number();
    if (n && n->kind == Number::Kind::Unsigned) return n->u;
    return std::nullopt;
}

// Null both for a missing key and for a value that is no object. The pointer leads into this
// value's own storage, so it must not be used after the object is changed or destroyed.
const Value* Value::find(std::string_view key) const {
    if (const Object* o = as_object()) {
        for (const auto& [k, v] : *o) {
            if (k == key) return &v;
        }
    }
    return nullptr;
}

const Value* Value::at(std::size_t index) const {
    const Array* a = as_array();
    return a && index < a->size() ? &(*a)[index] : nullptr;
}

// The first character picks the type and is still unread at that point, hence the eat calls. On
// failure `out` may already have been overwritten, as the literals assign it before their
// remaining letters are checked, so callers must not use it then.
bool read_value(Parser& p, Value& out) {
    const int c = p.skip_whitespace();
    switch (c) {
        case -1: return p.fail_at_peek("EOF while parsing a value");
        case 'n':
            p.eat();
            out = Value();
            return p.parse_literal("ull");
        case 't':
            p.eat();
            out = Value(true);
            return p.parse_literal("rue");
        case 'f':
            p.eat();
            out = Value(false);
            return p.parse_literal("alse");
        case '"': {
            p.eat();
            std::string s;
            if (!p.parse_string(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case '[': {
            if (!p.enter_nesting()) return false;
            p.eat();
            // Collected locally and moved into `out` only once the closing bracket has been
            // accepted.
            Array items;
            bool first = true;
            bool ok = true;
            while (ok) {
                const int has = p.next_element(first);
                // Positive means an element follows, 0 the end of the array, negative an error;
                // next_key below answers in the same way.
                if (has <= 0) {
                    ok = has == 0;
                    break;
                }
                // The new element starts as a default Value and is filled in place. The reference
                // stays good because the nested call adds only to its own arrays.
                ok = read_value(p, items.emplace_back());
            }
            // Runs on success and on error alike, to balance enter_nesting.
            p.leave_nesting();
            if (ok)
                ok = p.close_array();
            else
                p.close_after_error([&] { p.close_array(); });
            if (!ok) return p.stamp();
            out = Value(std::move(items));
            return true;
        }
        case '{': {
            if (!p.enter_nesting()) return false;
            p.eat();
            Object members;
            bool first = true;
            bool ok = true;
            std::string key;
            while (ok) {
                const int k = p.next_key(first, key);
                if (k <= 0) {
                    ok = k == 0;
                    break;
                }
                Value v;
                ok = p.parse_colon() && read_value(p, v);
                if (!ok) break;
                // A repeated key takes the last value but keeps its first position:
                // {"a":1,"b":2,"a":3} becomes a = 3, b = 2. Names in `members` therefore stay
                // unique, and at most one can match.
                Value* existing = nullptr;
                for (auto& [name, value] : members) {
                    if (name == key) existing = &value;
                }
                if (existing) {
                    *existing = std::move(v);
                } else {
                    // The key is copied, not moved, because the same string is handed to next_key
                    // again for the next member.
                    members.emplace_back(key, std::move(v));
                }
            }
            p.leave_nesting();
            if (ok)
                ok = p.close_object();
            else
                p.close_after_error([&] { p.close_object(); });
            if (!ok) return p.stamp();
            out = Value(std::move(members));
            return true;
        }
        default:
            // A leading '+' or '.' starts no number and ends in the error below.
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number n;
                if (!p.parse_number(n)) return false;
                out = Value(n);
                return true;
            }
            return p.fail_at_peek("expected value");
    }
}

common::Expected<Value, Error> parse_value(std::string_view bytes) {
    Parser p(bytes);
    Value v;
    // finish is called only after a value was read, so the error returned belongs to whichever
    // step failed first.
    if (!read_value(p, v) || !p.finish()) return p.error();
    return v;
}

// False means the writer holds an error. Writing stops there with the enclosing brackets still
// open, so the output so far is not complete JSON.
bool write_value(Writer& w, const Value& v) {
    if (v.is_null()) {
        w.null();
    } else if (const bool* b = v.as_bool()) {
        w.boolean(*b);
    } else if (const Number* n = v.as_number()) {
        switch (n->kind) {
            case Number::Kind::Unsigned: w.unsigned_integer(n->u); break;
            case Number::Kind::Signed: w.integer(n->i); break;
            // Of the numbers only floats can fail, when they are not finite and the writer's
            // options refuse that.
            case Number::Kind::Float: return w.f64(n->f);
        }
    } else if (const std::string* s = v.as_string()) {
        return w.string(*s);
    } else if (const Array* a = v.as_array()) {
        w.begin_array();
        for (const auto& e : *a) {
            w.element();
            if (!write_value(w, e)) return false;
        }
        w.end_array();
    } else if (const Object* o = v.as_object()) {
        w.begin_object();
        for (const auto& [k, e] : *o) {
            w.key(k);
            if (!write_value(w, e)) return false;
        }
        w.end_object();
    }
    return true;
}

common::Expected<std::string, Error> to_json(const Value& v, WriteOptions options) {
    Writer w(options);
    // Partial output is dropped with the writer; the caller gets either the whole text or the
    // error.
    if (!write_value(w, v)) return w.error();
    return w.take();
}

}  // namespace corvell::json
