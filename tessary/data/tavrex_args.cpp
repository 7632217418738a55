#include "tessary/data/tavrex_args.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "corvell/json/text.hpp"
#include "tessary/ar_server_plugins/server_websocket_limits.hpp"
#include "tessary/data/server_option_values.hpp"

namespace tessary::data {
namespace {

constexpr std::string_view kProgramName = "tessary";
constexpr std::string_view kVersionLine = "tessary 0.0.1";
constexpr int kErrorStatus = 2;

// ---- value checks ---------------------------------------------------------------------
// CLI11's own conversions are more lenient than the command line promises (bools accept
// "yes", "on", "1" in any case; integers accept hex and octal prefixes), so every value is
// taken as text and checked here.

std::optional<bool> read_bool_word(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

template <class Unsigned>
std::optional<Unsigned> read_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    Unsigned value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A mouse sensitivity multiplies every motion step before it becomes a cursor move in whole
// pixels: infinity or NaN there has no meaningful result, so only finite values pass.
std::optional<float> read_finite_f32(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double wide = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(wide) || std::fabs(wide) > double{std::numeric_limits<float>::max()}) return std::nullopt;
    return static_cast<float>(wide);
}

template <class Read>
CLI::Validator value_check(std::string what, Read read) {
    return CLI::Validator(
        [what, read](std::string& value) -> std::string {
            if (read(value)) return {};
            return "invalid value '" + value + "': expected " + what;
        },
        "", what);
}

CLI::Validator bool_word() { return value_check("true or false", read_bool_word); }
CLI::Validator u32_value() { return value_check("an integer from 0 to 4294967295", read_decimal<std::uint32_t>); }
CLI::Validator u16_value() { return value_check("an integer from 0 to 65535", read_decimal<std::uint16_t>); }
CLI::Validator f32_value() { return value_check("a finite number", read_finite_f32); }

// A check whose whole message comes from `problem` (server_option_values.hpp).
CLI::Validator problem_check(std::optional<std::string> (*problem)(std::string_view)) {
    return CLI::Validator([problem](std::string& value) { return problem(value).value_or(std::string()); }, "", "");
}

// What the WebSocket output's help says of how many clients it takes.
std::string websocket_bounds_text() {
    using namespace server_websocket_handler;
    const auto number = [](std::uint64_t n) { return std::to_string(n); };
    return "At most " + number(most_clients) + " clients at once; the next is answered \"503 Service Unavailable\". " +
           "Under a limit on open files (ulimit -n) below " + number(descriptors_for_most_clients) +
           ", fewer: " + number(own_descriptors) +
           " descriptors stay the program's own, and clients and handshakes under way " +
           "share most of the rest (with 128, " + number(connection_limits(128).clients) + " clients).";
}

// ---- the command definition -------------------------------------------------------------

struct TextOption {
    CLI::Option* option = nullptr;
    std::string value;

    bool given() const { return option->count() > 0; }
    std::optional<std::string> text() const { return given() ? std::optional(value) : std::nullopt; }
};

struct NetworkOptions {
    TextOption host;
    TextOption port;

    NetworkConfig config() const {
        NetworkConfig out;
        if (host.given()) out.host = host.value;
        if (port.given()) out.port = *read_decimal<std::uint16_t>(port.value);
        return out;
    }
};

// Every option of the command, with the places CLI11 writes their texts to. Kept in one
// object because CLI11 holds pointers to these places.
struct Command {
    CLI::App app{"", std::string(kProgramName)};

    bool connect_ui = false;
    TextOption json;
    TextOption monitor_index;
    TextOption use_vulkan;
    TextOption gpu_preference;
    TextOption ar_device_type;
    bool check_gpu = false;
    TextOption imu_filter;
    bool show_debug_grid = false;

    CLI::App* mouse = nullptr;
    TextOption sensitivity;
    TextOption use_hid_driver;
    TextOption invert;

    CLI::App* udp = nullptr;
    NetworkOptions udp_network;
    CLI::App* web_socket = nullptr;
    NetworkOptions web_socket_network;

    CLI::App* help = nullptr;
    std::vector<std::string> help_topics;

