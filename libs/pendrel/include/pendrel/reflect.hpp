#pragma once
// The reflection of the storage types: `StorageFormat` (unit variants `Json`, `JsonPretty`)
// and `Storage` (one struct variant `Filesystem` with its `path`), with the behaviour every
// reflected enum has. Both announce themselves when the program starts, so the engine's
// type registry holds them, and the path type with `Storage`.

#include "common/reflect.hpp"
#include "pendrel/format.hpp"
#include "pendrel/storage.hpp"

namespace common::reflect {

template <>
struct Reflect<pendrel::StorageFormat> : EnumReflect<pendrel::StorageFormat> {
    static const EnumReflection<pendrel::StorageFormat>& reflection();
    static void register_dependencies(TypeRegistry&) {}
};

template <>
struct Reflect<pendrel::Storage> : EnumReflect<pendrel::Storage> {
    static const EnumReflection<pendrel::Storage>& reflection();
    static void register_dependencies(TypeRegistry& registry) { (void)registry.register_type<std::filesystem::path>(); }
};

}  // namespace common::reflect
