// The file behind a record: existence, folder creation, reading, and the staged save that
// never leaves a half-written file in the record's place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "pendrel/storage.hpp"
#include "test_support.hpp"

namespace {

using namespace pendrel_test;
using pendrel::Storage;
using pendrel::StorageError;
using pendrel::StorageFormat;

Storage at(const fs::path& path) { return Storage{Storage::Filesystem{path}}; }

int os_code(const StorageError& e) { return e.as<StorageError::Filesystem>().error.code; }

TEST(pendrel_storage, Exists) {
    TempDir dir;
    write_file(dir / "file.json", "{}");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        fs::path path;
        bool exists;
    };
    const Case cases[] = {
        {dir / "file.json", true},     {dir / "folder", true},               // anything that can be examined counts
        {dir / "missing.json", false}, {dir / "missing" / "x.json", false},  // parent folder missing
        {dir / "dangling", false},                                           // links are followed
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.path).exists(), c.exists) << c.path;
}

TEST(pendrel_storage, CreateParentDir) {
    TempDir dir;
    // Two missing levels are made at once.
    EXPECT_TRUE(at(dir / "a" / "b" / "x.json").create_parent_dir());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    // A folder that is there already is success and changes nothing.
    write_file(dir / "a" / "b" / "keep", "k");
    EXPECT_TRUE(at(dir / "a" / "b" / "x.json").create_parent_dir());
    EXPECT_EQ(read_file(dir / "a" / "b" / "keep"), "k");
    // A path without a folder part touches nothing.
    EXPECT_TRUE(at("x.json").create_parent_dir());
    // A file standing where a folder should be.
    write_file(dir / "plain", "");
    auto blocked = at(dir / "plain" / "sub" / "x.json").create_parent_dir();
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().is<StorageError::Filesystem>());
}

TEST(pendrel_storage, WriteProducesExactlyTheRecordsText) {
    TempDir dir;
    auto storage = at(dir / "sample.json");
    ASSERT_TRUE(storage.write("sample", StorageFormat::JsonPretty, Sample{}));
    // No byte-order mark, no trailing line break, single line feeds.
    EXPECT_EQ(read_file(dir / "sample.json"), default_sample_file);
    // Nothing is left beside it.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sample.json"});
    auto back = storage.read();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, default_sample_file);
}