    Command() {
        // Applies to every option added below: an option given twice is an error, never
        // silently the first or last value.
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        app.set_help_flag("-h,--help", "Print help");
        app.set_version_flag("-V,--version", std::string(kVersionLine), "Print version");
        app.require_subcommand(0, 1);
        // Top-level options belong before the subcommand name; after it only the
        // subcommand's own options are recognised.
        app.fallthrough(false);

        flag("-c,--connect-ui", connect_ui, "Run under the companion app: connect to its socket");
        add(json, app, "-j,--json", "JSON",
            "Launch record as JSON: the window's monitor, glasses kind, first screens (grid, monitors or saved setup), "
            "immersive assets; fields and an example in README.md, \"Windowed mode\"");
        add(monitor_index, app, "-m,--monitor-index", "MONITOR_INDEX",
            "The display to show when nothing else is chosen, by its place in the display list (0: the first)")
            ->check(u32_value())
            ->default_str("0");
        add(use_vulkan, app, "-u,--use-vulkan", "USE_VULKAN", "Use Vulkan backend")->check(bool_word());
        add(gpu_preference, app, "-g,--gpu-preference", "GPU_PREFERENCE", "GPU preference: high, low")
            ->default_str("high");
        add(ar_device_type, app, "--ar-device-type", "AR_DEVICE_TYPE",
            "AR device type, as JSON: \"Virtual\", \"Xreal\", \"XrealOne\", \"Rokid\", \"Nreal\", \"RayNeo\", "
            "\"Viture\" (quotes included, e.g. '\"Xreal\"') or '{\"Remote\":\"127.0.0.1:4242\"}'")
            ->check(problem_check(device_type_problem));
        flag("--check-gpu", check_gpu, "Print the DirectX 12 and Vulkan adapter counts as one line of JSON and exit");
        add(imu_filter, app, "--imu-filter", "IMU_FILTER", "IMU filter type: plain, madgwick, mahony, fusion-ahrs");
        flag("--show-debug-grid", show_debug_grid, "Show a grid on the floor of the scene");

        mouse = subcommand("mouse", "Server mode: move the system mouse as the head turns");
        add(sensitivity, *mouse, "--sensitivity", "SENSITIVITY", "Mouse movement per radian of head turn")
            ->check(f32_value())
            ->default_str("2000.0");
        add(use_hid_driver, *mouse, "--use-hid-driver", "USE_HID_DRIVER",
            "true: leave the mouse to a HID driver instead of moving it here (true or false)")
            ->check(bool_word())
            ->default_str("false");
        add(invert, *mouse, "--invert", "INVERT", "Invert both directions of movement (true or false)")
            ->check(bool_word())
            ->default_str("false");

        udp = subcommand("udp", "Server mode: send the head orientation as OpenTrack UDP packets");
        add_network(udp_network, *udp, problem_check(target_port_problem), "Address to send the packets to",
                    "Port to send the packets to");
        web_socket = subcommand("web-socket", "Server mode: serve the head orientation as WebSocket frames");
        add_network(web_socket_network, *web_socket, u16_value(), "Address to listen on", "Port to listen on");
        web_socket->footer(websocket_bounds_text());

        // CLI11 has no `help` subcommand of its own; this one names the subcommand whose
        // help to print and is answered by hand in `parse_tavrex_args`.
        help = app.add_subcommand("help", "Print this message or the help of the given subcommand");
        help->add_option("COMMAND", help_topics)->expected(0, 1);
    }

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    CLI::App* subcommand(const char* name, const char* about) {
        CLI::App* sub = app.add_subcommand(name, about);
        sub->fallthrough(false);
        return sub;
    }

    void flag(const char* names, bool& target, const char* help_text) {
        app.add_flag(names, target, help_text)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }

    static CLI::Option* add(TextOption& slot, CLI::App& owner, const char* names, const char* value_name,
                            const char* help_text) {
        slot.option = owner.add_option(names, slot.value, help_text);
        slot.option->type_name(value_name)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        return slot.option;
    }

