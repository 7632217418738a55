// What every reflected enum does, on a small enum with a unit and a struct variant.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "common/reflect.hpp"

namespace {

namespace reflect = common::reflect;
using reflect::ApplyError;
using reflect::Value;

// Where a record is kept: nowhere, or in a file.
struct Place {
    struct Nowhere {};
    struct File {
        std::filesystem::path path;
        std::filesystem::path backup;
    };
    // The order counts: the predicates below test index 0 for Nowhere and 1 for File, and a
    // default Place{} holds the first alternative, which is why cases can start from "nowhere"
    // with it.
    std::variant<Nowhere, File> v;
};

const std::string kPlace = "testing::places::Place";

}  // namespace

template <>
struct common::reflect::Reflect<Place> : EnumReflect<Place> {
    // The static local is built on the first call and lives to the end of the program, so the
    // returned reference stays good. Both variants supply four parts in this order: the
    // description, a test for being the active one, a function listing the fields, and one
    // building a Place from a Value.
    static const EnumReflection<Place>& reflection() {
        static const EnumReflection<Place> r(
            kPlace, {{unit_variant("Nowhere"), [](const Place& p) { return p.v.index() == 0; },
                      [](const Place&) { return std::vector<NamedValue>{}; },
                      [](const Value&) -> Expected<Place, ApplyError> { return Place{Place::Nowhere{}}; }},
                     {struct_variant("File", {{"path", "std::filesystem::path"}, {"backup", "std::filesystem::path"}}),
                      [](const Place& p) { return p.v.index() == 1; },
                      [](const Place& p) {
                          // std::get throws when p holds Nowhere, so this may run only after the
                          // index test above has said yes.
                          const auto& f = std::get<Place::File>(p.v);
                          return std::vector<NamedValue>{{"path", common::reflect::to_value(f.path)},
                                                         {"backup", common::reflect::to_value(f.backup)}};
                      },
                      [](const Value& value) -> Expected<Place, ApplyError> {
                          // Both fields are fetched before a Place is made, and the first that
                          // fails decides the error: with path a `u8` the answer is
                          // MismatchedTypes, with backup left out it is MissingEnumField.
                          auto path = variant_field<std::filesystem::path>(value, "path");
                          if (!path) return path.error();
                          auto backup = variant_field<std::filesystem::path>(value, "backup");
                          if (!backup) return backup.error();
                          return Place{Place::File{*path, *backup}};
                      }}});
        return r;
    }
    // Asks for the field type too; the result is dropped because finding it already registered is
    // no failure.
    static void register_dependencies(TypeRegistry& registry) { (void)registry.register_type<std::filesystem::path>(); }
};

