/*
 * Turns a type's description into functions that read the type from JSON, write it back and print
 * it as debug text. DescribedCodec is specialized on the kind of description, and each
 * specialization walks the description's tuple at compile time, handing members to the Codec of
 * their own type, so nested types recurse. Readers look at the next character to choose a shape,
 * then fill the caller's object in place, so a failed read can leave it partly changed. Both enum
 * kinds go through read_tagged, which settles the variant's index before any payload is read.
 * Reads and writes report failure by returning false, and callers must stop there.
 */
#pragma once
// Codecs of the described types: records, fixed sequences, unit enums and enumerations
// with data (see describe.hpp for how a type declares itself).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "corvell/json/codec_support.hpp"
#include "corvell/json/describe.hpp"
#include "corvell/json/text.hpp"
#include "corvell/json/writer.hpp"

namespace corvell::json::detail {

// Lets read_fields_from_object treat an absent key as null. Only std::optional itself matches, not
// a type that wraps or derives from one.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---- records and struct variants --------------------------------------------------------

template <class Obj, class... F>
bool read_fields_from_object(Parser& p, Obj& obj, const std::tuple<F...>& fields) {
    // One flag per declared field, kept apart from obj because a member's value can't show whether
    // its key has been read. The flags catch duplicates during the loop and absent fields after
    // it.
    std::array<bool, sizeof...(F)> seen{};
    bool first = true;
    std::string key;
    while (true) {
        // Negative means the parser failed, zero means the object has no more keys, and otherwise
        // `key` holds the next one. `first` is carried from call to call.
        const int k = p.next_key(first, key);
        if (k < 0) return false;
        if (k == 0) break;
        bool matched = false;
        bool ok = true;
        // all_indexed serves as a search here: returning true moves on to the next field and
        // returning false stops at the match. Its own result therefore says nothing about success,
        // which is why `matched` and `ok` are kept outside.
        all_indexed(fields, [&](const auto& f, auto index) {
            if (!f.in_json || f.name != key) return true;
            matched = true;
            if (seen[index]) {
                // A repeated key is refused before its value is parsed, so the first value stays
                // in the member.
                ok = p.fail(duplicate_field_message(f.name));
            } else {
                seen[index] = true;
                using M = typename std::remove_cvref_t<decltype(f)>::Member;
                // The value goes straight into the member; if the Codec fails halfway, the fields
                // read before it keep their new values.
                ok = p.parse_colon() && Codec<M>::read(p, obj.*(f.member));
            }
            return false;
        });
        // Keys that name no field are skipped with their value, so that files written
        // by a newer program still load.
        if (!matched) ok = p.parse_colon() && p.skip_value();
        if (!ok) return false;
    }
    // The first absent field in declaration order is the one reported; an absent
    // optional field reads as null.
    return all_indexed(fields, [&](const auto& f, auto index) {
        using M = typename std::remove_cvref_t<decltype(f)>::Member;
        if (!f.in_json || seen[index]) return true;
        if constexpr (is_optional<M>::value) {
            // Assigned rather than left alone, so an object that is read into again loses its
            // earlier value.
            obj.*(f.member) = std::nullopt;
            return true;
        } else {
            return p.fail(missing_field_message(f.name));
        }
    });
}

// Accepts both forms of a struct: an object keyed by field name, or an array of the values in
// declaration order. Only the object form tolerates absent optionals and unknown entries.
template <class Obj, class... F>
bool read_struct(Parser& p, Obj& obj, const std::tuple<F...>& fields, const Expecting& expecting) {
    const int c = p.skip_whitespace();
    if (c == '[') {
        // Counts only the fields that take part in JSON: with three fields, one of them marked
        // not_in_json, the text ends in "with 2 elements".
        const std::string length_text = expecting.with_count(json_field_count(fields));
        // read_array tests the bracket again, but it has just been seen here, so the expecting
        // text passed along is never reported.
        return read_array(p, "", [&] {
            bool first = true;
            std::size_t index = 0;
            return all_indexed(fields, [&](const auto& f, auto) {
                // A debug-only field takes no array slot. With fields a, b (not in JSON) and c,
                // the array [1, 2] fills a and c.
                if (!f.in_json) return true;
                const int has = p.next_element(first);
                if (has < 0) return false;
                // `index` is the number of values already read, so [1] for two fields reports
                // length 1. An optional field gets no exception here: its place in the array must
                // be filled, if only with null.
                if (has == 0) return p.fail(invalid_length_message(index, length_text));
                ++index;
                using M = typename std::remove_cvref_t<decltype(f)>::Member;
                return Codec<M>::read(p, obj.*(f.member));
            });
        });
    }
    if (c == '{') return read_object(p, "", [&] { return read_fields_from_object(p, obj, fields); });
    if (c == -1) return p.fail_at_peek("EOF while parsing a value");
    // Anything that is neither an array nor an object, such as a number, is reported against the
    // full text, for example "struct X" or "struct variant E::V".
    return p.invalid_type(expecting.text());
}

// Writes the fields as an object in declaration order. When a member's Codec fails, the walk stops
// and the object stays open, so the output is unusable after false.
template <class Obj, class... F>
bool write_fields(Writer& w, const Obj& obj, const std::tuple<F...>& fields) {
    w.begin_object();
    const bool ok = all_indexed(fields, [&](const auto& f, auto) {
        if (!f.in_json) return true;
        using M = typename std::remove_cvref_t<decltype(f)>::Member;
        w.key(f.name);
        return Codec<M>::write(w, obj.*(f.member));
    });
    if (ok) w.end_object();
    return ok;
}

// Appends text such as "X { a: 1, b: 2 }". Fields marked not_in_json appear too, since in_json is
// not consulted here.
template <class Obj, class... F>
void debug_fields(std::string& out, std::string_view name, const Obj& obj, const std::tuple<F...>& fields) {
    out.append(name);
    // Without fields the bare name is printed, with no empty braces.
    if constexpr (sizeof...(F) > 0) {
        out.append(" { ");
        bool first = true;
        all_indexed(fields, [&](const auto& f, auto) {
            using M = typename std::remove_cvref_t<decltype(f)>::Member;
            if (!first) out.append(", ");
            first = false;
            out.append(f.name);
            out.append(": ");
            Codec<M>::debug(out, obj.*(f.member));
            return true;
        });
        out.append(" }");
    }
}

// ---- enumerations -----------------------------------------------------------------------

template <class... V>
constexpr std::array<std::string_view, sizeof...(V)> variant_names(const std::tuple<V...>& variants) {
    // Relies on each kind of variant entry having a `name` member. Order is kept, so a position in
    // this array is also the variant's index.
    return std::apply([](const auto&... v) { return std::array<std::string_view, sizeof...(V)>{v.name...}; }, variants);
}

// Returns N when the name is absent, a value no real index can have; callers compare with N before
// using the result. If a name were listed twice, the first position would win.
template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t k = 0; k < N; ++k) {
        if (names[k] == name) return k;
    }
    return N;
}

