#pragma once
// Where a record lives: one file, given by its full path.
//
// A save never rewrites the file in place. The new content goes to a staging file beside
// it, is flushed to the disk, and then takes the file's place in one rename, so a crash or
// a full disk in the middle of a save leaves the previous record whole.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "pendrel/error.hpp"
#include "pendrel/format.hpp"

namespace pendrel {

// Far beyond any settings record; what is larger is no settings file.
inline constexpr std::size_t max_file_size = std::size_t{16} << 20;

class Storage {
public:
    struct Filesystem {
        std::filesystem::path path;
    };

    Storage(Filesystem location) : path_(std::move(location.path)) {}

    const std::filesystem::path& path() const { return path_; }

    // True when something (a file, a folder) can be examined at the path, links followed;
    // a failed query counts as absent.
    bool exists() const;

    // Creates the folder of the file with every missing parent; one that exists, or a
    // path without a folder, is success.
    common::Expected<void, StorageError> create_parent_dir() const;

    // The whole file. Anything but a regular file (a FIFO, a device, a link to one), and a
    // file of more than `max_file_size` bytes, is refused without being read: a Filesystem
    // error whose refusal says which. Never blocks on the path's kind.
    common::Expected<std::string, StorageError> read() const;

    // Replaces the whole file with `record` in `format`. A record that cannot be serialized
    // leaves the file untouched (JsonSerialization); every other failure is Filesystem and
    // also leaves the previous file as it was. Does not create the folder.
    template <class T>
    common::Expected<void, StorageError> write(std::string_view name, StorageFormat format, const T& record) const {
        auto bytes = format.serialize(name, record);
        if (!bytes) return bytes.error();
        return replace_contents(*bytes);
    }

    // The staging and renaming step of `write`.
    common::Expected<void, StorageError> replace_contents(std::string_view bytes) const;

    // The file a save writes before renaming it over the record's file: beside it, named
    // after it and this process, so two programs saving the same file never share one.
    std::filesystem::path staging_path() const;

    // The path as text; a path that is not UTF-8 is shown quoted, its bad bytes escaped.
    std::string to_string() const;

    friend bool operator==(const Storage&, const Storage&) = default;

private:
    std::filesystem::path path_;
};

// A staging file younger than this may belong to a save under way, even when its process
// looks gone: one in another PID namespace cannot be seen from here.
inline constexpr std::chrono::seconds stale_staging_age{60};

// Removes what saves of the record at `record_file` that were killed halfway left behind: the
// regular files "<record_file>.tmp-<pid>" beside it whose process no longer exists and that
// were last written more than `stale_staging_age` before `now`. Nothing of another name is
// touched, another record's staging files included. Returns how many went; failures are
// skipped.
std::size_t remove_stale_staging_files(
    const std::filesystem::path& record_file,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace pendrel