namespace {

// Constructed during static initialisation; kPlace is defined above it in the same file and so is
// ready first.
const reflect::AutoRegister<Place> announce_place;

Value path(const char* p) { return reflect::to_value(std::filesystem::path(p)); }
Value file(std::vector<reflect::NamedValue> fields) { return Value::make_enum(kPlace, "File", std::move(fields)); }
Place in_file(const char* p, const char* b) { return Place{Place::File{p, b}}; }

// The tests compare this text instead of Place values: "nowhere", or "/a|/a.bak" for a File.
std::string where(const Place& p) {
    if (p.v.index() == 0) return "nowhere";
    const auto& f = std::get<Place::File>(p.v);
    return f.path.string() + "|" + f.backup.string();
}

TEST(EnumReflection, PathsAndNames) {
    const auto& info = reflect::type_info<Place>();
    EXPECT_EQ(info.crate_name, "testing");
    EXPECT_EQ(info.module_path, "testing::places");
    EXPECT_EQ(info.short_name, "Place");
    EXPECT_EQ(info.variant("File")->path, "testing::places::Place::File");
    EXPECT_EQ(info.variant("Elsewhere"), nullptr);
}

TEST(EnumReflection, Applying) {
    // An empty `error` means apply must succeed. `after` is checked either way, and in the failing
    // cases it equals the starting state: a refused value leaves the target as it was.
    struct Case {
        const char* why;
        Place target;
        Value value;
        std::optional<ApplyError> error;
        const char* after;
    };
    const Case cases[] = {
        {"the same variant: fields by name, the rest kept",
         in_file("/a", "/a.bak"),
         file({{"path", path("/b")}}),
         {},
         "/b|/a.bak"},
        {"another variant with all its fields replaces the value",
         Place{},
         file({{"path", path("/c")}, {"backup", path("/d")}}),
         {},
         "/c|/d"},
        {"another variant missing a field", Place{}, file({{"path", path("/c")}}),
         ApplyError{ApplyError::Kind::MissingEnumField, "File", "backup"}, "nowhere"},
        {"another variant with a field of another type", Place{},
         file({{"path", Value::make_opaque("u8", 1)}, {"backup", path("/d")}}),
         ApplyError{ApplyError::Kind::MismatchedTypes, "u8", "std::filesystem::path"}, "nowhere"},
        {"a unit variant over a struct variant",
         in_file("/a", "/b"),
         Value::make_enum(kPlace, "Nowhere"),
         {},
         "nowhere"},
        {"an unknown variant", in_file("/a", "/b"), Value::make_enum(kPlace, "Cloud"),
         ApplyError{ApplyError::Kind::UnknownVariant, kPlace, "Cloud"}, "/a|/b"},
        {"a struct value", Place{}, Value::make_struct(kPlace, {}),
         ApplyError{ApplyError::Kind::MismatchedKinds, "struct", "enum"}, "nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Place target = c.target;
        auto applied = reflect::apply(target, c.value);
        EXPECT_EQ(applied.ok(), !c.error.has_value());
        if (c.error && !applied) {
            EXPECT_EQ(applied.error(), *c.error) << applied.error().to_string();
        }
        EXPECT_EQ(where(target), c.after);
    }
}

TEST(EnumReflection, ErrorTexts) {
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    // What the two strings mean depends on the kind: UnknownVariant holds the enum's path first
    // and the variant second, the reverse of the order in its text.
    EXPECT_EQ((ApplyError{ApplyError::Kind::MismatchedKinds, "opaque", "enum"}.to_string()),
              "attempted to apply `opaque` to `enum`");
    EXPECT_EQ((ApplyError{ApplyError::Kind::MissingEnumField, "File", "backup"}.to_string()),
              "enum variant `File` doesn't have a field named `backup`");
    EXPECT_EQ((ApplyError{ApplyError::Kind::MismatchedTypes, "u8", "std::filesystem::path"}.to_string()),
              "`u8` is not `std::filesystem::path`");
    EXPECT_EQ((ApplyError{ApplyError::Kind::UnknownVariant, kPlace, "Cloud"}.to_string()),
              "variant with name `Cloud` does not exist on enum `testing::places::Place`");
}

TEST(EnumReflection, RoundTripThroughAValue) {
    const Place original = in_file("/x", "/y");
    const auto back = reflect::from_value<Place>(reflect::to_value(original));
    ASSERT_TRUE(back);
    EXPECT_EQ(where(*back), "/x|/y");
    // With no earlier value to keep fields from, a File without backup is refused here, though
    // apply accepts one over an existing File.
    EXPECT_FALSE(reflect::from_value<Place>(file({{"path", path("/x")}})));
    EXPECT_FALSE(reflect::from_value<Place>(path("/x")));
}

TEST(EnumReflectionDeathTest, BuildingAnUnknownVariantStops) {
    // An unknown variant name ends the process, whereas the incomplete File above merely gives an
    // empty result.
    EXPECT_DEATH((void)reflect::from_value<Place>(Value::make_enum(kPlace, "Cloud")),
                 "fatal: variant with name `Cloud` does not exist on enum `testing::places::Place`");
}

TEST(TypeRegistry, TakesEachTypeOnceWithTheTypesOfItsFields) {
    reflect::TypeRegistry registry;
    registry.register_automatic();
    EXPECT_TRUE(registry.contains(kPlace));
    EXPECT_TRUE(registry.contains("std::filesystem::path"));
    // Taken after the first round: registering again, automatically or by type, must leave the
    // size alone.
    const auto size = registry.size();
    registry.register_automatic();
    EXPECT_FALSE(registry.register_type<Place>());
    EXPECT_FALSE(registry.register_type<std::filesystem::path>());
    EXPECT_EQ(registry.size(), size);
    EXPECT_EQ(registry.get("testing::places::Elsewhere"), nullptr);
}

}  // namespace
