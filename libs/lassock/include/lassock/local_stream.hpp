#pragma once
// The program's end of the companion socket: a Unix stream socket connected as a client.
// A connection is kept only when the process that listens on the socket runs as the same
// user as this program, so another account cannot pose as the companion.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "lassock/socket_error.hpp"

namespace lassock {

struct ReadResult {
    enum class Kind {
        Bytes,       // `count` bytes arrived; 0 when the companion has closed its end
        WouldBlock,  // nothing is waiting
        Failed,      // `error` tells why
    };
    Kind kind = Kind::Bytes;
    std::size_t count = 0;
    SocketError error;
};

class LocalStream {
public:
    // Connects and checks the listener's user; a listener of another user is a failed
    // connection whose text names its user id.
    static common::Expected<LocalStream, SocketError> connect(const std::string& path);

    LocalStream(LocalStream&& other) noexcept;
    LocalStream& operator=(LocalStream&& other) noexcept;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;
    ~LocalStream();

    common::Expected<void, SocketError> set_nonblocking();

    ReadResult read(std::span<char> buffer);

    // Writes every byte. A full socket buffer is waited out (a line is never cut in two)
    // for as long as `keep_waiting` says yes; a closed companion fails with the system's
    // error instead of a signal.
    common::Expected<void, SocketError> write_all(std::string_view bytes, const std::function<bool()>& keep_waiting);

private:
    explicit LocalStream(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace lassock
