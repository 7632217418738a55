#pragma once
// The program's command line, read once at start into `TavrexArgs`.
//
//   tessary [OPTIONS] [mouse|udp|web-socket [OPTIONS]]
//
// Without a subcommand the program runs windowed; a subcommand selects server mode and its
// output. The record is a plain value: it is copied into the engine world as a resource and
// never changed after parsing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "corvell/json.hpp"
#include "corvell/kinds/ar_device_type.hpp"
#include "corvell/kinds/imu_filter_type.hpp"

namespace tessary::data {

// Where server mode sends to (UDP) or listens on (WebSocket).
struct NetworkConfig {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4242;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("NetworkConfig",
        corvell::json::field("host", &NetworkConfig::host),
        corvell::json::field("port", &NetworkConfig::port));
    // clang-format on
    friend bool operator==(const NetworkConfig&, const NetworkConfig&) = default;
};

// The alternatives of `ServerMode`, one per subcommand.
namespace server_mode {

struct Mouse {
    float sensitivity = 2000.0f;
    bool use_hid_driver = false;
    bool invert = false;
    friend bool operator==(const Mouse&, const Mouse&) = default;
};
struct Udp {
    NetworkConfig network_config;
    friend bool operator==(const Udp&, const Udp&) = default;
};
struct WebSocket {
    NetworkConfig network_config;
    friend bool operator==(const WebSocket&, const WebSocket&) = default;
};

}  // namespace server_mode

// The server subcommand: `mouse`, `udp` or `web-socket`.
struct ServerMode : std::variant<server_mode::Mouse, server_mode::Udp, server_mode::WebSocket> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("ServerMode",
        corvell::json::struct_variant("Mouse",
            corvell::json::field("sensitivity", &server_mode::Mouse::sensitivity),
            corvell::json::field("use_hid_driver", &server_mode::Mouse::use_hid_driver),
            corvell::json::field("invert", &server_mode::Mouse::invert)),
        corvell::json::struct_variant("Udp", corvell::json::field("network_config", &server_mode::Udp::network_config)),
        corvell::json::struct_variant("WebSocket",
            corvell::json::field("network_config", &server_mode::WebSocket::network_config)));
    // clang-format on
};

struct TavrexArgs {
    bool connect_ui = false;
    std::optional<std::string> json;
    std::uint32_t monitor_index = 0;
    std::optional<bool> use_vulkan;
    // Always present after parsing: the parser fills in "high".
    std::optional<std::string> gpu_preference = "high";
    // Read later as JSON into the glasses kind.
    std::optional<std::string> ar_device_type;
    bool check_gpu = false;
    // Read later as a filter word or JSON.
    std::optional<std::string> imu_filter;
    bool show_debug_grid = false;
    // Absent: windowed mode.
    std::optional<ServerMode> server_mode;

    friend bool operator==(const TavrexArgs&, const TavrexArgs&) = default;

    // Parses the process's arguments. Prints help or the version and exits with status 0, or
    // prints the error with the usage on standard error and exits with status 2.
    static TavrexArgs parse(int argc, const char* const* argv);
};

// What the parser asks of the process instead of a record: print a text, end with a status.
struct ParseExit {
    enum class Stream { Out, Err };

    int status = 0;  // 0 for help and version, 2 for every error
    Stream stream = Stream::Out;
    std::string text;  // ends with a line break
};

using ParseOutcome = std::variant<TavrexArgs, ParseExit>;

// Parses an argument vector whose first element is the program's path (skipped).
ParseOutcome parse_tavrex_args(std::span<const std::string> argv);

// The filter from `--imu-filter`: its text as JSON, else as one of the short words, else
// `Plain` (absent or unusable texts included). Never fails and prints nothing.
corvell::ImuFilterType parse_imu_filter(const TavrexArgs& args);

// The glasses kind from the text of `--ar-device-type`, read as JSON.
common::Expected<corvell::ArDeviceType, corvell::json::Error> parse_device_type(std::string_view text);

// Debug forms come from the descriptions above through corvell::json::to_debug, e.g.
// `Udp { network_config: NetworkConfig { host: "127.0.0.1", port: 4242 } }`.

}  // namespace tessary::data
