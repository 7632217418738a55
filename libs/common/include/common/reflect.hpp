#pragma once
// Run-time reflection: what a type is (its path, names and shape), reflected values that
// stand for a value of it, applying such a value onto a value and building a new one from
// it, and the registry where the types are found by path.
//
//   auto value = reflect::to_value(pendrel::StorageFormat(pendrel::StorageFormat::Json));
//   value.variant_name();                                   // "Json"
//   auto error = reflect::apply(format, reflect::Value::make_enum("...", "Oops"));
//   error.error().to_string();  // "variant with name `Oops` does not exist on enum `...`"
//
// A type takes part through a specialization of `Reflect<T>` (see the contract below);
// enums get their whole behaviour from `EnumReflection`, opaque values from
// `OpaqueReflection`. Types announce themselves with an `AutoRegister<T>` object when the
// program starts; whoever keeps a registry (the engine does) takes them in with
// `TypeRegistry::register_automatic`. Nothing here depends on the engine, so the storage and
// device libraries can reflect their types without reaching it.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/fatal.hpp"

namespace common::reflect {

class TypeRegistry;

// ---- what a type is ---------------------------------------------------------------------

enum class Shape : std::uint8_t { Struct, Enum, Opaque };

// "struct", "enum", "opaque".
std::string_view shape_name(Shape shape);

struct FieldInfo {
    std::string name;
    std::string type_path;
    friend bool operator==(const FieldInfo&, const FieldInfo&) = default;
};

struct VariantInfo {
    enum class Kind : std::uint8_t { Unit, Struct };
    std::string name;
    Kind kind = Kind::Unit;
    std::vector<FieldInfo> fields;
    std::string path;  // the enum's type path, "::" and the variant's name
};

VariantInfo unit_variant(std::string name);
VariantInfo struct_variant(std::string name, std::vector<FieldInfo> fields);

struct TypeInfo {
    std::string type_path;    // "pendrel::format::StorageFormat"
    std::string short_name;   // "StorageFormat"
    std::string crate_name;   // "pendrel": the package
    std::string module_path;  // "pendrel::format"
    Shape shape = Shape::Opaque;
    std::vector<VariantInfo> variants;  // enums only, in declaration order

    const VariantInfo* variant(std::string_view name) const;
};

// The names follow from the path: the package is its first segment, the module everything
// before the last one, the short name the last one.
TypeInfo opaque_type(std::string type_path);
TypeInfo enum_type(std::string type_path, std::vector<VariantInfo> variants);

// ---- reflected values ---------------------------------------------------------------------

struct NamedValue;

// A value seen through reflection: a struct or an enum variant with named fields, or an
// opaque value of a type that shows no inside.
class Value {
public:
    static Value make_struct(std::string type_path, std::vector<NamedValue> fields);
    static Value make_enum(std::string type_path, std::string variant, std::vector<NamedValue> fields);
    // A variant without fields. (No defaulted argument: `NamedValue` is not complete here.)
    static Value make_enum(std::string type_path, std::string variant);
    template <class T>
    static Value make_opaque(std::string type_path, T value) {
        Value v(Shape::Opaque, std::move(type_path));
        v.opaque_ = std::move(value);
        return v;
    }

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Shape shape() const { return shape_; }
    // The path of the type the value stands for.
    const std::string& type_path() const { return type_path_; }
    // Enums only.
    const std::string& variant_name() const { return variant_; }
    const std::vector<NamedValue>& fields() const { return fields_; }
    const Value* field(std::string_view name) const;
    // Opaque values only: the value itself when it is a T.
    template <class T>
    const T* opaque_as() const {
        return std::any_cast<T>(&opaque_);
    }

private:
    Value(Shape shape, std::string type_path);

    Shape shape_;
    std::string type_path_;
    std::string variant_;
    std::vector<NamedValue> fields_;
    std::any opaque_;
};

struct NamedValue {
    std::string name;
    Value value;
};

// ---- applying -----------------------------------------------------------------------------

struct ApplyError {
    enum class Kind : std::uint8_t {
        MismatchedKinds,   // first: the value's shape, second: the target's
        MissingEnumField,  // first: the variant, second: the field
        MismatchedTypes,   // first: the value's type path, second: the target's
        UnknownVariant,    // first: the enum's type path, second: the variant
    };
    Kind kind;
    std::string first;
    std::string second;

