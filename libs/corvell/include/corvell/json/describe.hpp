#pragma once
// How a type declares its JSON form: once, beside the type, as a list that the reader,
// the writer and the debug text all walk.
//
//   struct ImmersiveAsset {
//       std::string name;
//       std::string path;
//       static constexpr auto json = corvell::json::record("ImmersiveAsset",
//           field("name", &ImmersiveAsset::name),
//           field("path", &ImmersiveAsset::path));
//   };
//
// A type that cannot hold a member (an enum class, a type from another library) is
// described by a function found next to it by argument-dependent lookup:
//
//   constexpr auto json_describe(corvell::json::tag<Fps>) {
//       return corvell::json::unit_enum<Fps>("FPS", "F30", "F60", "F75", "F90", "F120");
//   }
//
// Enumerations with data are a struct deriving from std::variant; the description lists
// one entry per alternative, in the variant's order:
//
//   struct ArDeviceType : std::variant<Virtual, Xreal, Remote> {
//       using variant::variant;
//       static constexpr auto json = corvell::json::enumeration("ArDeviceType",
//           unit("Virtual"), unit("Xreal"), newtype("Remote", &Remote::address));
//   };

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace corvell::json {

template <class T>
struct tag {};

// ---- records --------------------------------------------------------------------------

template <class C, class M>
struct Field {
    using Class = C;
    using Member = M;
    std::string_view name;
    M C::*member;
    // A field that only the debug text shows: never written, and its key is skipped like
    // any other unknown key when read (runtime state kept beside persisted settings).
    bool in_json = true;

    constexpr Field not_in_json() const {
        Field f = *this;
        f.in_json = false;
        return f;
    }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member, true};
}

template <class... F>
struct RecordDesc {
    std::string_view name;
    std::tuple<F...> fields;
};

// A record: a JSON object keyed by field name, also readable as an array of its values.
template <class... F>
constexpr RecordDesc<F...> record(std::string_view name, F... fields) {
    return {name, std::tuple<F...>{fields...}};
}

// A value that is only ever an array of a fixed number of members (a 3D vector written
// as [x, y, z]). `expecting` is the text its errors carry, e.g. "a sequence of 3 f32 values".
template <class... M>
struct SequenceDesc {
    std::string_view expecting;
    std::tuple<M...> members;
};

template <class... M>
constexpr SequenceDesc<M...> sequence(std::string_view expecting, M... members) {
    return {expecting, std::tuple<M...>{members...}};
}

// ---- enumerations ---------------------------------------------------------------------

// An enum class whose enumerators are 0, 1, 2, ... in the order of `names`.
template <class E, std::size_t N>
struct UnitEnumDesc {
    std::string_view name;
    std::array<std::string_view, N> names;
};

template <class E, class... S>
constexpr UnitEnumDesc<E, sizeof...(S)> unit_enum(std::string_view name, S... names) {
    return {name, {std::string_view(names)...}};
}

// Variant kinds. The alternative at the variant's index carries the data.
struct UnitVariant {  // "Name", or {"Name": null}
    std::string_view name;
};
struct WholeNewtype {  // {"Name": value}, the alternative itself being the value
    std::string_view name;
};
template <class C, class M>
struct MemberNewtype {  // {"Name": value}, the value being one member of the alternative
    std::string_view name;
    M C::*member;
};
template <class... M>
struct TupleVariant {  // {"Name": [a, b]}
    std::string_view name;
    std::tuple<M...> members;
};
template <class... F>
struct StructVariant {  // {"Name": {"field": ...}}, or {"Name": [values]}
    std::string_view name;
    std::tuple<F...> fields;
};

constexpr UnitVariant unit(std::string_view name) { return {name}; }
constexpr WholeNewtype newtype(std::string_view name) { return {name}; }
template <class C, class M>
constexpr MemberNewtype<C, M> newtype(std::string_view name, M C::*member) {
    return {name, member};
}
template <class... M>
constexpr TupleVariant<M...> tuple_variant(std::string_view name, M... members) {
    return {name, std::tuple<M...>{members...}};
}
template <class... F>
constexpr StructVariant<F...> struct_variant(std::string_view name, F... fields) {
    return {name, std::tuple<F...>{fields...}};
}

template <class... V>
struct EnumDesc {
    std::string_view name;
    std::tuple<V...> variants;
};

template <class... V>
constexpr EnumDesc<V...> enumeration(std::string_view name, V... variants) {
    return {name, std::tuple<V...>{variants...}};
}

// ---- finding a description ------------------------------------------------------------

template <class T>
concept member_described = requires {
    T::json;
};
template <class T>
concept adl_described = requires {
    json_describe(tag<T>{});
};
template <class T>
concept described = member_described<T> || adl_described<T>;

template <described T>
constexpr auto describe_type() {
    if constexpr (member_described<T>) {
        return T::json;
    } else {
        return json_describe(tag<T>{});
    }
}

template <described T>
inline constexpr auto description = describe_type<T>();

}  // namespace corvell::json
