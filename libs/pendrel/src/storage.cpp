#include "pendrel/storage.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrel {
namespace {

StorageError os_error(int code) { return StorageError::Filesystem{IoError::from_errno(code)}; }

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
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return os_error(errno);
    std::string out;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[16384];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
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

}  // namespace pendrel
