#pragma once
// The failure of one socket operation. Its text is what the link prints after its own
// prefix ("Failed to connect to socket: ..."); system errors read "Connection refused (os
// error 111)".

#include <string>

namespace lassock {

struct SocketError {
    std::string text;

    static SocketError from_errno(int code);
    friend bool operator==(const SocketError&, const SocketError&) = default;
};

}  // namespace lassock