    // "attempted to apply `struct` to `enum`", "enum variant `Filesystem` doesn't have a
    // field named `path`", "`i32` is not `std::filesystem::path`", "variant with name `X`
    // does not exist on enum `pendrel::storage::Storage`".
    std::string to_string() const;
    friend bool operator==(const ApplyError&, const ApplyError&) = default;
};

// ---- the contract of a reflected type -----------------------------------------------------
//
// template <> struct Reflect<T> {
//     static const TypeInfo& info();
//     static Value to_value(const T&);
//     static Expected<void, ApplyError> apply(T& target, const Value& value);
//     static std::optional<T> from_value(const Value& value);  // may stop the program
//     static void register_dependencies(TypeRegistry&);        // the types of its fields
// };
template <class T>
struct Reflect;

template <class T>
const TypeInfo& type_info() {
    return Reflect<T>::info();
}
template <class T>
Value to_value(const T& value) {
    return Reflect<T>::to_value(value);
}
template <class T>
Expected<void, ApplyError> apply(T& target, const Value& value) {
    return Reflect<T>::apply(target, value);
}
template <class T>
std::optional<T> from_value(const Value& value) {
    return Reflect<T>::from_value(value);
}

// A value of a type that shows no inside: applied and built only from a value of the very
// same type.
template <class T>
struct OpaqueReflection {
    static Value to_value(const T& value) { return Value::make_opaque(Reflect<T>::info().type_path, value); }
    static Expected<void, ApplyError> apply(T& target, const Value& value) {
        if (value.shape() != Shape::Opaque) {
            return ApplyError{ApplyError::Kind::MismatchedKinds, std::string(shape_name(value.shape())),
                              std::string(shape_name(Shape::Opaque))};
        }
        const T* inside = value.template opaque_as<T>();
        if (inside == nullptr) {
            return ApplyError{ApplyError::Kind::MismatchedTypes, value.type_path(), Reflect<T>::info().type_path};
        }
        target = *inside;
        return {};
    }
    static std::optional<T> from_value(const Value& value) {
        const T* inside = value.shape() == Shape::Opaque ? value.template opaque_as<T>() : nullptr;
        if (inside == nullptr) return std::nullopt;
        return *inside;
    }
};

// One field of a variant, read from a reflected enum value for building that variant: a
// missing field and a field of another type are the errors of applying.
template <class F>
Expected<F, ApplyError> variant_field(const Value& value, std::string_view field) {
    const Value* found = value.field(field);
    if (found == nullptr) {
        return ApplyError{ApplyError::Kind::MissingEnumField, value.variant_name(), std::string(field)};
    }
    auto built = Reflect<F>::from_value(*found);
    if (!built) return ApplyError{ApplyError::Kind::MismatchedTypes, found->type_path(), Reflect<F>::info().type_path};
    return std::move(*built);
}

// One variant of an enum as its reflection sees it.
template <class T>
struct EnumVariant {
    VariantInfo info;
    bool (*holds)(const T&);
    std::vector<NamedValue> (*fields)(const T&);
    // A new value of this variant from a reflected value of it (`variant_field` per field).
    Expected<T, ApplyError> (*build)(const Value&);
};

// The behaviour every reflected enum shares:
// - applying: the same variant takes the value's fields by name, keeping those it lacks;
//   another known variant replaces the target, all its fields being required; an unknown
//   variant and a value that is no enum are errors;
// - building: nothing from a value that is no enum or whose fields do not build the
//   variant; a variant the enum does not have stops the program, as the value claims to
//   be of a type it cannot be.
template <class T>
class EnumReflection {
public:
    EnumReflection(std::string type_path, std::vector<EnumVariant<T>> variants) : variants_(std::move(variants)) {
        std::vector<VariantInfo> infos;
        for (const auto& v : variants_) infos.push_back(v.info);
        info_ = enum_type(std::move(type_path), std::move(infos));
        for (std::size_t i = 0; i < variants_.size(); ++i) variants_[i].info = info_.variants[i];
    }

    const TypeInfo& info() const { return info_; }

    Value to_value(const T& value) const {
        const EnumVariant<T>& v = current(value);
        return Value::make_enum(info_.type_path, v.info.name, v.fields(value));
    }

    Expected<void, ApplyError> apply(T& target, const Value& value) const {
        if (value.shape() != Shape::Enum) {
            return ApplyError{ApplyError::Kind::MismatchedKinds, std::string(shape_name(value.shape())),
                              std::string(shape_name(Shape::Enum))};
        }
        const EnumVariant<T>* wanted = find(value.variant_name());
        if (wanted == nullptr)
            return ApplyError{ApplyError::Kind::UnknownVariant, info_.type_path, value.variant_name()};
        const EnumVariant<T>& now = current(target);
        Expected<T, ApplyError> built = [&]() -> Expected<T, ApplyError> {
            if (&now != wanted) return wanted->build(value);
            // The same variant: what the value does not name stays as it is.
            std::vector<NamedValue> merged = now.fields(target);
            for (auto& field : merged) {
                if (const Value* given = value.field(field.name)) field.value = *given;
            }
            return wanted->build(Value::make_enum(info_.type_path, wanted->info.name, std::move(merged)));
        }();
        if (!built) return built.error();
        target = std::move(built).value();
        return {};
    }

