// load_persistent: the files it creates, reads and sets aside, the lines it prints, and
// the failures that stop the program.
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "common/log.hpp"
#include "corvell/storage/storage_manager.hpp"
#include "env_guard.hpp"
#include "test_support.hpp"

namespace {

using namespace pendrel_test;
using corvell_storage_test::EnvGuard;
using Lines = std::vector<std::string>;

// In a death test's child: the printed lines go to standard error, next to the stop
// message, and the log lines are silenced so that nothing comes between them.
void quiet_child() {
    common::log::set_filter("off");
    ::dup2(2, 1);
}

class LoadPersistentTest : public ::testing::Test {
protected:
    LoadPersistentTest() { EnvGuard::set("XDG_CONFIG_HOME", dir.path().string()); }

    // Runs `load`; returns the lines it printed (its log lines are checked through the log
    // capture).
    template <class F>
    Lines printed_by(F&& load) {
        common::PrintedLines printed;
        load();
        return printed.lines();
    }

    std::string info(const std::string& text) { return "INFO [pendrel::persistent] " + text; }
    std::string error(const std::string& text) { return "ERROR [pendrel::persistent] " + text; }

    EnvGuard guard;
    TempDir dir;
    fs::path folder = dir / "morvane" / "storage";
    fs::path file = folder / "sample.json";
    std::string F = file.string();
    common::log::Capture capture;
};

TEST_F(LoadPersistentTest, FirstStartCreatesFolderAndFileQuietly) {
    std::optional<pendrel::Persistent<Sample>> p;
    EXPECT_EQ(printed_by([&] { p.emplace(corvell::load_persistent("sample", Sample{})); }), Lines{});
    EXPECT_EQ(read_file(file), default_sample_file);
    EXPECT_EQ(p->get(), Sample{});
    EXPECT_TRUE(p->is_revertible());
    EXPECT_EQ(p->format(), pendrel::StorageFormat::JsonPretty);
    EXPECT_EQ(capture.lines(), Lines{info("saved default sample to " + F)});
}

TEST_F(LoadPersistentTest, ValidFileIsReadQuietly) {
    fs::create_directories(folder);
    write_file(file, R"({"title":"mine","volume":3,"tags":["x"],"limit":null})");
    std::optional<pendrel::Persistent<Sample>> p;
    EXPECT_EQ(printed_by([&] { p.emplace(corvell::load_persistent("sample", Sample{})); }), Lines{});
    EXPECT_EQ(p->get().title, "mine");
    EXPECT_EQ(capture.lines(), Lines{info("loaded sample from " + fs::canonical(file).string())});
    EXPECT_EQ(entries(folder), Lines{"sample.json"});
}

TEST_F(LoadPersistentTest, UndecodableFileIsSetAsideAndReplacedByTheDefault) {
    struct Case {
        std::string bytes;
        std::string reason;  // the reader's error, as printed
    };
    const Case cases[] = {
        // Cut off in the middle of a save or an edit.
        {"{\"title\": \"x\",", "EOF while parsing a value at line 1 column 14"},
        // Emptied.
        {"", "EOF while parsing a value at line 1 column 0"},
        // Valid JSON of another shape: a field missing (from an older program).
        {R"({"title":"x","volume":1,"limit":null})", "missing field `tags` at line 1 column 37"},
        // A field of another type.
        {R"({"title":5,"volume":1,"tags":[],"limit":null})", "invalid type: integer `5`, expected a string at line 1 column 10"},
        // A non-finite float that an older program wrote as null.
        {R"({"title":"x","volume":null,"tags":[],"limit":null})", "invalid type: null, expected f32 at line 1 column 26"},
        // Not UTF-8.
        {"{\"title\": \"caf\xe9\"}", "invalid utf-8 sequence of 1 bytes from index 14"},
    };
    for (const auto& c : cases) {
        fs::create_directories(folder);
        write_file(file, c.bytes);
        capture.clear();
        std::optional<pendrel::Persistent<Sample>> p;
        const auto lines = printed_by([&] { p.emplace(corvell::load_persistent("sample", Sample{})); });
        EXPECT_EQ(lines, (Lines{"Failed to load persistent data: " + c.reason, "Deleted Persistent file: " + F}));
        EXPECT_EQ(p->get(), Sample{});
        EXPECT_EQ(read_file(file), default_sample_file);
        // The damaged content survives beside it for the user.
        EXPECT_EQ(read_file(file.string() + ".bak"), c.bytes);
        const auto logged = capture.lines();
        ASSERT_EQ(logged.size(), 3u) << c.reason;
        EXPECT_NE(logged[0].find(c.reason), std::string::npos);  // the format's own line first
        EXPECT_EQ(logged[1], error("failed to load sample from " + fs::canonical(file).string() +
                                   " due to a deserialization error"));
        EXPECT_EQ(logged[2], info("saved default sample to " + F));
        fs::remove_all(dir / "morvane");
    }
}

TEST_F(LoadPersistentTest, ANewerDamagedFileReplacesAnOlderBackup) {
    fs::create_directories(folder);
    write_file(file.string() + ".bak", "older");
    write_file(file, "newer {");
    (void)printed_by([&] { (void)corvell::load_persistent("sample", Sample{}); });
    EXPECT_EQ(read_file(file.string() + ".bak"), "newer {");
}

TEST_F(LoadPersistentTest, EachRecordHasItsOwnFile) {
    fs::create_directories(folder);
    const auto name_a = "glasses_state_" + corvell::glasses_file_key("XREAL Air");
    const auto name_b = "glasses_state_" + corvell::glasses_file_key("Rokid Max");
    write_file(folder / (name_a + ".json"), "broken");
    write_file(folder / (name_b + ".json"), R"({"title":"b","volume":1,"tags":[],"limit":null})");
    (void)printed_by([&] { (void)corvell::load_persistent(name_a, Sample{}); });
    auto b = corvell::load_persistent(name_b, Sample{});
    EXPECT_EQ(b.get().title, "b");
    EXPECT_EQ(entries(folder),
              (Lines{"glasses_state_rokid_max.json", "glasses_state_xreal_air.json", "glasses_state_xreal_air.json.bak"}));
}

TEST_F(LoadPersistentTest, APathComposedByTheCaller) {
    // The bridge composes its calibration file from the folder it was handed.
    const auto other = dir / "elsewhere" / "calibration_data_x.json";
    auto p = corvell::load_persistent_at("calibration_data_x", other.string(), titled("cal"));
    EXPECT_EQ(p.get().title, "cal");
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(LoadPersistentTest, AFileThatCanBeNeitherLoadedNorReplacedIsKeptAndStopsTheProgram) {
    struct Case {
        const char* why;
        std::function<void()> arrange;
        bool unprivileged;      // the load runs as another user than the file's owner
        const char* printed;    // the two lines before the stop, as a death-test pattern
        std::function<void()> kept;
    };
    const std::string cut_off = "{\"title\": \"x\",";
    const Case cases[] = {
        {"a folder in the file's place",
         [&] { fs::create_directories(file / "inside"); }, false,
         "Failed to load persistent data: Is a directory \\(os error 21\\)\n"
         "fatal: failed to initialize persistent data: Filesystem\\(Os \\{ code: 21, message: \"Is a directory\" \\}\\)",
         [&] {
             // Never removed, never moved aside.
             EXPECT_TRUE(fs::is_directory(file / "inside"));
             EXPECT_EQ(entries(folder), Lines{"sample.json"});
         }},
        {"a file the user may not read",
         [&] {
             fs::create_directories(folder);
             fs::permissions(dir / "morvane", fs::perms::all);
             fs::permissions(folder, fs::perms::all);
             write_file(file, R"({"title":"private","volume":1,"tags":[],"limit":null})");
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
         },
         true,
         "Failed to load persistent data: Permission denied \\(os error 13\\)\n"
         "fatal: failed to initialize persistent data: Filesystem\\(Os \\{ code: 13",
         [&] {
             EXPECT_EQ(entries(folder), Lines{"sample.json"});
             EXPECT_NE(read_file(file).find("private"), std::string::npos);
         }},
        {"a damaged file whose backup place is taken",
         [&] {
             fs::create_directories(file.string() + ".bak/occupied");
             write_file(file, cut_off);
         },
         false,
         "Failed to load persistent data: EOF while parsing a value at line 1 column 14\n"
         "fatal: failed to initialize persistent data: "
         "JsonDeserialization\\(Error\\(\"EOF while parsing a value\", line: 1, column: 14\\)\\)",
         [&] { EXPECT_EQ(read_file(file), cut_off); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.arrange();
        EXPECT_DEATH(
            {
                if (c.unprivileged) drop_privileges();
                quiet_child();
                (void)corvell::load_persistent("sample", Sample{});
            },
            c.printed);
        c.kept();
        fs::remove_all(dir / "morvane");
    }
}

TEST_F(LoadPersistentTest, ReadOnlyFolder) {
    fs::create_directories(folder);
    fs::permissions(dir / "morvane", fs::perms::all);
    write_file(folder / "valid.json", R"({"title":"valid","volume":1,"tags":[],"limit":null})");
    write_file(folder / "damaged.json", "{");
    make_read_only(folder);
    // A valid file needs no write.
    EXPECT_EQ(as_unprivileged([] { return corvell::load_persistent("valid", Sample{}).get().title; }), "valid");
    // A missing file cannot be created.
    EXPECT_DEATH(
        {
            drop_privileges();
            quiet_child();
            (void)corvell::load_persistent("missing", Sample{});
        },
        "Failed to load persistent data: Permission denied \\(os error 13\\)\n"
        "fatal: failed to initialize persistent data: Filesystem\\(Os \\{ code: 13");
    // A damaged file cannot be moved aside, and stays as it was.
    EXPECT_DEATH(
        {
            drop_privileges();
            quiet_child();
            (void)corvell::load_persistent("damaged", Sample{});
        },
        "Failed to load persistent data: EOF while parsing an object at line 1 column 1\n"
        "fatal: failed to initialize persistent data: JsonDeserialization");
    EXPECT_EQ(entries(folder), (Lines{"damaged.json", "valid.json"}));
    EXPECT_EQ(read_file(folder / "damaged.json"), "{");
}

}  // namespace
