#include "corvell/storage/storage_manager.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/print.hpp"
#include "pendrel/error.hpp"
#include "common/fatal.hpp"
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

namespace detail {

void recover_from_failed_load(const std::string& path, const pendrel::StorageError& error) {
    common::print_line("Failed to load persistent data: " + error.to_string());
    // Only content that cannot be decoded is worth replacing; a file the system will not
    // let us read is left for the user, and the second try decides.
    if (!error.is_undecodable()) return;
    // Kept beside it rather than deleted: the user may have edited it by hand. A failed
    // move leaves the file where it is, and the second try then meets it again.
    if (std::rename(path.c_str(), (path + ".bak").c_str()) == 0) {
        common::print_line("Deleted Persistent file: " + path);
    }
}

void stop_after_second_failure(const pendrel::StorageError& error) {
    common::fatal("failed to initialize persistent data: " + error.debug_string());
}

}  // namespace detail
pendrel::Persistent<TavrexDisplaySetup> load_tavrex_display_setup() {
    return load_persistent("tavrex_display_setups", TavrexDisplaySetup{});
}

}  // namespace corvell
