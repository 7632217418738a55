#include "pendrel/storage.hpp"
#include "pendrel/reflect.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrel {
namespace {

StorageError os_error(int code) { return StorageError::Filesystem{IoError::from_errno(code)}; }
StorageError refused(IoError::Refusal why) { return StorageError::Filesystem{IoError::refused(why)}; }

// Closes on every path out, so an early return cannot leak the descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing can report a delayed write error; it counts as a failed save.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes, std::optional<IoError>& custom) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) {
            custom = IoError::custom("failed to write whole buffer");
            return 0;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Once the rename is done the new content is in place; flushing the folder only makes the
// rename itself survive a power loss, so a failure here is not a failed save.
void sync_folder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

bool Storage::exists() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
}

common::Expected<void, StorageError> Storage::create_parent_dir() const {
    const auto parent = path_.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return os_error(ec.value());
    return {};
}

common::Expected<std::string, StorageError> Storage::read() const {
    // Looked at before it is opened: opening a device can have effects of its own. A folder
    // keeps the system's own error, as reading it would give.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return refused(IoError::Refusal::NotRegularFile);
    if (static_cast<std::uintmax_t>(st.st_size) > max_file_size) return refused(IoError::Refusal::TooLarge);

    // Without blocking, and checked again once open: the path may have been swapped for a
    // FIFO in between, whose open would otherwise wait for a writer for ever.
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return os_error(errno);
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return refused(IoError::Refusal::NotRegularFile);

    std::string out;
    if (st.st_size > 0) out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_file_size));
    char buf[16384];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // A file that grows while it is read (or whose size the system does not know) is
        // held to the same limit.
        if (out.size() > max_file_size) return refused(IoError::Refusal::TooLarge);
    }
    return out;
}

std::filesystem::path Storage::staging_path() const {
    auto staged = path_;
    staged += ".tmp-" + std::to_string(::getpid());
    return staged;
}

common::Expected<void, StorageError> Storage::replace_contents(std::string_view bytes) const {
    // A file the user made read-only stays as it is, as when the file was written in place.
    struct stat old {};
    const bool replacing = ::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && ::access(path_.c_str(), W_OK) != 0) return os_error(errno);

    const auto staged = staging_path();
    // A staging file left by a crashed save of an earlier process with our id is simply
    // overwritten; a link there is refused rather than followed.
    Fd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
    if (!fd.valid()) return os_error(errno);

    // The new file takes over the permissions and owner the user gave the old one; as a
    // plain user the owner change fails harmlessly (the owner is already us).
    if (replacing) {
        (void)::fchmod(fd.get(), old.st_mode & 07777);
        (void)::fchown(fd.get(), old.st_uid, old.st_gid);
    }

    std::optional<IoError> custom;
    int err = write_all(fd.get(), bytes, custom);
    if (err == 0 && !custom && ::fsync(fd.get()) != 0) err = errno;
    const int close_err = fd.close();
    if (err == 0 && !custom) err = close_err;
    if (err == 0 && !custom && ::rename(staged.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0 || custom) {
        ::unlink(staged.c_str());
        if (custom) return StorageError(StorageError::Filesystem{*custom});
        return os_error(err);
    }
    sync_folder(path_.parent_path());
    return {};
}

std::string Storage::to_string() const {
    const std::string& text = path_.native();
    if (!check_utf8(text)) return text;
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto rest = std::string_view(text).substr(i);
        const auto fault = check_utf8(rest);
        const std::size_t good = fault ? fault->valid_up_to : rest.size();
        for (char c : rest.substr(0, good)) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        i += good;
        if (!fault) break;
        const std::size_t bad = fault->error_len.value_or(rest.size() - good);
        for (std::size_t k = 0; k < bad; ++k) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i + k]));
            out += hex;
        }
        i += bad;
    }
    out.push_back('"');
    return out;
}

std::size_t remove_stale_staging_files(const std::filesystem::path& record_file, std::filesystem::file_time_type now) {
    namespace fs = std::filesystem;
    const std::string prefix = record_file.filename().string() + ".tmp-";
    const fs::path folder = record_file.parent_path().empty() ? fs::path(".") : record_file.parent_path();
    std::size_t removed = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        if (digits.empty() || digits.front() == '0') continue;
        pid_t pid = 0;
        const auto [end, parse_error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (parse_error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) continue;
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error) || it->is_symlink(kind_error)) continue;
        const auto written = it->last_write_time(kind_error);
        if (kind_error || now - written <= stale_staging_age) continue;
        // Only a process that is gone for certain; one we may not signal still runs.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace pendrel

namespace common::reflect {

namespace {
const AutoRegister<pendrel::Storage> announce_storage;
}  // namespace

const EnumReflection<pendrel::Storage>& Reflect<pendrel::Storage>::reflection() {
    using pendrel::Storage;
    static const EnumReflection<Storage> reflection(
        "pendrel::storage::Storage",
        {{struct_variant("Filesystem", {{"path", type_info<std::filesystem::path>().type_path}}),
          [](const Storage&) { return true; },
          [](const Storage& s) {
              return std::vector<NamedValue>{{"path", common::reflect::to_value(s.path())}};
          },
          [](const Value& value) -> Expected<Storage, ApplyError> {
              auto path = variant_field<std::filesystem::path>(value, "path");
              if (!path) return path.error();
              return Storage(Storage::Filesystem{std::move(path).value()});
          }}});
    return reflection;
}

}  // namespace common::reflect