// Template deduction looks through to the std::variant base of a described struct, giving access
// to it without naming its alternatives. std::variant_size_v, for one, does not accept the derived
// type itself.
template <class... A>
std::variant<A...>& as_variant(std::variant<A...>& v) {
    return v;
}
template <class... A>
const std::variant<A...>& as_variant(const std::variant<A...>& v) {
    return v;
}

// Reads the name of a variant (a JSON string) and returns its index, or N on failure.
template <std::size_t N>
std::size_t read_variant_name(Parser& p, const std::array<std::string_view, N>& names, bool from_object) {
    // For a bare name, read_tagged has already seen the quote. Inside an object nothing after the
    // brace has been examined, so the checks are made here.
    if (from_object) {
        const int c = p.skip_whitespace();
        // The comma operator records the error first, then yields N as the returned index.
        if (c == -1) return p.fail_at_peek("EOF while parsing a value"), N;
        if (c != '"') return p.invalid_type("variant identifier"), N;
    }
    // Takes the opening quote; parse_string continues from the first character of the name.
    p.eat();
    std::string name;
    if (!p.parse_string(name)) return N;
    const std::size_t index = find_name(names, name);
    if (index == N) {
        p.fail(unknown_variant_message(name, names.data(), N));
        p.stamp();
    }
    return index;
}