    static void add_network(NetworkOptions& slots, CLI::App& owner, CLI::Validator port_check, const char* host_help,
                            const char* port_help) {
        add(slots.host, owner, "--host", "HOST", host_help)
            ->check(problem_check(host_problem))
            ->default_str("127.0.0.1");
        add(slots.port, owner, "--port", "PORT", port_help)->check(port_check)->default_str("4242");
    }

    // The subcommand that was matched, if any; errors inside it show its usage.
    const CLI::App* matched_subcommand() const {
        for (const CLI::App* sub : {mouse, udp, web_socket, help}) {
            if (sub->parsed()) return sub;
        }
        return nullptr;
    }

    // CLI11 answers every help flag after the whole line is read; the help shown is the one
    // of the command whose flag was given (`-h udp` is the top level's help).
    const CLI::App* help_asked_of() const {
        if (app.get_help_ptr()->count() > 0) return nullptr;
        return matched_subcommand();
    }

    std::string usage_of(const CLI::App* sub) const {
        std::string name(kProgramName);
        if (sub != nullptr) name += " " + sub->get_name();
        return CLI::Formatter().make_usage(sub != nullptr ? sub : &app, name);
    }

    std::string help_of(const CLI::App* sub) const {
        std::string name(kProgramName);
        if (sub != nullptr) name += " " + sub->get_name();
        return CLI::Formatter().make_help(sub != nullptr ? sub : &app, name, CLI::AppFormatMode::Normal);
    }

    ParseExit error(std::string_view message, const CLI::App* sub) const {
        std::string text = "error: ";
        text += message;
        text += "\n\n" + usage_of(sub) + "\nFor more information, try '--help'.\n";
        return {kErrorStatus, ParseExit::Stream::Err, std::move(text)};
    }

    // Reads the matched texts into the record; every value already passed its check.
    TavrexArgs record() const {
        TavrexArgs out;
        out.connect_ui = connect_ui;
        out.json = json.text();
        if (monitor_index.given()) out.monitor_index = *read_decimal<std::uint32_t>(monitor_index.value);
        if (use_vulkan.given()) out.use_vulkan = read_bool_word(use_vulkan.value);
        if (gpu_preference.given()) out.gpu_preference = gpu_preference.value;
        out.ar_device_type = ar_device_type.text();
        out.check_gpu = check_gpu;
        out.imu_filter = imu_filter.text();
        out.show_debug_grid = show_debug_grid;
        if (mouse->parsed()) {
            server_mode::Mouse mode;
            if (sensitivity.given()) mode.sensitivity = *read_finite_f32(sensitivity.value);
            if (use_hid_driver.given()) mode.use_hid_driver = *read_bool_word(use_hid_driver.value);
            if (invert.given()) mode.invert = *read_bool_word(invert.value);
            out.server_mode = ServerMode(mode);
        } else if (udp->parsed()) {
            out.server_mode = ServerMode(server_mode::Udp{udp_network.config()});
        } else if (web_socket->parsed()) {
            out.server_mode = ServerMode(server_mode::WebSocket{web_socket_network.config()});
        }
        return out;
    }

