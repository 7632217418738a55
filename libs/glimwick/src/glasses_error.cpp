/*
 * Turns failures into values and text for the drivers. An errno value or a custom message becomes
 * an `IoFailure`, and HID failures are carried as `HidLayerError`; `GlassesError` can wrap either
 * of them. Each of the three has a short text from `to_string` and a detailed one from
 * `debug_string`, which calls the inner error's `debug_string` for wrapped errors. The stream
 * operators print the detailed form, so logs and test output show the cause that the short text of
 * a wrapped error leaves out.
 */
#include "glimwick/glasses_error.hpp"
#include "common/overloaded.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace glimwick {

namespace {

// Many codes share `Other`, so the kind alone can't be turned back into an errno value. No code
// maps to `UnexpectedEof`, since a stream that ends sets no errno; that kind has to be given
// directly.
IoErrorKind kind_of_errno(int code) {
    switch (code) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
        case ECONNRESET: return IoErrorKind::ConnectionReset;
        case ECONNABORTED: return IoErrorKind::ConnectionAborted;
        case ENOTCONN: return IoErrorKind::NotConnected;
        case EADDRINUSE: return IoErrorKind::AddrInUse;
        case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
        case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
        case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
        case EPIPE: return IoErrorKind::BrokenPipe;
        case EAGAIN: return IoErrorKind::WouldBlock;
        case EINVAL: return IoErrorKind::InvalidInput;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case EINTR: return IoErrorKind::Interrupted;
        default: return IoErrorKind::Other;
    }
}

// Quoted the way a debug form shows text: backslashes and quotes escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// These names are part of the debug text and also serve as the short text for kinds that have no
// sentence of their own.
std::string_view hid_kind_name(HidLayerError::Kind kind) {
    using K = HidLayerError::Kind;
    switch (kind) {
        case K::InitializationError: return "InitializationError";
        case K::OpenHidDeviceError: return "OpenHidDeviceError";
        case K::OpenHidDeviceWithDeviceInfoError: return "OpenHidDeviceWithDeviceInfoError";
        case K::InvalidZeroSizeData: return "InvalidZeroSizeData";
        case K::InvalidUTF8: return "InvalidUTF8";
        case K::ReadError: return "ReadError";
        case K::WriteError: return "WriteError";
        case K::SendFeatureReportError: return "SendFeatureReportError";
        case K::GetFeatureReportError: return "GetFeatureReportError";
        case K::SetBlockingModeError: return "SetBlockingModeError";
        case K::GetStringError: return "GetStringError";
        case K::GetIndexedStringError: return "GetIndexedStringError";
        case K::GetReportDescriptorError: return "GetReportDescriptorError";
        case K::GetDeviceInfoError: return "GetDeviceInfoError";
        case K::WrapSysDeviceError: return "WrapSysDeviceError";
        case K::Other: return "Other";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new kind.
    return "Other";
}

}  // namespace

std::string_view to_string(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
        case IoErrorKind::ConnectionReset: return "ConnectionReset";
        case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
        case IoErrorKind::NotConnected: return "NotConnected";
        case IoErrorKind::AddrInUse: return "AddrInUse";
        case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
        case IoErrorKind::NetworkUnreachable: return "NetworkUnreachable";
        case IoErrorKind::HostUnreachable: return "HostUnreachable";
        case IoErrorKind::BrokenPipe: return "BrokenPipe";
        case IoErrorKind::WouldBlock: return "WouldBlock";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::TimedOut: return "TimedOut";
        case IoErrorKind::Interrupted: return "Interrupted";
        case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
        case IoErrorKind::Other: return "Other";
    }
    return "Other";
}

// Keeps the raw code next to the kind, because the mapping to a kind loses detail. The message is
// the system's own text for the code. Pass errno as saved right after the failed call, since later
// calls may overwrite it.
IoFailure IoFailure::from_errno(int code) {
    return IoFailure{kind_of_errno(code), code, std::error_code(code, std::generic_category()).message()};
}

// Leaves the system code empty, and that is what makes both text functions below treat the failure
// as custom rather than as one from the system.
IoFailure IoFailure::custom(IoErrorKind kind, std::string message) {
    return IoFailure{kind, std::nullopt, std::move(message)};
}