// The value of {"Name": null} for a variant without data.
inline bool read_unit_payload(Parser& p) {
    const int c = p.skip_whitespace();
    if (c == -1) return p.fail_at_peek("EOF while parsing a value");
    if (c != 'n') return p.invalid_type("unit");
    // The 'n' has been checked and is taken here, which leaves "ull" to match.
    p.eat();
    return p.parse_literal("ull") || p.stamp();
}

// The shape shared by every externally tagged enum: "Name" or {"Name": payload}.
// read_payload(index, from_object) reads the variant's data (from_object false: the
// bare name was given, which only suits a variant without data).
template <std::size_t N, class ReadPayload>
bool read_tagged(Parser& p, const std::array<std::string_view, N>& names, ReadPayload&& read_payload) {
    const int c = p.skip_whitespace();
    if (c == '"') {
        const std::size_t index = read_variant_name(p, names, false);
        // Testing the index first means read_payload is only called with a value below N.
        return index != N && read_payload(index, false);
    }
    if (c == '{') {
        // Each successful enter_nesting needs its leave_nesting. That is why the outcome is kept
        // in `ok` and the early return comes only after the level has been left.
        if (!p.enter_nesting()) return false;
        p.eat();
        const std::size_t index = read_variant_name(p, names, true);
        const bool ok = index != N && p.parse_colon() && read_payload(index, true);
        p.leave_nesting();
        if (!ok) return false;
        // Exactly one key is allowed: {"A": 1, "B": 2} fails at the comma with "expected value".
        // An empty object fails earlier, in read_variant_name, because '}' is not a quote.
        const int e = p.skip_whitespace();
        if (e == '}') {
            p.eat();
            return true;
        }
        return p.fail_here(e == -1 ? "EOF while parsing an object" : "expected value");
    }
    if (c == -1) return p.fail_at_peek("EOF while parsing a value");
    return p.fail_at_peek("expected value");
}

// Declared without a body, so a description of a kind with no specialization below is rejected at
// compile time.
template <class T, class Desc>
struct DescribedCodec;

// These flags let `if constexpr` in the enumeration codec recognize a kind of entry whatever its
// template arguments are.
template <class K>
inline constexpr bool is_tuple_variant = false;
template <class... M>
inline constexpr bool is_tuple_variant<TupleVariant<M...>> = true;
template <class K>
inline constexpr bool is_member_newtype = false;
template <class C, class M>
inline constexpr bool is_member_newtype<MemberNewtype<C, M>> = true;

// A record.
template <class T, class... F>
struct DescribedCodec<T, RecordDesc<F...>> {
    static constexpr const auto& desc() { return description<T>; }
    static bool read(Parser& p, T& out) { return read_struct(p, out, desc().fields, {"struct ", desc().name, {}}); }
    static bool write(Writer& w, const T& v) { return write_fields(w, v, desc().fields); }
    static void debug(std::string& out, const T& v) { debug_fields(out, desc().name, v, desc().fields); }
};

// A fixed positional array.
template <class T, class... M>
struct DescribedCodec<T, SequenceDesc<M...>> {
    static constexpr const auto& desc() { return description<T>; }
    static bool read(Parser& p, T& out) {
        // One text serves two errors: a value that is not an array, and an array that ends too
        // early.
        const std::string expecting(desc().expecting);
        return read_array(p, expecting, [&] {
            // The items are plain member pointers rather than Field objects, so each one takes an
            // array slot and none can be hidden from JSON.
            return read_positional(p, out, desc().members, expecting, [&](auto member) {
                using V = std::remove_cvref_t<decltype(out.*member)>;
                return Codec<V>::read(p, out.*member);
            });
        });
    }
    static bool write(Writer& w, const T& v) {
        w.begin_array();
        const bool ok = all_indexed(desc().members, [&](auto member, auto) {
            using V = std::remove_cvref_t<decltype(v.*member)>;
            w.element();
            return Codec<V>::write(w, v.*member);
        });
        if (ok) w.end_array();
        return ok;
    }
    // Prints the values alone, as in "(1, 2, 3)", without a type name.
    static void debug(std::string& out, const T& v) {
        out.push_back('(');
        all_indexed(desc().members, [&](auto member, auto index) {
            using V = std::remove_cvref_t<decltype(v.*member)>;
            if (index != 0) out.append(", ");
            Codec<V>::debug(out, v.*member);
            return true;
        });
        out.push_back(')');
    }
};

