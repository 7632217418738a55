#pragma once
// The checks of command-line values that only show as wrong once server mode uses them: a
// host that is a name instead of an address, a UDP target port of 0, a remote pose source
// whose port is out of range. Caught while the command line is read, so that they end the
// program with a usage error (status 2) instead of stopping it later, or doing something else.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "common/expected.hpp"

namespace tessary::data {

// `host` as a numeric IPv4 (dotted) or IPv6 address. Names are never resolved, and IPv6
// scope suffixes are refused: the address on the command line is exactly where poses go.
// The error is the text shown for it.
common::Expected<boost::asio::ip::address, std::string> parse_host_address(std::string_view host);

// Each gives what is wrong with the text, or nothing when it is fine.
// `--host`: a numeric IP address.
std::optional<std::string> host_problem(std::string_view text);
// `udp --port`: where the packets go, so 1 to 65535 (0 names no port to send to).
std::optional<std::string> target_port_problem(std::string_view text);
// `--ar-device-type`: a text that reads as a remote source needs "host:port" with a port from
// 0 to 65535. Any other text passes: one that does not read counts as absent, silently.
std::optional<std::string> device_type_problem(std::string_view text);

}  // namespace tessary::data
