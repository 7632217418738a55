// load_persistent: the files it creates, reads and sets aside, the lines it prints, and
// the failures that stop the program.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/print.hpp"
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
        {R"({"title":5,"volume":1,"tags":[],"limit":null})",
         "invalid type: integer `5`, expected a string at line 1 column 10"},
        // A non-finite float that an older program wrote as null.
        {R"({"title":"x","volume":null,"tags":[],"limit":null})",
         "invalid type: null, expected f32 at line 1 column 26"},
        // A number beyond the field's 32 bits: as infinity it could never be saved again.
        {R"({"title":"x","volume":1e39,"tags":[],"limit":null})", "number out of range at line 1 column 26"},
        // Not UTF-8.
        {"{\"title\": \"caf\xe9\"}", "invalid utf-8 sequence of 1 bytes from index 14"},
    };
    for (const auto& c : cases) {
        fs::create_directories(folder);
        write_file(file, c.bytes);
        capture.clear();
        std::optional<pendrel::Persistent<Sample>> p;
        const auto lines = printed_by([&] { p.emplace(corvell::load_persistent("sample", Sample{})); });
        EXPECT_EQ(lines, (Lines{"Failed to load persistent data: " + c.reason, "Deleted Persistent file: " + F,
                                "The damaged file was kept as " + F + ".bak.1"}));
        EXPECT_EQ(p->get(), Sample{});
        EXPECT_EQ(read_file(file), default_sample_file);
        // The damaged content survives beside it for the user.
        EXPECT_EQ(read_file(file.string() + ".bak.1"), c.bytes);
        const auto logged = capture.lines();
        ASSERT_EQ(logged.size(), 3u) << c.reason;
        EXPECT_NE(logged[0].find(c.reason), std::string::npos);  // the format's own line first
        EXPECT_EQ(logged[1], error("failed to load sample from " + fs::canonical(file).string() +
                                   " due to a deserialization error"));
        EXPECT_EQ(logged[2], info("saved default sample to " + F));
        fs::remove_all(dir / "morvane");
    }
}

TEST_F(LoadPersistentTest, BackupsAreNumberedNeverReplacedAndTheLastFiveKept) {
    fs::create_directories(folder);
    // A backup of an older program, and a number someone else took: both left alone.
    write_file(file.string() + ".bak", "older");
    fs::create_directories(file.string() + ".bak.3/occupied");
    Lines last_lines;
    for (int damage = 1; damage <= 7; ++damage) {
        write_file(file, "damaged " + std::to_string(damage));
        last_lines = printed_by([&] { (void)corvell::load_persistent("sample", Sample{}); });
    }
    // Numbers 1 to 8 were used (3 was taken); the five newest stay.
    EXPECT_EQ(entries(folder),
              (Lines{"sample.json", "sample.json.bak", "sample.json.bak.3", "sample.json.bak.4", "sample.json.bak.5",
                     "sample.json.bak.6", "sample.json.bak.7", "sample.json.bak.8"}));
    EXPECT_TRUE(fs::is_directory(file.string() + ".bak.3/occupied"));
    EXPECT_EQ(read_file(file.string() + ".bak"), "older");
    EXPECT_EQ(read_file(file.string() + ".bak.4"), "damaged 3");
    EXPECT_EQ(read_file(file.string() + ".bak.8"), "damaged 7");
    EXPECT_EQ(last_lines.back(), "The damaged file was kept as " + F + ".bak.8");
}

// At the top of the number range there is no number above the newest backup: the backups
// move down (keeping their order) instead of the number wrapping round below them, where the
// pruning would take the new copy for the oldest and delete it.
TEST_F(LoadPersistentTest, BackupNumbersAtTheTopOfTheirRange) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const auto bak = [](std::uint64_t n) { return "sample.json.bak." + std::to_string(n); };
    struct Case {
        const char* why;
        std::vector<std::uint64_t> backups;  // there before, oldest first, each holding "old <n>"
        std::vector<std::uint64_t> folders;  // numbers held by folders, which are not ours
        const char* not_ours;                // a file of a name we never give, or null
        std::string kept_as;                 // the new backup
        Lines after;                         // the backups then, each named with its content
    };
    const Case cases[] = {
        {"one below the top: the top is still free",
         {top - 1},
         {},
         nullptr,
         bak(top),
         {bak(top - 1) + "=old " + std::to_string(top - 1), bak(top) + "=damaged"}},
        {"the top taken: moved down to 1, the new one is 2",
         {top},
         {},
         nullptr,
         bak(2),
         {bak(1) + "=old " + std::to_string(top), bak(2) + "=damaged"}},
        {"five up to the top: the oldest goes, never the new one",
         {top - 4, top - 3, top - 2, top - 1, top},
         {},
         nullptr,
         bak(6),
         {bak(2) + "=old " + std::to_string(top - 3), bak(3) + "=old " + std::to_string(top - 2),
          bak(4) + "=old " + std::to_string(top - 1), bak(5) + "=old " + std::to_string(top), bak(6) + "=damaged"}},
        // Wrapping round once gave 0 (taken here), then 1, which the pruning removed at once.
        {"five up to the top and a \".bak.0\" file",
         {top - 4, top - 3, top - 2, top - 1, top},
         {},
         "sample.json.bak.0",
         bak(6),
         {"sample.json.bak.0=not ours", bak(2) + "=old " + std::to_string(top - 3),
          bak(3) + "=old " + std::to_string(top - 2), bak(4) + "=old " + std::to_string(top - 1),
          bak(5) + "=old " + std::to_string(top), bak(6) + "=damaged"}},
        {"a low number held by a folder is skipped",
         {7, top},
         {1},
         nullptr,
         bak(4),
         {bak(2) + "=old 7", bak(3) + "=old " + std::to_string(top), bak(4) + "=damaged"}},
        {"the top held by a folder: the next free number is above none",
         {top - 1},
         {top},
         nullptr,
         bak(2),
         {bak(1) + "=old " + std::to_string(top - 1), bak(2) + "=damaged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::create_directories(folder);
        for (const auto n : c.backups) write_file(folder / bak(n), "old " + std::to_string(n));
        for (const auto n : c.folders) fs::create_directories(folder / bak(n));
        if (c.not_ours != nullptr) write_file(folder / c.not_ours, "not ours");
        write_file(file, "damaged");
        const auto lines = printed_by([&] { (void)corvell::load_persistent("sample", Sample{}); });
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "The damaged file was kept as " + (folder / c.kept_as).string());
        Lines after;
        for (const auto& name : entries(folder)) {
            if (name.starts_with("sample.json.bak.") && !fs::is_directory(folder / name)) {
                after.push_back(name + "=" + read_file(folder / name));
            }
        }
        // Sorted by name, as the folder lists them; the expectation is sorted the same way.
        Lines expected = c.after;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        EXPECT_EQ(read_file(file), default_sample_file);
        fs::remove_all(dir / "morvane");
    }
}

