// Persistent<T>: every operation with the lines it logs, what it writes, and what memory
// holds after a success or a failure.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/log.hpp"
#include "pendrel/persistent.hpp"
#include "test_support.hpp"

namespace {

using namespace pendrel_test;
using pendrel::Persistent;
using pendrel::Storage;
using pendrel::StorageError;
using pendrel::StorageFormat;
using Lines = std::vector<std::string>;

// Runs Persistent<Sample> against real files and compares three things after an operation: the
// value in memory, the bytes on disk and the exact log lines. The fixture hands these options to
// new_, which reads an existing file, writes the default to a missing one, or returns an error.
// The log capture gathers lines in order until it is cleared, so tests clear it when the setup has
// logged something they don't want to compare. Failures are provoked with broken JSON, non-finite
// floats, and folders or a FIFO placed where a file is expected.
struct Options {
    bool loaded = true;
    bool revertible = true;
    // Needs revertible as well: new_ stops the program when this is set without it.
    bool auto_revert = false;
    Sample default_value{};
};

class PersistentTest : public ::testing::Test {
protected:
    // Uses the path as it is at the time of the call, so a test can point the fixture elsewhere
    // before calling this.
    common::Expected<Persistent<Sample>, pendrel::StorageError> make(Options o = {}) {
        return Persistent<Sample>::new_("sample", StorageFormat::JsonPretty, Storage{Storage::Filesystem{path}},
                                        o.loaded, o.default_value, o.revertible, o.auto_revert);
    }
    // Writes the file first so that new_ loads it instead of creating it, then clears the capture
    // so that the load line stays out of the caller's expected lines.
    Persistent<Sample> loaded_wrapper() {
        write_file(path, default_sample_file);
        auto p = make();
        // A fatal ASSERT needs a function that returns void, so this helper can only use the
        // non-fatal form.
        EXPECT_TRUE(p);
        capture.clear();
        return std::move(p).value();
    }
    std::string info(const std::string& text) { return "INFO [pendrel::persistent] " + text; }
    std::string error(const std::string& text) { return "ERROR [pendrel::persistent] " + text; }

    // Members are initialized in the order they are declared: path needs dir, and P needs path.
    // Keep this order.
    TempDir dir;
    fs::path path = dir / "sample.json";
    // A copy of the path's text for the expected log lines. It does not follow later changes, so a
    // test that sets path and compares lines must set P too.
    std::string P = path.string();
    common::log::Capture capture;
};

// The text is 14 characters long and ends on the comma, which is where the column 14 in the
// expected parser message comes from.
constexpr const char* broken = "{\"title\": \"x\",";  // cut off in the middle
constexpr const char* broken_log =
    "ERROR [pendrel::format] failed to parse sample as pretty JSON\n\nEOF while parsing a value at line 1 column 14";

TEST_F(PersistentTest, NewOnAMissingFileWritesTheDefault) {
    Options o;
    o.default_value.session = 7;  // not in the file: the copy gets the reader's value
    auto p = make(o);
    ASSERT_TRUE(p);
    EXPECT_EQ(capture.lines(), Lines{info("saved default sample to " + P)});
    EXPECT_EQ(read_file(path), default_sample_file);
    EXPECT_EQ(p->get(), Sample{});
    EXPECT_TRUE(p->is_revertible());
}

TEST_F(PersistentTest, NewCreatesMissingFolders) {
    path = dir / "a" / "b" / "sample.json";
    P = path.string();
    ASSERT_TRUE(make());
    EXPECT_EQ(read_file(path), default_sample_file);
}

TEST_F(PersistentTest, NewUnloadedWritesTheDefaultButHoldsNothing) {
    // loaded = false only keeps the value out of memory; a missing file is still created, with the
    // same log line as for a loaded wrapper.
    auto p = make({.loaded = false});
    ASSERT_TRUE(p);
    EXPECT_EQ(capture.lines(), Lines{info("saved default sample to " + P)});
    EXPECT_EQ(read_file(path), default_sample_file);
    EXPECT_FALSE(p->is_loaded());
    EXPECT_DEATH((void)p->get(), "tried to get unloaded sample");
}

TEST_F(PersistentTest, NewReadsAnExistingFile) {
    write_file(path, R"({"title": "mine", "volume": 2, "tags": ["t"], "limit": 4, "extra": {"ignored": [1]}})");
    auto p = make();
    ASSERT_TRUE(p);
    EXPECT_EQ(capture.lines(), Lines{info("loaded sample from " + P)});
    EXPECT_EQ(p->get().title, "mine");
    EXPECT_EQ(p->get().limit, 4);
}

TEST_F(PersistentTest, NewUnloadedDoesNotReadAnExistingFile) {
    // Broken on purpose: any attempt to decode it would log an error or fail, so success with an
    // empty log shows that the content was left alone.
    write_file(path, broken);
    auto p = make({.loaded = false});
    ASSERT_TRUE(p);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(p->is_loaded());
}

TEST_F(PersistentTest, NewFailsOnAnUndecodableFile) {
    write_file(path, broken);
    auto p = make();
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is<StorageError::JsonDeserialization>());
    // The format layer logs the parser's detail first, then the wrapper logs which operation
    // failed on which path. The extra parentheses keep the macro from splitting the braced list at
    // its commas.
    EXPECT_EQ(capture.lines(),
              (Lines{broken_log, error("failed to load sample from " + P + " due to a deserialization error")}));
    EXPECT_EQ(read_file(path), broken);  // only the automatic revert may rewrite it
}

