/*
 * Describes types and values at run time, with types identified by paths whose parts are joined by
 * `::`. Type descriptions start from opaque_type, which splits the path, and enum_type then adds
 * the variants. Registrars are collected in one process-wide list by announce, and
 * register_automatic runs those present at that moment against a registry. Lookups by name hand
 * out pointers into the owner's storage, or null when nothing matches.
 */
#include "common/reflect.hpp"

namespace common::reflect {

std::string_view shape_name(Shape shape) {
    switch (shape) {
        case Shape::Struct: return "struct";
        case Shape::Enum: return "enum";
        case Shape::Opaque: return "opaque";
    }
    // Reached only if shape holds a number that matches no enumerator.
    return "opaque";
}

VariantInfo unit_variant(std::string name) { return VariantInfo{std::move(name), VariantInfo::Kind::Unit, {}, {}}; }

VariantInfo struct_variant(std::string name, std::vector<FieldInfo> fields) {
    return VariantInfo{std::move(name), VariantInfo::Kind::Struct, std::move(fields), {}};
}

const VariantInfo* TypeInfo::variant(std::string_view name) const {
    for (const auto& v : variants) {
        if (v.name == name) return &v;
    }
    return nullptr;
}

// For "a::b::C" the short name is "C", the crate "a" and the module path "a::b". A path without
// "::" is used whole for all three. The parameter is moved from only after these pieces are cut
// out of it.
TypeInfo opaque_type(std::string type_path) {
    TypeInfo info;
    const auto last = type_path.rfind("::");
    const auto first = type_path.find("::");
    info.short_name = last == std::string::npos ? type_path : type_path.substr(last + 2);
    info.crate_name = first == std::string::npos ? type_path : type_path.substr(0, first);
    info.module_path = last == std::string::npos ? type_path : type_path.substr(0, last);
    info.type_path = std::move(type_path);
    info.shape = Shape::Opaque;
    return info;
}

TypeInfo enum_type(std::string type_path, std::vector<VariantInfo> variants) {
    TypeInfo info = opaque_type(std::move(type_path));
    info.shape = Shape::Enum;
    // The path comes from info because the parameter has already been moved away. With type path
    // "a::E", variant "X" gets "a::E::X", replacing any path it had.
    for (auto& v : variants) v.path = info.type_path + "::" + v.name;
    info.variants = std::move(variants);
    return info;
}

Value::Value(Shape shape, std::string type_path) : shape_(shape), type_path_(std::move(type_path)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::make_struct(std::string type_path, std::vector<NamedValue> fields) {
    Value v(Shape::Struct, std::move(type_path));
    v.fields_ = std::move(fields);
    return v;
}

Value Value::make_enum(std::string type_path, std::string variant) {
    return make_enum(std::move(type_path), std::move(variant), {});
}

Value Value::make_enum(std::string type_path, std::string variant, std::vector<NamedValue> fields) {
    Value v(Shape::Enum, std::move(type_path));
    v.variant_ = std::move(variant);
    v.fields_ = std::move(fields);
    return v;
}

// The first field of that name wins. The pointer is good only while this Value lives and its
// fields are not replaced.
const Value* Value::field(std::string_view name) const {
    for (const auto& f : fields_) {
        if (f.name == name) return &f.value;
    }
    return nullptr;
}

// What first and second hold depends on kind: for UnknownVariant first is the enum and second the
// variant, so the message prints them in reverse.
std::string ApplyError::to_string() const {
    switch (kind) {
        case Kind::MismatchedKinds: return "attempted to apply `" + first + "` to `" + second + "`";
        case Kind::MissingEnumField: return "enum variant `" + first + "` doesn't have a field named `" + second + "`";
        case Kind::MismatchedTypes: return "`" + first + "` is not `" + second + "`";
        case Kind::UnknownVariant: return "variant with name `" + second + "` does not exist on enum `" + first + "`";
    }
    return {};
}

const TypeInfo& Reflect<std::filesystem::path>::info() {
    static const TypeInfo info = opaque_type("std::filesystem::path");
    return info;
}

void TypeRegistry::register_automatic() {
    for (const Registrar registrar : automatic_registrations()) registrar(*this);
}

const TypeRegistration* TypeRegistry::get(std::string_view type_path) const {
    auto it = by_path_.find(type_path);
    return it == by_path_.end() ? nullptr : &it->second;
}

namespace {
// Being a local static, the list is built on first use, so announce works even from static
// initialisers in other source files, whatever order they run in.
std::vector<Registrar>& announced() {
    static std::vector<Registrar> list;
    return list;
}
}  // namespace

const std::vector<Registrar>& automatic_registrations() { return announced(); }

void announce(Registrar registrar) { announced().push_back(registrar); }

}  // namespace common::reflect