TEST(pendrel_storage, WriteReplacesAndKeepsPermissions) {
    TempDir dir;
    const auto path = dir / "sample.json";
    write_file(path, "old content that is longer than the new one ....................................");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    Sample s;
    s.title = "new";
    ASSERT_TRUE(at(path).write("sample", StorageFormat::Json, s));
    EXPECT_EQ(read_file(path), R"({"title":"new","volume":0.5,"tags":[],"limit":null})");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(pendrel_storage, FailedWritesLeaveTheOldFileWhole) {
    TempDir dir;
    const auto path = dir / "sample.json";
    const std::string old = "{\"title\": \"hand edited\"}";
    struct Case {
        const char* why;
        std::function<void()> arrange;
        int code;
    };
    const Case cases[] = {
        // The staging file cannot be created (something occupies its name): the record's
        // own file is never opened for writing, so it keeps every byte.
        {"staging blocked", [&] { fs::create_directory(at(path).staging_path()); }, EISDIR},
        // A link at the staging name is not followed.
        {"staging is a link", [&] { fs::create_symlink(dir / "elsewhere", at(path).staging_path()); }, ELOOP},
    };
    for (const auto& c : cases) {
        write_file(path, old);
        c.arrange();
        auto written = at(path).write("sample", StorageFormat::JsonPretty, Sample{});
        ASSERT_FALSE(written) << c.why;
        EXPECT_EQ(os_code(written.error()), c.code) << c.why;
        EXPECT_EQ(read_file(path), old) << c.why;
        fs::remove_all(at(path).staging_path());
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(pendrel_storage, WriteFailuresByPlace) {
    TempDir dir;
    fs::create_directory(dir / "folder.json");
    struct Case {
        fs::path path;
        int code;
    };
    const Case cases[] = {
        {dir / "gone" / "sample.json", ENOENT},  // the folder is not created here
        {dir / "folder.json", EISDIR},           // a folder in the file's place
    };
    for (const auto& c : cases) {
        auto written = at(c.path).write("sample", StorageFormat::JsonPretty, Sample{});
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(os_code(written.error()), c.code) << c.path;
    }
    // Nothing was created and no staging file stays behind.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"folder.json"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.json"));
}

TEST(pendrel_storage, NonFiniteRecordLeavesTheFileUntouched) {
    TempDir dir;
    const auto path = dir / "sample.json";
    write_file(path, default_sample_file);
    Sample s;
    s.volume = std::numeric_limits<float>::quiet_NaN();
    auto written = at(path).write("sample", StorageFormat::JsonPretty, s);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is<StorageError::JsonSerialization>());
    EXPECT_EQ(read_file(path), default_sample_file);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sample.json"});
}

TEST(pendrel_storage, ReadOnlyPlacesRefuseTheSaveAndKeepTheFile) {
    struct Case {
        const char* why;
        std::function<fs::path(const fs::path& dir)> arrange;  // returns the record's path
    };
    const Case cases[] = {
        {"a read-only folder",
         [](const fs::path& dir) {
             const auto folder = dir / "ro";
             fs::create_directory(folder);
             write_file(folder / "sample.json", "{\"old\": true}");
             fs::permissions(folder / "sample.json", fs::perms::all);
             make_read_only(folder);
             return folder / "sample.json";
         }},
        // A file its owner made read-only is not replaced behind its back. The file belongs
        // to root here; seen from another user it is read-only.
        {"a read-only file",
         [](const fs::path& dir) {
             write_file(dir / "sample.json", "{\"old\": true}");
             fs::permissions(dir / "sample.json",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return dir / "sample.json";
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = c.arrange(dir.path());
        const std::string outcome = as_unprivileged([&] {
            auto written = at(path).write("sample", StorageFormat::JsonPretty, Sample{});
            return written ? std::string("saved") : written.error().to_string();
        });
        EXPECT_EQ(outcome, "Permission denied (os error 13)") << c.why;
        EXPECT_EQ(read_file(path), "{\"old\": true}") << c.why;
    }
}

TEST(pendrel_storage, ReadFailures) {
    TempDir dir;
    fs::create_directory(dir / "folder.json");
    struct Case {
        fs::path path;
        int code;
    };
    const Case cases[] = {
        {dir / "missing.json", ENOENT}, {dir / "folder.json", EISDIR},  // opens, but reading a folder fails
    };
    for (const auto& c : cases) {
        auto bytes = at(c.path).read();
        ASSERT_FALSE(bytes) << c.path;
        EXPECT_EQ(os_code(bytes.error()), c.code) << c.path;
    }
}

// What is no settings file is refused before anything is read: a FIFO would block the
// reader until some writer came, /dev/zero would fill the memory.
TEST(pendrel_storage, ReadRefusesWhatIsNoSettingsFile) {
    using Refusal = pendrel::IoError::Refusal;
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.json");
    fs::create_symlink(dir / "fifo.json", dir / "link_to_fifo.json");
    // Sparse: as large as it says, without taking the disk.
    for (const auto& [name, size] :
         {std::pair{"largest.json", pendrel::max_file_size}, std::pair{"too_large.json", pendrel::max_file_size + 1}}) {
        const int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    struct Case {
        const char* name;
        Refusal refusal;
        const char* text;
    };
    const Case cases[] = {
        {"fifo.json", Refusal::NotRegularFile, "not a regular file"},
        {"link_to_fifo.json", Refusal::NotRegularFile, "not a regular file"},
        {"zero.json", Refusal::NotRegularFile, "not a regular file"},
        {"too_large.json", Refusal::TooLarge, "the file is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        auto bytes = at(dir / c.name).read();
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_EQ(bytes.error().as<StorageError::Filesystem>().error.refusal, c.refusal) << c.name;
        EXPECT_EQ(bytes.error().to_string(), c.text) << c.name;
        EXPECT_TRUE(bytes.error().is_refused_file()) << c.name;
    }
    auto largest = at(dir / "largest.json").read();
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), pendrel::max_file_size);
}

// Only what a killed save of this very record left behind goes: its own staging name, a
// regular file, of a process that is gone, and old enough that no save can still be under way
// (a process in another PID namespace looks gone from here while it saves).
TEST(pendrel_storage, OnlyStaleStagingFilesOfTheRecordAreRemoved) {
    TempDir dir;
    // A process that has ended, for certain: our own child, waited for.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getpid());
    const auto now = fs::file_time_type::clock::now();
    const auto old = now - std::chrono::minutes(5);
    const auto young = now - std::chrono::seconds(30);
    const auto at_limit = now - pendrel::stale_staging_age;
    enum Kind { File, Folder, Link };
    struct Case {
        std::string name;
        fs::file_time_type written;
        Kind kind;
        bool removed;
        const char* why;
    };
    const Case cases[] = {
        {"app_settings.json.tmp-" + dead, old, File, true, "the record's own, dead and old"},
        {"app_settings.json.tmp-" + alive, old, File, false, "its process still runs"},
        {"app_settings.json.tmp-" + dead, young, File, false, "young: a save may be under way"},
        {"app_settings.json.tmp-" + dead, at_limit, File, false, "a minute exactly is not older than a minute"},
        {"app_settings.json.tmp-" + dead, now + std::chrono::minutes(5), File, false, "written in the future"},
        {"notes.json.tmp-" + dead, old, File, false, "not the program's: another name"},
        {"global_keybindings.json.tmp-" + dead, old, File, false, "another record's, left to its own load"},
        {"xapp_settings.json.tmp-" + dead, old, File, false, "the name must match whole"},
        {"app_settings.json.tmp-x" + dead, old, File, false, "no pid"},
        {"app_settings.json.tmp-0", old, File, false, "no pid"},
        {"app_settings.json.tmp-0" + dead, old, File, false, "no pid of ours is written with a leading zero"},
        {"app_settings.json.tmp-", old, File, false, "no pid"},
        {"app_settings.json.bak.1", old, File, false, "a backup"},
        {"app_settings.json", old, File, false, "the record itself"},
        {"app_settings.json.tmp-" + dead, old, Folder, false, "a folder is no staging file"},
        {"app_settings.json.tmp-" + dead, old, Link, false, "a link is no staging file"},
    };
    const fs::path record = dir / "app_settings.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path path = dir / c.name;
        switch (c.kind) {
            case File: write_file(path, "{\"half"); break;
            case Folder: fs::create_directory(path); break;
            case Link: fs::create_symlink(dir / "elsewhere", path); break;
        }
        if (c.kind != Link) fs::last_write_time(path, c.written);
        EXPECT_EQ(pendrel::remove_stale_staging_files(record, now), c.removed ? 1u : 0u);
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.removed);
        fs::remove_all(path);
    }
    // A folder that does not exist has nothing to remove.
    EXPECT_EQ(pendrel::remove_stale_staging_files(dir / "nowhere" / "app_settings.json"), 0u);
}

TEST(pendrel_storage, DisplayText) {
    struct Case {
        std::string path;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/u/.config/morvane/storage/app_settings.json", "/home/u/.config/morvane/storage/app_settings.json"},
        {"/tmp/with space/\"q\".json", "/tmp/with space/\"q\".json"},  // valid text is shown bare
        {"/tmp/bad\xff/a\\b.json", "\"/tmp/bad\\xFF/a\\\\b.json\""},   // not UTF-8: quoted, escaped
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.path).to_string(), c.shown);
}

}  // namespace