TEST_F(PersistentTest, NewRevertsAnUndecodableFileWhenAsked) {
    // The byte 0xFF cannot occur in UTF-8, so decoding fails at index 0 before any JSON is parsed.
    // This counts as a deserialization error too and so allows the revert.
    write_file(path, "\xff");
    auto p = make({.auto_revert = true});
    ASSERT_TRUE(p);
    // The file is reverted before the memory, and the original error is still logged although new_
    // succeeds in the end.
    EXPECT_EQ(capture.lines(),
              (Lines{"ERROR [pendrel::format] failed to decode sample as UTF-8\n\ninvalid utf-8 sequence of 1 bytes "
                     "from index 0",
                     error("failed to load sample from " + P + " due to a deserialization error"),
                     info("attempting to revert sample to default in " + P + " automatically"),
                     info("reverted sample to default in " + P), info("reverted sample to default in memory")}));
    EXPECT_EQ(read_file(path), default_sample_file);
    EXPECT_EQ(p->get(), Sample{});
}

TEST_F(PersistentTest, NewNeverRevertsAnUnreadablePath) {
    // A folder exists at the path but cannot be read as a file. That is a filesystem error, not a
    // deserialization error, so auto_revert does not apply.
    fs::create_directory(path);
    auto p = make({.auto_revert = true});
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is<StorageError::Filesystem>());
    EXPECT_EQ(capture.lines(), Lines{error("failed to load sample from " + P + ": Is a directory (os error 21)")});
}

TEST_F(PersistentTest, NewFailsWhenTheFolderCannotBeMade) {
    // A regular file stands where a parent folder would have to be, so no folder can be made below
    // it.
    write_file(dir / "plain", "");
    path = dir / "plain" / "sub" / "sample.json";
    P = path.string();
    auto p = make();
    ASSERT_FALSE(p);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0],
              error("failed to create the parent directory for sample at " + P + ": " + p.error().to_string()));
    EXPECT_TRUE(p.error().is<StorageError::Filesystem>());
}

TEST_F(PersistentTest, NewFailsWhenTheDefaultCannotBeSaved) {
    Options o;
    // JSON has no notation for infinity, so the default fails while it is turned into text and no
    // file appears.
    o.default_value.volume = std::numeric_limits<float>::infinity();
    auto p = make(o);
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is<StorageError::JsonSerialization>());
    EXPECT_EQ(capture.lines(),
              (Lines{"ERROR [pendrel::format] failed to serialize sample to pretty JSON\n\n"
                     "float must be finite to be stored, got inf",
                     error("failed to save default sample to " + P + " due to a serialization error")}));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PersistentTest, AutomaticRevertNeedsADefault) {
    // Stops before the file is even looked at.
    EXPECT_DEATH((void)make({.revertible = false, .auto_revert = true}),
                 "revert to default on deserialization errors is set for a non-revertible persistent resource");
}

