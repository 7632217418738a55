#pragma once
// The error of every glasses driver, and the operating-system I/O failure it may carry.
//
// The display text is what the user sees ("Glasses not found"); the debug form names the
// variant with its payload and is what the bridge reports for a failed read
// ("ReadError: PacketTimeout").

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "glimwick/hidapi_wrapper.hpp"

namespace glimwick {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkUnreachable,
    HostUnreachable,
    BrokenPipe,
    WouldBlock,
    InvalidInput,
    TimedOut,
    Interrupted,
    UnexpectedEof,
    Other,
};

std::string_view to_string(IoErrorKind kind);

// An I/O failure: from the operating system (with its error number) or made by us.
struct IoFailure {
    IoErrorKind kind = IoErrorKind::Other;
    std::optional<int> os_code;
    std::string message;

    static IoFailure from_errno(int code);
    static IoFailure custom(IoErrorKind kind, std::string message);
    friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

// "Connection refused (os error 111)" or the custom message.
std::string to_string(const IoFailure& failure);
// Os { code: 111, kind: ConnectionRefused, message: "Connection refused" } or
// Custom { kind: UnexpectedEof, error: "Connection closed" }.
std::string debug_string(const IoFailure& failure);

namespace glasses_error {

struct IoError {
    IoFailure error;
    friend bool operator==(const IoError&, const IoError&) = default;
};
struct HidError {
    HidLayerError error;
    friend bool operator==(const HidError&, const HidError&) = default;
};
struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
};
struct NotImplemented {
    friend bool operator==(const NotImplemented&, const NotImplemented&) = default;
};
struct PacketTimeout {
    friend bool operator==(const PacketTimeout&, const PacketTimeout&) = default;
};
// A fixed text; it must outlive the error (in practice a string literal).
struct Other {
    std::string_view text;
    friend bool operator==(const Other&, const Other&) = default;
};
struct OtherString {
    std::string text;
    friend bool operator==(const OtherString&, const OtherString&) = default;
};

}  // namespace glasses_error

struct GlassesError : std::variant<glasses_error::IoError, glasses_error::HidError, glasses_error::NotFound,
                                   glasses_error::NotImplemented, glasses_error::PacketTimeout, glasses_error::Other,
                                   glasses_error::OtherString> {
    using variant::variant;
};

// "I/O error", "Hidapi error", "Glasses not found", "Not implemented for these glasses",
// "Packet timeout", or the text of `Other` and `OtherString`. The payloads of the first two
// are left out.
std::string to_string(const GlassesError& error);
// NotFound, IoError(Os { ... }), HidError(Other("...")), Other("text"), OtherString("text").
std::string debug_string(const GlassesError& error);
std::ostream& operator<<(std::ostream& out, const GlassesError& error);

// What detection reports when the HID library could not be started.
inline constexpr std::string_view hid_init_failed_text = "Failed to initialize hidapi";

}  // namespace glimwick
