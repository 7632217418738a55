/*
 * Checks option texts while they are still text. The functions ending in `_problem` return a
 * complete message on refusal and nothing on acceptance, so an empty result means the value may be
 * used. Both port checks share one strict digit reader.
 */
#include "tessary/data/server_option_values.hpp"

#include <variant>

#include "corvell/json.hpp"
#include "corvell/kinds/ar_device_type.hpp"

namespace tessary::data {
namespace {

// Takes plain decimal digits only, so "+80" and " 80" are refused while "00080" reads as 80. The
// five-character limit keeps the value at 99999 or less, so the sum cannot overflow before the
// range check.
std::optional<unsigned> read_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return value;
}

}  // namespace

common::Expected<boost::asio::ip::address, std::string> parse_host_address(std::string_view host) {
    const std::string invalid = "invalid IP address syntax";
    // A scope suffix ("fe80::1%eth0") or an embedded NUL would be taken apart by the parser
    // below rather than refused.
    if (host.find_first_of(std::string_view("%\0", 2)) != std::string_view::npos) return invalid;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(host), ec);
    if (ec) return invalid;
    return address;
}

std::optional<std::string> host_problem(std::string_view text) {
    if (parse_host_address(text)) return std::nullopt;
    return "invalid value '" + std::string(text) +
           "': expected an IP address such as 127.0.0.1 or ::1 (names are not looked up)";
}

std::optional<std::string> target_port_problem(std::string_view text) {
    const auto port = read_port(text);
    if (port && *port != 0) return std::nullopt;
    return "invalid value '" + std::string(text) + "': expected an integer from 1 to 65535";
}

std::optional<std::string> device_type_problem(std::string_view text) {
    const auto kind = corvell::json::from_json<corvell::ArDeviceType>(text);
    if (!kind) return std::nullopt;
    const auto* remote = std::get_if<corvell::ar_device::Remote>(&kind.value());
    if (remote == nullptr) return std::nullopt;
    const std::string_view address = remote->address;
    // The last colon is the one before the port, so "[::1]:4242" yields "4242". An address with no
    // colon, or with nothing after it, is refused; port 0 passes here, unlike in
    // `target_port_problem`.
    const auto colon = address.rfind(':');
    if (colon != std::string_view::npos && read_port(address.substr(colon + 1))) return std::nullopt;
    return "invalid value '" + std::string(text) +
           "': a remote source's address is host:port with a port from 0 to 65535";
}

}  // namespace tessary::data