// What is no settings file (a FIFO that would block the start for ever, a link to a device
// that never ends, a file far too large) is moved aside like a damaged one, without being
// read, and the record starts from its default.
TEST_F(LoadPersistentTest, WhatIsNoSettingsFileIsSetAsideUnread) {
    struct Case {
        const char* why;
        std::function<void()> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
        {"a file of more than 16 MiB",
         [&] {
             write_file(file, "{");
             fs::resize_file(file, pendrel::max_file_size + 1);
         },
         "the file is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::create_directories(folder);
        c.arrange();
        std::optional<pendrel::Persistent<Sample>> p;
        const auto lines = printed_by([&] { p.emplace(corvell::load_persistent("sample", Sample{})); });
        EXPECT_EQ(lines, (Lines{"Failed to load persistent data: " + std::string(c.reason),
                                "Deleted Persistent file: " + F, "The damaged file was kept as " + F + ".bak.1"}));
        EXPECT_EQ(p->get(), Sample{});
        EXPECT_EQ(read_file(file), default_sample_file);
        EXPECT_TRUE(fs::exists(fs::symlink_status(file.string() + ".bak.1")));
        fs::remove_all(dir / "morvane");
    }
}

// A load removes what killed saves of its own record left behind, and nothing else: another
// record's staging files wait for that record's load, and names the program never writes are
// not its to remove.
TEST_F(LoadPersistentTest, LoadingClearsStagingFilesThatAKilledSaveLeft) {
    fs::create_directories(folder);
    // Processes that have ended, for certain: our own children, waited for.
    const auto dead_pid = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return std::to_string(child);
    };
    const std::string pid = dead_pid();
    const std::string other_pid = dead_pid();
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const auto* name : {"sample.json.tmp-", "app_settings.json.tmp-", "notes.json.tmp-"}) {
        write_file(folder / (name + pid), "{\"half");
        fs::last_write_time(folder / (name + pid), long_ago);
    }
    // The record's own, but written a moment ago: the save may still be under way.
    write_file(folder / ("sample.json.tmp-" + other_pid), "{\"half");
    (void)printed_by([&] { (void)corvell::load_persistent("sample", Sample{}); });
    EXPECT_EQ(entries(folder), (Lines{"app_settings.json.tmp-" + pid, "notes.json.tmp-" + pid, "sample.json",
                                      "sample.json.tmp-" + other_pid}));
}

// A folder in the file's place is said once: nothing is moved aside, so a second try could
// only fail the same way and say it again.
TEST_F(LoadPersistentTest, AFolderInTheFilesPlaceIsSaidOnce) {
    fs::create_directories(file / "inside");
    std::optional<common::Expected<pendrel::Persistent<Sample>, pendrel::StorageError>> loaded;
    const auto lines = printed_by([&] { loaded.emplace(corvell::try_load_persistent_at("sample", F, Sample{})); });
    ASSERT_FALSE(*loaded);
    EXPECT_EQ(loaded->error().to_string(), "Is a directory (os error 21)");
    EXPECT_EQ(lines, Lines{"Failed to load persistent data: Is a directory (os error 21)"});
    EXPECT_EQ(capture.lines(), Lines{error("failed to load sample from " + F + ": Is a directory (os error 21)")});
    EXPECT_TRUE(fs::is_directory(file / "inside"));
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
    EXPECT_EQ(entries(folder), (Lines{"glasses_state_rokid_max.json", "glasses_state_xreal_air.json",
                                      "glasses_state_xreal_air.json.bak.1"}));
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
        bool unprivileged;    // the load runs as another user than the file's owner
        const char* printed;  // the two lines before the stop, as a death-test pattern
        std::function<void()> kept;
    };
    const Case cases[] = {
        {"a folder in the file's place", [&] { fs::create_directories(file / "inside"); }, false,
         "Failed to load persistent data: Is a directory \\(os error 21\\)\n"
         "fatal: failed to initialize persistent data: Filesystem\\(Os \\{ code: 21, message: \"Is a directory\" "
         "\\}\\)",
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
