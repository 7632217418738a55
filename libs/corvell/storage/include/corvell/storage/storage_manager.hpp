#pragma once
// Where the settings files live, and how a settings record is loaded.
//
//   auto settings = corvell::load_persistent("app_settings", AppSettings{});
//   auto state = corvell::load_persistent("glasses_state_" + corvell::glasses_file_key(model),
//                                         GlassState{...});
//
// Every settings file is pretty JSON named after its record, in the settings folder
// ($XDG_CONFIG_HOME/morvane/storage, else $HOME/.config/morvane/storage). A file that cannot
// be decoded, or that is no settings file at all (a FIFO, a device, far too large), is
// moved aside to a numbered backup "<name>.json.bak.<n>" (never over an earlier one; the
// last five are kept), so hand edits can be recovered, and the record starts again from its
// default. Anything else that keeps a record from loading (an unreadable file, a folder in
// its place, a folder that cannot be written) leaves the file alone and stops the program
// after one try, as a second failure after a file was set aside does. Each load also
// removes the staging files that saves of its own record killed halfway left behind (older
// than a minute, of processes that are gone).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvell/records/display_setup.hpp"
#include "pendrel/load_options.hpp"
#include "pendrel/persistent.hpp"

namespace corvell {

// The settings folder as text. Not created here (the first saved default creates it). Stops
// the program when neither XDG_CONFIG_HOME (absolute) nor HOME is set, or when the folder's
// path is not UTF-8. Looked up afresh on every call.
std::string storage_dir();

// The file of the record `name`: the settings folder joined with "<name>.json".
std::string storage_file_path(std::string_view name);

// The part of a file name that a glasses model contributes ("XREAL Air 2" -> "xreal_air_2"):
// spaces become underscores and ASCII letters lower case; every character other than an
// ASCII letter, digit, '.', '_' or '-' also becomes an underscore, so a model name can never
// reach outside the settings folder; "." and ".." become "_" and "__". Used for both the
// glasses-state and the calibration files.
std::string glasses_file_key(std::string_view model_name);

// Backups of a damaged file kept beside it; older ones are removed.
inline constexpr std::size_t kept_backups = 5;

// Moves the file at `path` to "<path>.bak.<n>", n one above the highest number there, never
// replacing anything, then removes all but the newest `kept_backups` backups of that file
// (never the new one). When no number is left above the highest, the backups first move
// down to the lowest free numbers, in their order. The backup's path, or nothing when the
// file could not be moved.
std::optional<std::string> move_to_backup(const std::string& path);

namespace detail {
void before_load(const std::string& path);
// Prints the failure of the first try and moves a file with useless content aside. False
// when nothing was moved: a second try would meet the same file and fail the same way.
bool recover_from_failed_load(const std::string& path, const pendrel::StorageError& error);
[[noreturn]] void stop_after_failed_load(const pendrel::StorageError& error);
}  // namespace detail

// The wrapper of the record in the file at `path`, built with pretty JSON, `default_value`
// kept for reverts. A damaged file is replaced once by the default; the error of a failure
// that remains is returned, for callers that can go on without the record. A second try is
// made only after the file was moved aside: with nothing changed it would only fail again,
// and say so a second time.
template <class T>
common::Expected<pendrel::Persistent<T>, pendrel::StorageError> try_load_persistent_at(std::string_view name,
                                                                                       const std::string& path,
                                                                                       T default_value) {
    auto attempt = [&](T value) {
        return pendrel::PersistentLoadOptions<T>{}
            .name(name)
            .format(pendrel::StorageFormat::JsonPretty)
            .path(path)
            .default_(std::move(value))
            .revertible(true)
            .build();
    };
    detail::before_load(path);
    const T& first_copy = default_value;
    auto first = attempt(first_copy);
    if (first) return first;
    if (!detail::recover_from_failed_load(path, first.error())) return first;
    return attempt(std::move(default_value));
}

// As above, but a failure that remains stops the program with "failed to initialize persistent
// data: <error>".
template <class T>
pendrel::Persistent<T> load_persistent_at(std::string_view name, const std::string& path, T default_value) {
    auto loaded = try_load_persistent_at(name, path, std::move(default_value));
    if (loaded) return std::move(loaded).value();
    detail::stop_after_failed_load(loaded.error());
}

// The record `name` from its file in the settings folder.
template <class T>
pendrel::Persistent<T> load_persistent(std::string_view name, T default_value) {
    return load_persistent_at(name, storage_file_path(name), std::move(default_value));
}

// The saved screen arrangements, "tavrex_display_setups"; no setups by default.
pendrel::Persistent<TavrexDisplaySetup> load_tavrex_display_setup();

}  // namespace corvell
