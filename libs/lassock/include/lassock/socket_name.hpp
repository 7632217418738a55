#pragma once
// Where the companion's socket is: "morvane.sock" in the user's runtime folder
// ($XDG_RUNTIME_DIR), or, without one, in a folder of the temporary directory that only
// this user may enter ("/tmp/morvane-1000/morvane.sock").

#include <sys/types.h>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "lassock/socket_error.hpp"

namespace lassock {

inline constexpr const char* socket_file_name = "morvane.sock";

// What the name depends on, read from the process by `from_process`.
struct SocketPlace {
    std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR; used only when absolute
    std::optional<std::string> temp_dir;     // TMPDIR; used only when absolute, else /tmp
    uid_t uid = 0;                           // the user the fallback folder belongs to

    static SocketPlace from_process();
};

// The socket's path. The fallback folder is created (mode 0700) when missing, and refused
// when it is not a real folder of this user closed to everyone else: another user could
// otherwise put a socket of their own there. A path too long for a socket address fails too.
common::Expected<std::string, SocketError> ui_socket_name(const SocketPlace& place);
common::Expected<std::string, SocketError> ui_socket_name();

}  // namespace lassock
