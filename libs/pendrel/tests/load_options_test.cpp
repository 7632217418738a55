// PersistentLoadOptions: the required steps, the defaults of the others, and the path that
// an existing file is known by.
#include <string>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "pendrel/load_options.hpp"
#include "test_support.hpp"

namespace {

using namespace pendrel_test;
using pendrel::PersistentLoadOptions;
using pendrel::StorageFormat;

// Drives the load options from the first step to build(), each test in a temporary folder of its
// own. Name, format, path and default are required: build() tests them in that order and stops the
// process at the first one missing. Otherwise it returns a result that the tests check before they
// reach through it to the wrapper, whose flags, value, storage path and file are then compared.
TEST(pendrel_load_options, RequiredStepsStopInOrder) {
    TempDir dir;
    const auto path = dir / "x.json";
    struct Case {
        std::function<void()> build;
        const char* message;
    };
    const Case cases[] = {
        // Nothing set: the name is tested first.
        {[] { (void)PersistentLoadOptions<Sample>{}.build(); }, "persistent resource name is not set"},
        {[] { (void)PersistentLoadOptions<Sample>{}.name("x").build(); }, "persistent resource format is not set"},
        {[] { (void)PersistentLoadOptions<Sample>{}.name("x").format(StorageFormat::Json).build(); },
         "persistent resource path is not set"},
        {[&] { (void)PersistentLoadOptions<Sample>{}.name("x").format(StorageFormat::Json).path(path).build(); },
         "persistent resource default is not set"},
        // Everything but the name still stops on the name.
        {[&] { (void)PersistentLoadOptions<Sample>{}.format(StorageFormat::Json).path(path).default_({}).build(); },
         "persistent resource name is not set"},
    };
    for (const auto& c : cases) EXPECT_DEATH(c.build(), c.message);
    // Each build died in a child process, but the file system is shared with it, so a file written
    // before the stop would still be found here.
    EXPECT_FALSE(fs::exists(path));
}

TEST(pendrel_load_options, FreshOptionsLoadAndKeepNoDefault) {
    TempDir dir;
    auto p = PersistentLoadOptions<Sample>{}
                 .name("sample")
                 .format(StorageFormat::JsonPretty)
                 .path(dir / "sample.json")
                 .default_(Sample{})
                 .build();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->is_loaded());
    // Only the four required steps were given, so these flags are the defaults. Passing a default
    // value does not by itself make the wrapper revertible.
    EXPECT_FALSE(p->is_revertible());
    EXPECT_FALSE(p->reverts_on_deserialization_errors());
    EXPECT_EQ(p->format(), StorageFormat::JsonPretty);
}

TEST(pendrel_load_options, LaterStepsReplaceEarlierOnes) {
    TempDir dir;
    auto p = PersistentLoadOptions<Sample>{}
                 .name("first")
                 .name("second")
                 .format(StorageFormat::Json)
                 .format(StorageFormat::JsonPretty)
                 .path(dir / "a.json")
                 .path(dir / "b.json")
                 .default_(titled("a"))
                 .default_(titled("b"))
                 .loaded(false)
                 .loaded(true)
                 .revertible(true)
                 .revert_to_default_on_deserialization_errors(true)
                 .build();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name(), "second");
    EXPECT_EQ(p->get().title, "b");
    EXPECT_TRUE(p->reverts_on_deserialization_errors());
    // The listing has no a.json: the second path replaces the first instead of adding another
    // file.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"b.json"});
    // Pretty JSON puts a line break after the brace while the compact form goes straight on with a
    // quote, so two bytes show which format was used.
    EXPECT_EQ(read_file(dir / "b.json").substr(0, 2), "{\n");
}

TEST(pendrel_load_options, AnExistingFileIsKnownByItsFinalPath) {
    TempDir dir;
    fs::create_directory(dir / "real");
    write_file(dir / "real" / "sample.json", default_sample_file);
    fs::create_directory_symlink(dir / "real", dir / "link");
    common::log::Capture capture;
    auto existing = PersistentLoadOptions<Sample>{}
                        .name("sample")
                        .format(StorageFormat::JsonPretty)
                        .path(dir / "link" / "." / "sample.json")
                        .default_(Sample{})
                        .build();
    ASSERT_TRUE(existing);
    // canonical() also resolves links above the temporary folder, which keeps the comparison valid
    // where that folder is itself reached through a link.
    const auto real = fs::canonical(dir / "real" / "sample.json");
    EXPECT_EQ(existing->storage().path(), real);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"INFO [pendrel::persistent] loaded sample from " + real.string()});

    // A file made at build time keeps the path as composed.
    auto created = PersistentLoadOptions<Sample>{}
                       .name("new")
                       .format(StorageFormat::JsonPretty)
                       .path(dir / "link" / "new.json")
                       .default_(Sample{})
                       .build();
    ASSERT_TRUE(created);
    // Paths compare element by element without asking the file system, so link/new.json and
    // real/new.json would differ here although both name the same file.
    EXPECT_EQ(created->storage().path(), dir / "link" / "new.json");
}

}  // namespace
