// The storage types through reflection: their names and shapes, applying reflected values
// onto them, building them from reflected values, and their registration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pendrel/reflect.hpp"

namespace {

namespace reflect = common::reflect;
using pendrel::Storage;
using pendrel::StorageFormat;
using reflect::ApplyError;
using reflect::NamedValue;
using reflect::Value;

// Checks how the two storage types look and behave through reflection: their descriptions, their
// conversion to a Value, and the two ways back from one. Applying changes an existing object,
// accepts missing fields and reports a mismatch as an error. Building makes a new object, needs
// its fields, gives an empty result for unsuitable input and stops the program on an unknown
// variant. The registry offers the same conversions for objects known only by an untyped pointer.
// Types are identified by path texts such as these two.
const std::string kFormat = "pendrel::format::StorageFormat";
const std::string kStorage = "pendrel::storage::Storage";

Storage at(const char* path) { return Storage(Storage::Filesystem{path}); }

// The fields are taken as given, so a test can leave out the path or give it another type; the
// mismatch shows only when the value is applied or built from.
Value filesystem(std::vector<NamedValue> fields) { return Value::make_enum(kStorage, "Filesystem", std::move(fields)); }
// Goes through to_value so that the result carries the type path that the path field is matched
// against.
Value path_value(const char* path) { return reflect::to_value(std::filesystem::path(path)); }

TEST(StorageReflection, NamesAndShapes) {
    const auto& format = reflect::type_info<StorageFormat>();
    EXPECT_EQ(format.type_path, kFormat);
    EXPECT_EQ(format.short_name, "StorageFormat");
    EXPECT_EQ(format.crate_name, "pendrel");
    // The module path is everything before the last segment and the crate name is the first
    // segment. It is not the C++ namespace, since the type is pendrel::StorageFormat in code.
    EXPECT_EQ(format.module_path, "pendrel::format");
    EXPECT_EQ(format.shape, reflect::Shape::Enum);
    ASSERT_EQ(format.variants.size(), 2u);
    EXPECT_EQ(format.variants[0].name, "Json");
    EXPECT_EQ(format.variants[1].path, "pendrel::format::StorageFormat::JsonPretty");
    EXPECT_EQ(format.variants[1].kind, reflect::VariantInfo::Kind::Unit);

    const auto& storage = reflect::type_info<Storage>();
    EXPECT_EQ(storage.type_path, kStorage);
    EXPECT_EQ(storage.short_name, "Storage");
    EXPECT_EQ(storage.crate_name, "pendrel");
    EXPECT_EQ(storage.module_path, "pendrel::storage");
    ASSERT_EQ(storage.variants.size(), 1u);
    const auto& fs_variant = storage.variants[0];
    EXPECT_EQ(fs_variant.path, "pendrel::storage::Storage::Filesystem");
    EXPECT_EQ(fs_variant.kind, reflect::VariantInfo::Kind::Struct);
    EXPECT_EQ(fs_variant.fields, (std::vector<reflect::FieldInfo>{{"path", "std::filesystem::path"}}));

    const auto& path = reflect::type_info<std::filesystem::path>();
    // Opaque means that reflection shows no inner parts, so a path is passed on and replaced as a
    // whole.
    EXPECT_EQ(path.shape, reflect::Shape::Opaque);
    EXPECT_EQ(path.short_name, "path");
    EXPECT_EQ(path.module_path, "std::filesystem");
}

TEST(StorageReflection, ValuesShowTheVariantAndItsFields) {
    const Value format = reflect::to_value(StorageFormat(StorageFormat::JsonPretty));
    EXPECT_EQ(format.shape(), reflect::Shape::Enum);
    EXPECT_EQ(format.type_path(), kFormat);
    EXPECT_EQ(format.variant_name(), "JsonPretty");
    EXPECT_TRUE(format.fields().empty());

    const Value storage = reflect::to_value(at("/settings/app_settings.json"));
    EXPECT_EQ(storage.variant_name(), "Filesystem");
    // The lookups give pointers, so each is asserted before the line that follows it dereferences
    // the result.
    ASSERT_NE(storage.field("path"), nullptr);
    ASSERT_NE(storage.field("path")->opaque_as<std::filesystem::path>(), nullptr);
    EXPECT_EQ(*storage.field("path")->opaque_as<std::filesystem::path>(), "/settings/app_settings.json");
}

TEST(StorageReflection, ApplyingAValue) {
    struct Case {
        const char* why;
        Value value;
        std::optional<ApplyError> error;  // none: applied
        // Failed cases expect /a.json, the path each target starts with: a refused value must
        // leave the target as it was.
        const char* path_after;
    };
    const Case cases[] = {
        {"the same variant takes the field by name", filesystem({{"path", path_value("/b.json")}}), {}, "/b.json"},
        {"the same variant keeps what the value leaves out", filesystem({}), {}, "/a.json"},
        {"a field of another type", filesystem({{"path", Value::make_opaque("i32", 5)}}),
         ApplyError{ApplyError::Kind::MismatchedTypes, "i32", "std::filesystem::path"}, "/a.json"},
        {"a variant the enum does not have", Value::make_enum(kStorage, "Memory"),
         ApplyError{ApplyError::Kind::UnknownVariant, kStorage, "Memory"}, "/a.json"},
        {"a value that is no enum", Value::make_struct(kStorage, {{"path", path_value("/c.json")}}),
         ApplyError{ApplyError::Kind::MismatchedKinds, "struct", "enum"}, "/a.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh target for each case, so a path applied by one case cannot carry over into the
        // next.
        Storage target = at("/a.json");
        auto applied = reflect::apply(target, c.value);
        if (c.error) {
            ASSERT_FALSE(applied);
            // What the two texts hold depends on the kind: for mismatches, what was given and then
            // what was expected; for an unknown variant, the enum and then the variant name.
            EXPECT_EQ(applied.error(), *c.error);
        } else {
            EXPECT_TRUE(applied) << applied.error().to_string();
        }
        EXPECT_EQ(target.path(), c.path_after);
    }
}

TEST(StorageReflection, ApplyingAnotherVariantReplacesTheValue) {
    StorageFormat format(StorageFormat::Json);
    // Unlike a value of the same variant, which is merged field by field, a different variant
    // takes the place of the old one.
    ASSERT_TRUE(reflect::apply(format, Value::make_enum(kFormat, "JsonPretty")));
    EXPECT_EQ(format, StorageFormat::JsonPretty);

    const auto unknown = reflect::apply(format, Value::make_enum(kFormat, "Yaml"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().to_string(),
              "variant with name `Yaml` does not exist on enum `pendrel::format::StorageFormat`");
    EXPECT_EQ(reflect::apply(format, path_value("/x")).error().to_string(), "attempted to apply `opaque` to `enum`");
    // Still the variant from the successful apply: neither of the two refused values changed it.
    EXPECT_EQ(format, StorageFormat::JsonPretty);
}

TEST(StorageReflection, BuildingFromAValueNeedsEveryField) {
    EXPECT_EQ(reflect::from_value<Storage>(filesystem({{"path", path_value("/d.json")}}))->path(), "/d.json");
    // The same empty value is accepted by apply, which keeps the old path; here there is no old
    // object to take it from.
    EXPECT_FALSE(reflect::from_value<Storage>(filesystem({})));                                        // no path
    EXPECT_FALSE(reflect::from_value<Storage>(filesystem({{"path", Value::make_opaque("i32", 5)}})));  // no path type
    EXPECT_FALSE(reflect::from_value<Storage>(path_value("/d.json")));                                 // no enum
    EXPECT_EQ(reflect::from_value<StorageFormat>(Value::make_enum(kFormat, "Json")), StorageFormat::Json);
    // The error of a variant that replaces another without all of its fields.
    EXPECT_EQ((ApplyError{ApplyError::Kind::MissingEnumField, "Filesystem", "path"}.to_string()),
              "enum variant `Filesystem` doesn't have a field named `path`");
}

TEST(StorageReflectionDeathTest, BuildingAnUnknownVariantStopsTheProgram) {
    // An unknown name stops the program here, while apply returns it as an error and a missing
    // field only gives an empty result.
    EXPECT_DEATH((void)reflect::from_value<StorageFormat>(Value::make_enum(kFormat, "Toml")),
                 "variant with name `Toml` does not exist on enum `pendrel::format::StorageFormat`");
    EXPECT_DEATH((void)reflect::from_value<Storage>(Value::make_enum(kStorage, "Memory")),
                 "variant with name `Memory` does not exist on enum `pendrel::storage::Storage`");
}

TEST(StorageReflection, BothTypesAnnounceThemselvesAndRegisterOnce) {
    reflect::TypeRegistry registry;
    // No type is named here: the registry collects those that have announced themselves.
    registry.register_automatic();
    EXPECT_TRUE(registry.contains(kFormat));
    EXPECT_TRUE(registry.contains(kStorage));
    EXPECT_TRUE(registry.contains("std::filesystem::path"));  // with Storage
    const auto size = registry.size();
    // Registering again must neither add nor drop entries, so the size is compared after both the
    // automatic and the explicit repeat.
    registry.register_automatic();
    EXPECT_FALSE(registry.register_type<Storage>());
    EXPECT_EQ(registry.size(), size);

    // The standard data: the value through an untyped pointer, and a value built back.
    const auto* entry = registry.get<Storage>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->info->type_path, kStorage);
    const Storage original = at("/e.json");
    // The pointer carries no type, so it must point to an object of the entry's own type, here a
    // Storage.
    const Value seen = entry->value_at(&original);
    EXPECT_EQ(seen.variant_name(), "Filesystem");
    const std::any built = entry->from_value(seen);
    // any_cast on a pointer gives null for an empty any or another type instead of throwing, so
    // this checks both before the value is compared.
    ASSERT_NE(std::any_cast<Storage>(&built), nullptr);
    EXPECT_EQ(*std::any_cast<Storage>(&built), original);
    // An incomplete value gives an empty any, just as the typed from_value gives an empty result.
    EXPECT_FALSE(entry->from_value(filesystem({})).has_value());
}

}  // namespace
