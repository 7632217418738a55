#include "corvell/storage/storage_manager.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "common/fatal.hpp"
#include "common/print.hpp"
#include "pendrel/error.hpp"
#include "pendrel/storage.hpp"

namespace corvell {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool is_kept(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

std::string storage_dir() {
    fs::path base;
    // A relative XDG_CONFIG_HOME is to be ignored: it would put the settings wherever the
    // program happened to be started.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        base = *xdg;
    } else if (auto home = env("HOME")) {
        base = fs::path(*home) / ".config";
    } else {
        common::fatal("cannot find the settings folder: neither XDG_CONFIG_HOME (an absolute path) nor HOME is set");
    }
    const auto folder = base / "morvane" / "storage";
    const pendrel::Storage shown{pendrel::Storage::Filesystem{folder}};
    if (pendrel::check_utf8(folder.native())) {
        common::fatal("the settings folder is not valid Unicode: " + shown.to_string());
    }
    return folder.string();
}

std::string storage_file_path(std::string_view name) {
    return (fs::path(storage_dir()) / (std::string(name) + ".json")).string();
}

std::string glasses_file_key(std::string_view model_name) {
    std::string key;
    key.reserve(model_name.size());
    std::size_t i = 0;
    while (i < model_name.size()) {
        const auto c = static_cast<unsigned char>(model_name[i]);
        if (c < 0x80) {
            if (is_kept(c)) {
                key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            } else {
                key.push_back('_');
            }
            ++i;
            continue;
        }
        // One underscore per character, however many bytes it takes: a lead byte and the
        // continuation bytes it announces; a stray byte counts alone.
        const std::size_t wanted = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
        std::size_t n = 1;
        while (n < wanted && i + n < model_name.size() &&
               (static_cast<unsigned char>(model_name[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        i += n;
        key.push_back('_');
    }
    if (key == "." || key == "..") key.assign(key.size(), '_');
    return key;
}

namespace {

// The n of "<file>.bak.<n>", for names of that form only.
std::optional<std::uint64_t> backup_number(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    const auto digits = name.substr(prefix.size());
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// The numbers of the existing backups of `file`, lowest first. A folder of such a name is
// not one of ours (a backup is whatever stood in the file's place, never a folder).
std::vector<std::uint64_t> backup_numbers(const fs::path& file) {
    const std::string prefix = file.filename().string() + ".bak.";
    std::vector<std::uint64_t> numbers;
    std::error_code ec;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory) continue;
        if (auto n = backup_number(it->path().filename().string(), prefix)) numbers.push_back(*n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

fs::path backup_path(const fs::path& file, std::uint64_t n) {
    fs::path out = file;
    out += ".bak." + std::to_string(n);
    return out;
}

// The number after the highest of `numbers` (1 when there are none); none at the top of the
// range, which must never wrap round below the backups it should follow.
std::optional<std::uint64_t> number_above(const std::vector<std::uint64_t>& numbers) {
    if (numbers.empty()) return 1;
    if (numbers.back() == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return numbers.back() + 1;
}

// rename without replacing: 0, or the errno.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse to replace: a second name that must be new, then the
    // old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// Moves the backups of `file` down to the lowest free numbers from 1 on, keeping their order,
// so that a new one can be numbered above them all again. False when a move fails.
bool renumber_backups(const fs::path& file) {
    std::uint64_t to = 1;
    for (const std::uint64_t n : backup_numbers(file)) {
        // Numbers below `n` held by something not ours (a folder) are skipped.
        for (; to < n; ++to) {
            const int error = rename_no_replace(backup_path(file, n), backup_path(file, to));
            if (error == 0) break;
            if (error != EEXIST) return false;
        }
        // Kept where it was, at the top: there is nothing after it to renumber.
        if (to == std::numeric_limits<std::uint64_t>::max()) return true;
        ++to;
    }
    return true;
}

// Removes all but the newest `kept_backups` backups of `file`, never the one numbered `kept`.
void prune_backups(const fs::path& file, std::uint64_t kept) {
    auto numbers = backup_numbers(file);
    if (numbers.size() <= kept_backups) return;
    numbers.resize(numbers.size() - kept_backups);
    for (const auto n : numbers) {
        if (n == kept) continue;
        std::error_code ec;
        fs::remove(backup_path(file, n), ec);
    }
}

}  // namespace

std::optional<std::string> move_to_backup(const std::string& path) {
    const fs::path file(path);
    bool renumbered = false;
    auto next = number_above(backup_numbers(file));
    // Another program may take a number between the listing and the move: the next one.
    for (int tries = 0; tries < 100; ++tries) {
        if (!next) {
            // No number is left above the newest backup: the backups move down first, once.
            if (renumbered || !renumber_backups(file)) return std::nullopt;
            renumbered = true;
            next = number_above(backup_numbers(file));
            if (!next) return std::nullopt;
        }
        const fs::path target = backup_path(file, *next);
        const int error = rename_no_replace(file, target);
        if (error == EEXIST) {
            next = number_above({*next});
            continue;
        }
        if (error != 0) return std::nullopt;
        prune_backups(file, *next);
        // Said only of a copy that is there.
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(target, ec))) return std::nullopt;
        return target.string();
    }
    return std::nullopt;
}

namespace detail {

void before_load(const std::string& path) { (void)pendrel::remove_stale_staging_files(path); }

bool recover_from_failed_load(const std::string& path, const pendrel::StorageError& error) {
    common::print_line("Failed to load persistent data: " + error.to_string());
    // Only content that is of no use is worth replacing; a file the system will not let us
    // read, or a folder in its place, is left for the user.
    if (!error.is_undecodable() && !error.is_refused_file()) return false;
    // Kept beside it rather than deleted: the user may have edited it by hand. A failed
    // move leaves the file where it is.
    auto backup = move_to_backup(path);
    if (!backup) return false;
    common::print_line("Deleted Persistent file: " + path);
    common::print_line("The damaged file was kept as " + *backup);
    return true;
}

void stop_after_failed_load(const pendrel::StorageError& error) {
    common::fatal("failed to initialize persistent data: " + error.debug_string());
}

}  // namespace detail
pendrel::Persistent<TavrexDisplaySetup> load_tavrex_display_setup() {
    return load_persistent("tavrex_display_setups", TavrexDisplaySetup{});
}

}  // namespace corvell