// An enum class of unit variants.
template <class T, class E, std::size_t N>
struct DescribedCodec<T, UnitEnumDesc<E, N>> {
    static constexpr const auto& desc() { return description<T>; }
    static bool read(Parser& p, T& out) {
        return read_tagged(p, desc().names, [&](std::size_t index, bool from_object) {
            // Both "F30" and {"F30": null} are accepted; only the second has a payload to consume.
            if (from_object && !read_unit_payload(p)) return false;
            // The cast depends on enumerators numbered from 0 in the order of the names. It runs
            // last, so `out` keeps its old value when reading fails.
            out = static_cast<T>(index);
            return true;
        });
    }
    // A value outside the named range yields "?" instead of indexing past the array. A negative
    // value becomes a very large std::size_t, so the single comparison covers it as well.
    static std::string_view name_of(T v) {
        const auto index = static_cast<std::size_t>(v);
        return index < N ? desc().names[index] : std::string_view("?");
    }
    static bool write(Writer& w, const T& v) { return w.string(name_of(v)); }
    static void debug(std::string& out, const T& v) { out.append(name_of(v)); }
    // Unit enums may key a map.
    static bool read_key(Parser& p, const std::string& key, T& out) {
        // The key arrives as already parsed text, so it is only looked up; no quotes or object
        // form are handled here.
        const std::size_t index = find_name(desc().names, key);
        if (index == N) {
            p.fail(unknown_variant_message(key, desc().names.data(), N));
            return p.stamp();
        }
        out = static_cast<T>(index);
        return true;
    }
};

// An enumeration with data, over a std::variant.
template <class T, class... V>
struct DescribedCodec<T, EnumDesc<V...>> {
    using Base = std::remove_cvref_t<decltype(as_variant(std::declval<T&>()))>;
    // The variant's index is used directly as the position in the description's tuple and in
    // `names`, so the two lists must match in length. Their order is not checked: swapping two
    // entries can still compile and attach names to the wrong alternatives.
    static_assert(std::variant_size_v<Base> == sizeof...(V), "one description entry per alternative");
    static constexpr const auto& desc() { return description<T>; }
    static constexpr auto names = variant_names(description<T>.variants);