    std::optional<T> from_value(const Value& value) const {
        if (value.shape() != Shape::Enum) return std::nullopt;
        const EnumVariant<T>* wanted = find(value.variant_name());
        if (wanted == nullptr) {
            common::fatal("variant with name `" + value.variant_name() + "` does not exist on enum `" +
                          info_.type_path + "`");
        }
        auto built = wanted->build(value);
        if (!built) return std::nullopt;
        return std::move(built).value();
    }

private:
    const EnumVariant<T>* find(std::string_view name) const {
        for (const auto& v : variants_) {
            if (v.info.name == name) return &v;
        }
        return nullptr;
    }
    const EnumVariant<T>& current(const T& value) const {
        for (const auto& v : variants_) {
            if (v.holds(value)) return v;
        }
        common::fatal("a value of " + info_.type_path + " holds none of its variants");
    }

    TypeInfo info_;
    std::vector<EnumVariant<T>> variants_;
};

// `Reflect<T>` of an enum, from the one `EnumReflection` that `Reflect<T>::reflection()`
// returns.
template <class T>
struct EnumReflect {
    static const TypeInfo& info() { return Reflect<T>::reflection().info(); }
    static Value to_value(const T& value) { return Reflect<T>::reflection().to_value(value); }
    static Expected<void, ApplyError> apply(T& target, const Value& value) {
        return Reflect<T>::reflection().apply(target, value);
    }
    static std::optional<T> from_value(const Value& value) { return Reflect<T>::reflection().from_value(value); }
};

// The platform's file-system path, shown as an opaque value.
template <>
struct Reflect<std::filesystem::path> : OpaqueReflection<std::filesystem::path> {
    static const TypeInfo& info();
    static void register_dependencies(TypeRegistry&) {}
};

// ---- the registry -------------------------------------------------------------------------

struct TypeRegistration {
    const TypeInfo* info = nullptr;
    std::type_index type = typeid(void);
    // The standard data of a registered type: its value seen through an untyped pointer,
    // and a new value of it from a reflected one (holding a T, or empty).
    Value (*value_at)(const void* pointer) = nullptr;
    std::any (*from_value)(const Value& value) = nullptr;
};

class TypeRegistry {
public:
    // Adds T and the types of its fields, each once; false when T was there already.
    template <class T>
    bool register_type() {
        if (by_type_.count(typeid(T)) != 0) return false;
        const TypeInfo& info = Reflect<T>::info();
        TypeRegistration entry;
        entry.info = &info;
        entry.type = typeid(T);
        entry.value_at = [](const void* pointer) { return Reflect<T>::to_value(*static_cast<const T*>(pointer)); };
        entry.from_value = [](const Value& value) -> std::any {
            auto built = Reflect<T>::from_value(value);
            if (!built) return {};
            return std::any(std::move(*built));
        };
        by_type_.emplace(typeid(T), info.type_path);
        by_path_.emplace(info.type_path, entry);
        Reflect<T>::register_dependencies(*this);
        return true;
    }

    // Every type that announced itself with `AutoRegister`.
    void register_automatic();

    const TypeRegistration* get(std::string_view type_path) const;
    template <class T>
    const TypeRegistration* get() const {
        auto it = by_type_.find(typeid(T));
        return it == by_type_.end() ? nullptr : get(it->second);
    }
    bool contains(std::string_view type_path) const { return get(type_path) != nullptr; }
    std::size_t size() const { return by_path_.size(); }

private:
    std::map<std::string, TypeRegistration, std::less<>> by_path_;
    std::map<std::type_index, std::string> by_type_;
};

using Registrar = void (*)(TypeRegistry&);

// The types announced so far, in the order they announced themselves.
const std::vector<Registrar>& automatic_registrations();
void announce(Registrar registrar);

// A namespace-scope object of this type announces T when the program starts, before main.
template <class T>
struct AutoRegister {
    AutoRegister() {
        announce([](TypeRegistry& registry) { (void)registry.register_type<T>(); });
    }
};

}  // namespace common::reflect