// On Linux, ECONNREFUSED reads "Connection refused (os error 111)"; a custom failure shows its
// message alone.
std::string to_string(const IoFailure& failure) {
    if (failure.os_code) return fmt::format("{} (os error {})", failure.message, *failure.os_code);
    return failure.message;
}

// The presence of the system code, not the kind, chooses between the two forms. The doubled braces
// are the format library's escape for single ones, so ECONNREFUSED on Linux starts with "Os {
// code: 111, kind: ConnectionRefused".
std::string debug_string(const IoFailure& failure) {
    if (failure.os_code) {
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *failure.os_code, to_string(failure.kind),
                           quoted(failure.message));
    }
    return fmt::format("Custom {{ kind: {}, error: {} }}", to_string(failure.kind), quoted(failure.message));
}

std::string to_string(const HidLayerError& error) {
    using K = HidLayerError::Kind;
    switch (error.kind) {
        case K::InitializationError: return std::string(hid_init_failed_text);
        case K::OpenHidDeviceError: return "Failed opening hid device";
        case K::OpenHidDeviceWithDeviceInfoError:
            return "Can not open hid device with: " + corvell::json::to_debug(*error.device_info);
        case K::InvalidZeroSizeData: return "Invalid data: size can not be 0";
        case K::InvalidUTF8: return "UTF-8 conversion error";
        case K::Other: return error.text;
        // Kinds without a sentence above, such as `ReadError`, show their bare name.
        default: return std::string(hid_kind_name(error.kind));
    }
}

// Two kinds carry data into the output: the device record and the free text. The rest print as
// their name alone.
std::string debug_string(const HidLayerError& error) {
    using K = HidLayerError::Kind;
    // Without a device record this falls through to the bare kind name at the end, so the record
    // is never read when it is absent.
    if (error.kind == K::OpenHidDeviceWithDeviceInfoError && error.device_info) {
        return "OpenHidDeviceWithDeviceInfoError { device_info: " + corvell::json::to_debug(*error.device_info) + " }";
    }
    if (error.kind == K::Other) return "Other(" + quoted(error.text) + ")";
    return std::string(hid_kind_name(error.kind));
}

std::ostream& operator<<(std::ostream& out, const HidLayerError& error) { return out << debug_string(error); }

// Wrapped I/O and HID errors are reduced to a fixed label here; use `debug_string` where the cause
// matters. The lambdas build `std::string` explicitly because `std::visit` needs the same return
// type from every case.
std::string to_string(const GlassesError& error) {
    return std::visit(
        common::overloaded{
            [](const glasses_error::IoError&) { return std::string("I/O error"); },
            [](const glasses_error::HidError&) { return std::string("Hidapi error"); },
            [](const glasses_error::NotFound&) { return std::string("Glasses not found"); },
            [](const glasses_error::NotImplemented&) { return std::string("Not implemented for these glasses"); },
            [](const glasses_error::PacketTimeout&) { return std::string("Packet timeout"); },
            [](const glasses_error::Other& e) { return std::string(e.text); },
            [](const glasses_error::OtherString& e) { return e.text; },
        },
        static_cast<const GlassesError::variant&>(error));
}

// Nests the inner debug text, so a HID read failure comes out as "HidError(ReadError)". There is
// no catch-all case, so a new alternative has to be given its own text here and in `to_string`.
std::string debug_string(const GlassesError& error) {
    return std::visit(common::overloaded{
                          [](const glasses_error::IoError& e) { return "IoError(" + debug_string(e.error) + ")"; },
                          [](const glasses_error::HidError& e) { return "HidError(" + debug_string(e.error) + ")"; },
                          [](const glasses_error::NotFound&) { return std::string("NotFound"); },
                          [](const glasses_error::NotImplemented&) { return std::string("NotImplemented"); },
                          [](const glasses_error::PacketTimeout&) { return std::string("PacketTimeout"); },
                          [](const glasses_error::Other& e) { return "Other(" + quoted(e.text) + ")"; },
                          [](const glasses_error::OtherString& e) { return "OtherString(" + quoted(e.text) + ")"; },
                      },
                      static_cast<const GlassesError::variant&>(error));
}

std::ostream& operator<<(std::ostream& out, const GlassesError& error) { return out << debug_string(error); }

}  // namespace glimwick