    template <std::size_t I>
    static bool read_payload(Parser& p, T& out, bool from_object) {
        const auto& kind = std::get<I>(desc().variants);
        using K = std::remove_cvref_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, UnitVariant>) {
            if (from_object && !read_unit_payload(p)) return false;
            // Selecting by index rather than by type keeps two alternatives of the same type
            // distinct.
            as_variant(out).template emplace<I>();
            return true;
        } else {
            // A bare name carries no data, so "Remote" for a newtype entry is refused as a unit
            // variant where a newtype variant was wanted. `out` has not been touched at this
            // point.
            if (!from_object) {
                constexpr std::string_view wanted = std::is_same_v<K, WholeNewtype> || is_member_newtype<K>
                                                        ? "newtype variant"
                                                    : is_tuple_variant<K> ? "tuple variant"
                                                                          : "struct variant";
                return p.fail(invalid_type_message("unit variant", wanted));
            }
            // The alternative is default-constructed first and then filled in place, so it needs a
            // default constructor. The previous value of `out` is gone from here on, even if the
            // payload turns out to be invalid.
            auto& alt = as_variant(out).template emplace<I>();
            if constexpr (std::is_same_v<K, WholeNewtype>) {
                return Codec<std::remove_cvref_t<decltype(alt)>>::read(p, alt);
            } else if constexpr (is_member_newtype<K>) {
                using M = std::remove_cvref_t<decltype(alt.*(kind.member))>;
                return Codec<M>::read(p, alt.*(kind.member));
            } else if constexpr (is_tuple_variant<K>) {
                const Expecting expecting{"tuple variant ", desc().name, kind.name};
                constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(kind.members)>>;
                return read_array(p, expecting.text(), [&] {
                    // The temporary string from with_count lives until read_positional returns,
                    // which covers its use by reference in there. For two members the text ends in
                    // "with 2 elements".
                    return read_positional(p, alt, kind.members, expecting.with_count(count), [&](auto member) {
                        using M = std::remove_cvref_t<decltype(alt.*member)>;
                        return Codec<M>::read(p, alt.*member);
                    });
                });
            } else {
                return read_struct(p, alt, kind.fields, {"struct variant ", desc().name, kind.name});
            }
        }
    }

    static bool read(Parser& p, T& out) {
        return read_tagged(p, names, [&](std::size_t index, bool from_object) {
            // Turns the run-time index into a constant: with_index tries each I, and i() is usable
            // as a template argument because `i` is an integral_constant. The payload's result
            // comes back through it.
            return with_index<sizeof...(V)>(index, [&](auto i) { return read_payload<i()>(p, out, from_object); });
        });
    }

    static bool write(Writer& w, const T& v) {
        const auto& base = as_variant(v);
        // A variant left valueless by an exception has the index variant_npos, which matches no I,
        // so false is returned and nothing is written.
        return with_index<sizeof...(V)>(base.index(), [&](auto i) {
            const auto& kind = std::get<i()>(desc().variants);
            using K = std::remove_cvref_t<decltype(kind)>;
            const auto& alt = std::get<i()>(base);
            if constexpr (std::is_same_v<K, UnitVariant>) {
                // Written in the short form, "Name"; the reader also accepts {"Name": null}.
                return w.string(kind.name);
            } else {
                w.begin_object();
                w.key(kind.name);
                bool ok = true;
                if constexpr (std::is_same_v<K, WholeNewtype>) {
                    ok = Codec<std::remove_cvref_t<decltype(alt)>>::write(w, alt);
                } else if constexpr (is_member_newtype<K>) {
                    ok = Codec<std::remove_cvref_t<decltype(alt.*(kind.member))>>::write(w, alt.*(kind.member));
                } else if constexpr (is_tuple_variant<K>) {
                    // The array is written even for a single member, giving {"Name": [a]}, since
                    // read_payload expects an array for this kind.
                    w.begin_array();
                    ok = all_indexed(kind.members, [&](auto member, auto) {
                        w.element();
                        return Codec<std::remove_cvref_t<decltype(alt.*member)>>::write(w, alt.*member);
                    });
                    if (ok) w.end_array();
                } else {
                    ok = write_fields(w, alt, kind.fields);
                }
                // Closed only on success, as in write_fields; after a failure the enclosing
                // writers stop too.
                if (ok) w.end_object();
                return ok;
            }
        });
    }

    // Mirrors the kinds of entry: "Name" for a unit, "Name(value)" for both newtypes, "Name(a, b)"
    // for a tuple and "Name { x: 1 }" for a struct variant. A valueless variant adds no text.
    static void debug(std::string& out, const T& v) {
        const auto& base = as_variant(v);
        with_index<sizeof...(V)>(base.index(), [&](auto i) {
            const auto& kind = std::get<i()>(desc().variants);
            using K = std::remove_cvref_t<decltype(kind)>;
            const auto& alt = std::get<i()>(base);
            if constexpr (std::is_same_v<K, UnitVariant>) {
                out.append(kind.name);
            } else if constexpr (std::is_same_v<K, WholeNewtype>) {
                out.append(kind.name);
                out.push_back('(');
                Codec<std::remove_cvref_t<decltype(alt)>>::debug(out, alt);
                out.push_back(')');
            } else if constexpr (is_member_newtype<K>) {
                out.append(kind.name);
                out.push_back('(');
                Codec<std::remove_cvref_t<decltype(alt.*(kind.member))>>::debug(out, alt.*(kind.member));
                out.push_back(')');
            } else if constexpr (is_tuple_variant<K>) {
                out.append(kind.name);
                out.push_back('(');
                all_indexed(kind.members, [&](auto member, auto index) {
                    if (index != 0) out.append(", ");
                    Codec<std::remove_cvref_t<decltype(alt.*member)>>::debug(out, alt.*member);
                    return true;
                });
                out.push_back(')');
            } else {
                debug_fields(out, kind.name, alt, kind.fields);
            }
            // with_index stores the callback's result in a bool, so a value must be returned even
            // though debug ignores it.
            return true;
        });
    }
};

}  // namespace corvell::json::detail