TEST_F(PersistentTest, PersistAndUpdateWriteTheWholeRecord) {
    auto p = loaded_wrapper();
    p.get_mut().title = "changed";
    EXPECT_EQ(read_file(path), default_sample_file);  // get_mut alone writes nothing
    ASSERT_TRUE(p.persist());
    // The opening brace and line break take 2 bytes and the indent 2 more, so the first key starts
    // at offset 4.
    EXPECT_EQ(read_file(path).find("\"title\": \"changed\""), 4u);
    ASSERT_TRUE(p.update([](Sample& s) { s.tags.push_back("x"); }));
    EXPECT_EQ(p.get().tags, std::vector<std::string>{"x"});
    EXPECT_EQ(capture.lines(), (Lines{info("saved new sample to " + P), info("saved new sample to " + P)}));
    // A second wrapper reads the same file, which shows that both the persisted title and the
    // updated tags reached the disk.
    auto again = make();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get().title, "changed");
    EXPECT_EQ(again->get().tags, std::vector<std::string>{"x"});
}

TEST_F(PersistentTest, FailedSaveKeepsMemoryAndTheOldFile) {
    auto p = loaded_wrapper();
    // A folder at the staging name blocks the save before the record's own file is touched.
    fs::create_directory(p.storage().staging_path());
    auto saved = p.update([](Sample& s) { s.title = "kept in memory"; });
    ASSERT_FALSE(saved);
    EXPECT_EQ(capture.lines(), Lines{error("failed to save new sample to " + P + ": Is a directory (os error 21)")});
    // update() does not undo the change when the save fails, so memory is now ahead of the file
    // until a later save succeeds.
    EXPECT_EQ(p.get().title, "kept in memory");
    EXPECT_EQ(read_file(path), default_sample_file);
    // The next save that can write does.
    fs::remove(p.storage().staging_path());
    // Nothing is changed again here: persist() writes the title that the failed update left in
    // memory.
    ASSERT_TRUE(p.persist());
    EXPECT_NE(read_file(path).find("kept in memory"), std::string::npos);
}

TEST_F(PersistentTest, NonFiniteSaveIsRefusedAndTheFileKept) {
    auto p = loaded_wrapper();
    auto saved = p.update([](Sample& s) { s.volume = std::nanf(""); });
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<StorageError::JsonSerialization>());
    EXPECT_EQ(capture.lines(), (Lines{"ERROR [pendrel::format] failed to serialize sample to pretty JSON\n\n"
                                      "float must be finite to be stored, got NaN",
                                      error("failed to save new sample to " + P + " due to a serialization error")}));
    EXPECT_EQ(read_file(path), default_sample_file);
}

TEST_F(PersistentTest, Reload) {
    auto p = loaded_wrapper();
    write_file(path, R"({"title":"from outside","volume":1,"tags":[],"limit":null})");
    ASSERT_TRUE(p.reload());
    EXPECT_EQ(p.get().title, "from outside");
    EXPECT_EQ(capture.lines(), Lines{info("reloaded sample from " + P)});

    // Another program broke the file: the old record stays.
    capture.clear();
    write_file(path, broken);
    auto failed = p.reload();
    ASSERT_FALSE(failed);
    // A failed reload does not replace the value, so the record from the last good reload is still
    // readable.
    EXPECT_EQ(p.get().title, "from outside");
    EXPECT_EQ(capture.lines(),
              (Lines{broken_log, error("failed to reload sample from " + P + " due to a deserialization error")}));

    // Gone altogether.
    capture.clear();
    fs::remove(path);
    ASSERT_FALSE(p.reload());
    EXPECT_EQ(capture.lines(),
              Lines{error("failed to reload sample from " + P + ": No such file or directory (os error 2)")});

    // Something that is no file at all: refused at once instead of blocking the reload.
    capture.clear();
    // mkfifo fails if the name is taken, so this step relies on the file having been removed
    // above.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ASSERT_FALSE(p.reload());
    EXPECT_EQ(p.get().title, "from outside");
    EXPECT_EQ(capture.lines(), Lines{error("failed to reload sample from " + P + ": not a regular file")});
}

TEST_F(PersistentTest, ReloadMakesAnUnloadedWrapperLoaded) {
    write_file(path, default_sample_file);
    auto p = make({.loaded = false});
    ASSERT_TRUE(p);
    // new_ did not read the file, so this is the first time its content is decoded.
    ASSERT_TRUE(p->reload());
    EXPECT_TRUE(p->is_loaded());
    EXPECT_EQ(p->get(), Sample{});
}

