#pragma once
// Shared by the storage tests: a real folder per test, a small record, and ways to watch
// what the code logs and prints.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/json.hpp"

namespace pendrel_test {

namespace fs = std::filesystem;
using corvell::json::field;

// A settings record in the usual shape; `session` is run-time state that the file leaves out.
struct Sample {
    std::string title = "screens";
    float volume = 0.5f;
    std::vector<std::string> tags;
    std::optional<int> limit;
    int session = 0;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("Sample",
        field("title", &Sample::title),
        field("volume", &Sample::volume),
        field("tags", &Sample::tags),
        field("limit", &Sample::limit),
        field("session", &Sample::session).not_in_json());
    // clang-format on
    friend bool operator==(const Sample&, const Sample&) = default;
};

inline Sample titled(std::string title) {
    Sample s;
    s.title = std::move(title);
    return s;
}

inline constexpr const char* default_sample_file =
    "{\n"
    "  \"title\": \"screens\",\n"
    "  \"volume\": 0.5,\n"
    "  \"tags\": [],\n"
    "  \"limit\": null\n"
    "}";

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pendrel-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        // Tests that drop privileges still need to reach the folder.
        fs::permissions(path_, fs::perms::all);
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only folders made by a test would stop the removal.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rest) const { return path_ / rest; }

private:
    fs::path path_;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names in a folder, sorted, to see that nothing was left behind.
inline std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process without root's privileges (as user and group 65534) and
// returns the text it produced. Root ignores folder permissions, so this is how a
// read-only folder is made to refuse a write.
inline std::string as_unprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            out = "could not drop privileges";
        } else {
            out = body();
        }
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// Gives up root's privileges for the rest of the process (meant for a death test's child).
inline void drop_privileges() {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::abort();
}

// Makes a folder that only its owner's privileges could write into.
inline void make_read_only(const fs::path& folder) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace pendrel_test
