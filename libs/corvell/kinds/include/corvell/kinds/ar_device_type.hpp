#pragma once
// The kind of glasses to open: one family with a driver of its own, or a remote pose source.
//
// Given as JSON on the command line and in the launch record: "Xreal", {"Nreal":null} or
// {"Remote":"0.0.0.0:4242"}. `Virtual` names no hardware; the drivers answer it as not found.

#include <string>
#include <variant>

#include "corvell/json.hpp"

namespace corvell {

// The alternatives of `ArDeviceType`.
namespace ar_device {

struct Virtual {
    friend bool operator==(const Virtual&, const Virtual&) = default;
};
struct Xreal {
    friend bool operator==(const Xreal&, const Xreal&) = default;
};
struct XrealOne {
    friend bool operator==(const XrealOne&, const XrealOne&) = default;
};
struct Rokid {
    friend bool operator==(const Rokid&, const Rokid&) = default;
};
struct Nreal {
    friend bool operator==(const Nreal&, const Nreal&) = default;
};
struct RayNeo {
    friend bool operator==(const RayNeo&, const RayNeo&) = default;
};
struct Viture {
    friend bool operator==(const Viture&, const Viture&) = default;
};
// The address of the remote pose source, handed unread to its driver.
struct Remote {
    std::string address;
    friend bool operator==(const Remote&, const Remote&) = default;
};

}  // namespace ar_device

struct ArDeviceType : std::variant<ar_device::Virtual, ar_device::Xreal, ar_device::XrealOne, ar_device::Rokid,
                                   ar_device::Nreal, ar_device::RayNeo, ar_device::Viture, ar_device::Remote> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("ArDeviceType",
        corvell::json::unit("Virtual"),
        corvell::json::unit("Xreal"),
        corvell::json::unit("XrealOne"),
        corvell::json::unit("Rokid"),
        corvell::json::unit("Nreal"),
        corvell::json::unit("RayNeo"),
        corvell::json::unit("Viture"),
        corvell::json::newtype("Remote", &ar_device::Remote::address));
    // clang-format on
};

}  // namespace corvell