TEST_F(PersistentTest, ReloadRevertsWhenAsked) {
    write_file(path, default_sample_file);
    auto p = make({.auto_revert = true});
    ASSERT_TRUE(p);
    // Makes memory differ from the default, so that the comparison after the reload shows that the
    // value was really replaced.
    p->get_mut().title = "in memory";
    write_file(path, broken);
    capture.clear();
    // The reload reports success because the revert worked, even though the file could not be
    // decoded; only the log tells of the error.
    ASSERT_TRUE(p->reload());
    EXPECT_EQ(capture.lines(),
              (Lines{broken_log, error("failed to reload sample from " + P + " due to a deserialization error"),
                     info("attempting to revert sample to default in " + P + " automatically"),
                     info("reverted sample to default in " + P), info("reverted sample to default in memory")}));
    EXPECT_EQ(p->get(), Sample{});
    EXPECT_EQ(read_file(path), default_sample_file);
}

TEST_F(PersistentTest, RevertToDefault) {
    // Differs from the default, so the checks below can tell that both the file and the memory
    // were changed.
    write_file(path, R"({"title":"mine","volume":1,"tags":[],"limit":null})");
    auto p = make();
    ASSERT_TRUE(p);
    capture.clear();
    ASSERT_TRUE(p->revert_to_default());
    EXPECT_EQ(capture.lines(),
              (Lines{info("reverted sample to default in " + P), info("reverted sample to default in memory")}));
    EXPECT_EQ(p->get(), Sample{});
    EXPECT_EQ(read_file(path), default_sample_file);
}

TEST_F(PersistentTest, RevertToDefaultOnAnUnloadedWrapperOnlyWritesTheFile) {
    write_file(path, R"({"title":"mine","volume":1,"tags":[],"limit":null})");
    auto p = make({.loaded = false});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->revert_to_default());
    // No clear is needed before this: creating an unloaded wrapper over an existing file logs
    // nothing. The line about memory is absent because no value was held.
    EXPECT_EQ(capture.lines(), Lines{info("reverted sample to default in " + P)});
    EXPECT_FALSE(p->is_loaded());
    EXPECT_EQ(read_file(path), default_sample_file);
}

TEST_F(PersistentTest, FailedRevertKeepsMemory) {
    auto p = loaded_wrapper();
    p.get_mut().title = "mine";
    // The file is reverted first, so blocking its staging name ends the revert before memory is
    // changed, and the title set above survives.
    fs::create_directory(p.storage().staging_path());
    ASSERT_FALSE(p.revert_to_default());
    EXPECT_EQ(capture.lines(),
              Lines{error("failed to revert sample to default in " + P + ": Is a directory (os error 21)")});
    EXPECT_EQ(p.get().title, "mine");
}

TEST_F(PersistentTest, RevertToDefaultInMemoryLeavesTheFile) {
    write_file(path, R"({"title":"mine","volume":1,"tags":[],"limit":null})");
    auto p = make({.loaded = false});
    ASSERT_TRUE(p);
    capture.clear();
    ASSERT_TRUE(p->revert_to_default_in_memory());
    EXPECT_EQ(capture.lines(), Lines{info("reverted sample to default in memory")});
    // Reading the value works now although the wrapper was created unloaded: the revert in memory
    // also makes it loaded.
    EXPECT_EQ(p->get(), Sample{});
    // The file still has its old content, so memory and disk differ until the wrapper is saved or
    // reloaded.
    EXPECT_EQ(read_file(path), R"({"title":"mine","volume":1,"tags":[],"limit":null})");
}

TEST_F(PersistentTest, MisuseStopsTheProgram) {
    write_file(path, default_sample_file);
    auto unloaded = std::move(make({.loaded = false})).value();
    // This one is loaded but keeps no default, so both kinds of revert stop the program, including
    // the one that writes no file.
    auto fixed = std::move(make({.revertible = false})).value();
    bool changed = false;
    EXPECT_DEATH((void)unloaded.get(), "tried to get unloaded sample");
    EXPECT_DEATH((void)unloaded.get_mut(), "tried to get unloaded sample mutably");
    EXPECT_DEATH((void)unloaded.persist(), "tried to save unloaded sample");
    EXPECT_DEATH((void)unloaded.update([&](Sample&) { changed = true; }), "tried to update unloaded sample");
    EXPECT_DEATH((void)fixed.revert_to_default(), "tried to revert non-revertible sample");
    EXPECT_DEATH((void)fixed.revert_to_default_in_memory(), "tried to revert non-revertible sample");
    EXPECT_FALSE(changed);
}

}  // namespace
