/*
 * Works out the path of the UI socket for the current user. An absolute runtime folder is used
 * when there is one; otherwise a per-user folder under the temporary folder is created or checked
 * by private_folder. The path must then fit in a socket address, and failures come back as a
 * SocketError with readable text.
 */
#include "lassock/socket_name.hpp"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lassock {
namespace {

std::optional<std::string> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative folder would put the socket wherever the program happened to start.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::string octal_mode(mode_t mode) {
    char text[8];
    // The mask removes the file type bits: a folder's 040755 is shown as 0755.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

common::Expected<void, SocketError> private_folder(const std::string& folder, uid_t uid) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // Saved first, since building the text may change errno.
        const int code = errno;
        return SocketError{"cannot create " + folder + ": " + SocketError::from_errno(code).text};
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path fails the folder test below
    // even when it points to a folder.
    if (::lstat(folder.c_str(), &info) != 0) {
        const int code = errno;
        return SocketError{"cannot inspect " + folder + ": " + SocketError::from_errno(code).text};
    }
    if (!S_ISDIR(info.st_mode)) return SocketError{folder + " is not a folder"};
    if (info.st_uid != uid) {
        return SocketError{folder + " belongs to another user (uid " + std::to_string(info.st_uid) + ")"};
    }
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        return SocketError{folder + " is open to other users (mode " + octal_mode(info.st_mode) + ")"};
    }
    return {};
}

}  // namespace

SocketError SocketError::from_errno(int code) {
    return SocketError{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

SocketPlace SocketPlace::from_process() {
    return SocketPlace{absolute_env("XDG_RUNTIME_DIR"), absolute_env("TMPDIR"), ::geteuid()};
}

common::Expected<std::string, SocketError> ui_socket_name(const SocketPlace& place) {
    std::string folder;
    if (place.runtime_dir && !place.runtime_dir->empty() && place.runtime_dir->front() == '/') {
        folder = *place.runtime_dir;
    } else {
        std::string temp = place.temp_dir && !place.temp_dir->empty() && place.temp_dir->front() == '/'
                               ? *place.temp_dir
                               : std::string("/tmp");
        while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
        // A temp_dir of "/tmp/" and uid 1000 give /tmp/morvane-1000; a bare "/" becomes empty so
        // that the path does not start with two slashes.
        folder = (temp == "/" ? std::string() : temp) + "/morvane-" + std::to_string(place.uid);
        if (auto made = private_folder(folder, place.uid); !made) return made.error();
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string path = (folder == "/" ? std::string() : folder) + "/" + socket_file_name;
    constexpr std::size_t room = sizeof(sockaddr_un{}.sun_path) - 1;  // the address keeps a final zero
    if (path.size() > room) {
        return SocketError{"the socket path " + path + " is longer than " + std::to_string(room) + " bytes"};
    }
    return path;
}

common::Expected<std::string, SocketError> ui_socket_name() { return ui_socket_name(SocketPlace::from_process()); }

}  // namespace lassock