    // Answers `tessary help [COMMAND]`.
    ParseExit answer_help_subcommand() const {
        if (help_topics.empty()) return {0, ParseExit::Stream::Out, help_of(nullptr)};
        for (const CLI::App* sub : {mouse, udp, web_socket, help}) {
            if (sub->get_name() == help_topics.front()) return {0, ParseExit::Stream::Out, help_of(sub)};
        }
        return error("unrecognized subcommand '" + help_topics.front() + "'", help);
    }
};

// CLI11 lets a flag take a value as `--flag=value` (`--connect-ui=false` would even switch
// it off again); these flags take none. CLI11 cannot be told so, so such arguments are
// rejected here before it sees them.
std::optional<std::string> flag_with_value(std::span<const std::string> args) {
    static constexpr std::array<std::string_view, 3> flags = {"--connect-ui=", "--check-gpu=", "--show-debug-grid="};
    for (const std::string& arg : args) {
        for (std::string_view prefix : flags) {
            if (std::string_view(arg).starts_with(prefix)) {
                return "unexpected value '" + arg.substr(prefix.size()) + "' for '" +
                       std::string(prefix.substr(0, prefix.size() - 1)) + "': it takes no value";
            }
        }
    }
    return std::nullopt;
}

// "--json=" gives the option an empty value. CLI11 instead reads an empty attached value as
// no value and takes the next argument ("--imu-filter= udp" would filter by "udp" and run
// windowed), so such an option is handed over with its empty value as an argument of its
// own. A short option with an attached "=" ("-j=", "-j={}") is the same option with the
// text after the sign, which CLI11 would take with the sign.
std::vector<std::string> separate_attached_values(std::span<const std::string> args) {
    static constexpr std::string_view short_options_with_values = "jmug";
    std::vector<std::string> out;
    out.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        if (arg == "--") break;
        const std::string_view a(arg);
        if (a.size() > 3 && a.starts_with("--") && a.ends_with("=") && a.find('=') == a.size() - 1) {
            out.emplace_back(a.substr(0, a.size() - 1));
            out.emplace_back();
        } else if (a.size() >= 3 && a[0] == '-' && a[2] == '=' &&
                   short_options_with_values.find(a[1]) != std::string_view::npos) {
            out.emplace_back(a.substr(0, 2));
            out.emplace_back(a.substr(3));
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

// The command takes no positional arguments, so nothing may follow "--". CLI11 would still
// match a subcommand name written there (`tessary -- udp` would start server mode).
std::optional<std::string> after_separator(std::span<const std::string> args) {
    const auto separator = std::find(args.begin(), args.end(), "--");
    if (separator == args.end() || separator + 1 == args.end()) return std::nullopt;
    return "unexpected argument '" + *(separator + 1) + "' found";
}

}  // namespace

ParseOutcome parse_tavrex_args(std::span<const std::string> argv) {
    Command command;
    const std::span<const std::string> args = argv.empty() ? argv : argv.subspan(1);

    // CLI11 does not look at encodings; every argument must be valid Unicode text because
    // the texts travel on into JSON readers, log lines and the companion link.
    for (const std::string& arg : args) {
        if (!corvell::json::text::is_valid_utf8(arg)) {
            return command.error("invalid UTF-8 was detected in one or more arguments", nullptr);
        }
    }
    if (auto message = flag_with_value(args)) return command.error(*message, nullptr);
    if (auto message = after_separator(args)) return command.error(*message, nullptr);

    // CLI11 takes the arguments last-first.
    const std::vector<std::string> separated = separate_attached_values(args);
    std::vector<std::string> reversed(separated.rbegin(), separated.rend());
    try {
        command.app.parse(reversed);
    } catch (const CLI::CallForVersion& version) {
        return ParseExit{0, ParseExit::Stream::Out, std::string(version.what()) + "\n"};
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, ParseExit::Stream::Out, command.help_of(command.help_asked_of())};
    } catch (const CLI::ParseError& failure) {
        return command.error(failure.what(), command.matched_subcommand());
    }
    if (command.help->parsed()) return command.answer_help_subcommand();
    return command.record();
}

corvell::ImuFilterType parse_imu_filter(const TavrexArgs& args) {
    if (!args.imu_filter) return corvell::ImuFilterType{};
    auto from_json = corvell::json::from_json<corvell::ImuFilterType>(*args.imu_filter);
    if (from_json) return std::move(from_json).value();
    return corvell::imu_filter_from_word(*args.imu_filter).value_or(corvell::ImuFilterType{});
}

common::Expected<corvell::ArDeviceType, corvell::json::Error> parse_device_type(std::string_view text) {
    return corvell::json::from_json<corvell::ArDeviceType>(text);
}

TavrexArgs TavrexArgs::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

    ParseOutcome outcome = parse_tavrex_args(args);
    if (auto* parsed = std::get_if<TavrexArgs>(&outcome)) return std::move(*parsed);

    const auto& exit = std::get<ParseExit>(outcome);
    std::FILE* stream = exit.stream == ParseExit::Stream::Out ? stdout : stderr;
    std::fputs(exit.text.c_str(), stream);
    std::fflush(stream);
    std::exit(exit.status);
}

}  // namespace tessary::data
