// The command line: what each argument list reads as, and which ones end the process.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tessary/data/tavrex_args.hpp"

namespace {

using tessary::data::NetworkConfig;
using tessary::data::ParseExit;
using tessary::data::ServerMode;
using tessary::data::TavrexArgs;
namespace server_mode = tessary::data::server_mode;

tessary::data::ParseOutcome parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/tessary/tessary");
    return tessary::data::parse_tavrex_args(args);
}

TavrexArgs with(void (*change)(TavrexArgs&)) {
    TavrexArgs args;
    change(args);
    return args;
}

struct Accepted {
    std::vector<std::string> args;
    TavrexArgs expected;
};

TEST(TavrexArgs, ReadsAcceptedCommandLines) {
    const Accepted cases[] = {
        // Nothing given: windowed mode with every default.
        {{}, TavrexArgs{}},
        // Flags set their field.
        {{"--connect-ui"}, with([](TavrexArgs& a) { a.connect_ui = true; })},
        {{"--check-gpu"}, with([](TavrexArgs& a) { a.check_gpu = true; })},
        {{"--show-debug-grid"}, with([](TavrexArgs& a) { a.show_debug_grid = true; })},
        // The short forms together.
        {{"-c", "-j", "{}", "-m", "1"}, with([](TavrexArgs& a) {
             a.connect_ui = true;
             a.json = "{}";
             a.monitor_index = 1;
         })},
        // The largest monitor index fits.
        {{"--monitor-index", "4294967295"}, with([](TavrexArgs& a) { a.monitor_index = 4294967295u; })},
        // A value can be attached with '='.
        {{"--monitor-index=7"}, with([](TavrexArgs& a) { a.monitor_index = 7; })},
        // Both bool words.
        {{"--use-vulkan", "true"}, with([](TavrexArgs& a) { a.use_vulkan = true; })},
        {{"-u", "false"}, with([](TavrexArgs& a) { a.use_vulkan = false; })},
        // Any preference word is taken; the builder decides what it means.
        {{"--gpu-preference", "medium"}, with([](TavrexArgs& a) { a.gpu_preference = "medium"; })},
        {{"-g", "low"}, with([](TavrexArgs& a) { a.gpu_preference = "low"; })},
        // Texts are kept unread, JSON or not.
        {{"--ar-device-type", "Xreal"}, with([](TavrexArgs& a) { a.ar_device_type = "Xreal"; })},
        {{"--imu-filter", " madgwick "}, with([](TavrexArgs& a) { a.imu_filter = " madgwick "; })},
        // JSON texts reach the record byte for byte: brackets, commas and quotes included.
        {{"--json", R"({"initial_rendering_monitors": [], "immersive_assets": []})"},
         with([](TavrexArgs& a) { a.json = R"({"initial_rendering_monitors": [], "immersive_assets": []})"; })},
        {{"--imu-filter", R"({"Mahony":[1.0,0.01]})"},
         with([](TavrexArgs& a) { a.imu_filter = R"({"Mahony":[1.0,0.01]})"; })},
        {{"--ar-device-type", R"({"Remote":"0.0.0.0:4242"})"},
         with([](TavrexArgs& a) { a.ar_device_type = R"({"Remote":"0.0.0.0:4242"})"; })},
        {{"--json", "[1,2]"}, with([](TavrexArgs& a) { a.json = "[1,2]"; })},
        // An empty text is still a given value.
        {{"--json", ""}, with([](TavrexArgs& a) { a.json = ""; })},
        // So is an empty attached one: the next argument is never taken in its place.
        {{"--json=", "--check-gpu"}, with([](TavrexArgs& a) {
             a.json = "";
             a.check_gpu = true;
         })},
        {{"--imu-filter=", "udp"}, with([](TavrexArgs& a) {
             a.imu_filter = "";
             a.server_mode = ServerMode(server_mode::Udp{});
         })},
        {{"--ar-device-type=", "--gpu-preference=", "--connect-ui"}, with([](TavrexArgs& a) {
             a.ar_device_type = "";
             a.gpu_preference = "";
             a.connect_ui = true;
         })},
        // A short option's value may be attached after '=' too: the sign is no part of it.
        {{"-j=", "-c"}, with([](TavrexArgs& a) {
             a.json = "";
             a.connect_ui = true;
         })},
        {{"-j={}", "-m=3"}, with([](TavrexArgs& a) {
             a.json = "{}";
             a.monitor_index = 3;
         })},
        // Only the first '=' separates: the rest belongs to the value.
        {{"--json=a=b"}, with([](TavrexArgs& a) { a.json = "a=b"; })},
        // Subcommands alone give their defaults.
        {{"mouse"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::Mouse{2000.0f, false, false});
         })},
        {{"udp"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::Udp{{"127.0.0.1", 4242}});
         })},
        {{"web-socket"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::WebSocket{{"127.0.0.1", 4242}});
         })},
        // Subcommand options.
        {{"mouse", "--sensitivity", "0.5", "--use-hid-driver", "true", "--invert", "true"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::Mouse{0.5f, true, true});
         })},
        // A negative sensitivity is a number like any other (it turns the direction).
        {{"mouse", "--sensitivity", "-3e2"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::Mouse{-300.0f, false, false});
         })},
        {{"web-socket", "--host", "0.0.0.0", "--port", "9000"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::WebSocket{{"0.0.0.0", 9000}});
         })},
        // Port bounds; a listener on port 0 takes whatever port the system gives.
        {{"web-socket", "--port", "0"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::WebSocket{{"127.0.0.1", 0}});
         })},
        {{"udp", "--port", "65535"}, with([](TavrexArgs& a) {
             a.server_mode = ServerMode(server_mode::Udp{{"127.0.0.1", 65535}});
         })},
        // Top-level options before the subcommand are accepted.
        {{"--connect-ui", "udp"}, with([](TavrexArgs& a) {
             a.connect_ui = true;
             a.server_mode = ServerMode(server_mode::Udp{});
         })},
        // The GPU check flag is read along with a subcommand; main answers it first.
        {{"--check-gpu", "udp", "--port", "1"}, with([](TavrexArgs& a) {
             a.check_gpu = true;
             a.server_mode = ServerMode(server_mode::Udp{{"127.0.0.1", 1}});
         })},
        // A bare "--" with nothing after it ends the options and changes nothing.
        {{"--"}, TavrexArgs{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto outcome = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<TavrexArgs>(outcome)) << std::get<ParseExit>(outcome).text;
        EXPECT_EQ(std::get<TavrexArgs>(outcome), c.expected);
    }
}

TEST(TavrexArgs, GpuPreferenceIsHighWhenNotGiven) {
    const auto outcome = parse({});
    ASSERT_TRUE(std::holds_alternative<TavrexArgs>(outcome));
    EXPECT_EQ(std::get<TavrexArgs>(outcome).gpu_preference, std::optional<std::string>("high"));
}

struct Rejected {
    std::vector<std::string> args;
    const char* usage;  // the usage line the error shows
};

TEST(TavrexArgs, RejectsWithStatusTwoAndUsageOnStandardError) {
    const Rejected cases[] = {
        // An option that does not exist.
        {{"--bogus"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // A positional argument or an unknown subcommand.
        {{"serve"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // Missing values.
        {{"--use-vulkan"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--json"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--ar-device-type"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"mouse", "--invert"}, "Usage: tessary mouse [OPTIONS]"},
        // Bool words are exactly "true" and "false".
        {{"--use-vulkan", "yes"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--use-vulkan", "TRUE"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--use-vulkan", "1"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"mouse", "--use-hid-driver", "on"}, "Usage: tessary mouse [OPTIONS]"},
        // An empty attached value that its option's type refuses.
        {{"--monitor-index=", "1"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--use-vulkan=", "true"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"udp", "--port=", "9"}, "Usage: tessary udp [OPTIONS]"},
        // An empty host is no address (and "--port" is not taken as the host).
        {{"udp", "--host=", "--port", "9"}, "invalid value ''"},
        // Flags take no value.
        {{"--connect-ui=", "udp"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--connect-ui=true"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--check-gpu=false"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--show-debug-grid=true"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // Monitor index out of range, or not decimal.
        {{"--monitor-index", "-1"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--monitor-index", "4294967296"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--monitor-index", "0x10"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--monitor-index", "1.0"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // Port out of range.
        {{"udp", "--port", "65536"}, "Usage: tessary udp [OPTIONS]"},
        // Packets cannot be sent to port 0.
        {{"udp", "--port", "0"}, "Usage: tessary udp [OPTIONS]"},
        {{"web-socket", "--port", "-1"}, "Usage: tessary web-socket [OPTIONS]"},
        // Sensitivity that is no number, or no finite one.
        {{"mouse", "--sensitivity", "abc"}, "Usage: tessary mouse [OPTIONS]"},
        {{"mouse", "--sensitivity", "nan"}, "Usage: tessary mouse [OPTIONS]"},
        {{"mouse", "--sensitivity", "inf"}, "Usage: tessary mouse [OPTIONS]"},
        {{"mouse", "--sensitivity", "1e39"}, "Usage: tessary mouse [OPTIONS]"},
        // Top-level options do not follow the subcommand.
        {{"udp", "--connect-ui"}, "Usage: tessary udp [OPTIONS]"},
        {{"mouse", "--json", "{}"}, "Usage: tessary mouse [OPTIONS]"},
        // Subcommand options do not go before it or into another subcommand.
        {{"--port", "1", "udp"}, "Usage: tessary"},
        {{"mouse", "--port", "1"}, "Usage: tessary mouse [OPTIONS]"},
        // One subcommand at most.
        {{"udp", "mouse"}, "Usage: tessary udp [OPTIONS]"},
        // The version belongs to the top level only.
        {{"udp", "--version"}, "Usage: tessary udp [OPTIONS]"},
        // Repeated options and flags.
        {{"--connect-ui", "--connect-ui"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"-c", "--connect-ui"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--json", "a", "--json", "b"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"-m", "1", "--monitor-index", "1"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"udp", "--port", "1", "--port", "2"}, "Usage: tessary udp [OPTIONS]"},
        {{"mouse", "--invert", "true", "--invert", "true"}, "Usage: tessary mouse [OPTIONS]"},
        // Nothing may follow "--": there are no positional arguments, subcommand names included.
        {{"--", "udp"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // An argument that is not valid UTF-8.
        {{"--json", "\xff\xfe"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"--imu-filter", "\xc0\xaf"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},  // overlong form
        // Help of a subcommand that does not exist.
        {{"help", "serve"}, "Usage: tessary help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto outcome = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
        const auto& exit = std::get<ParseExit>(outcome);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.stream, ParseExit::Stream::Err);
        EXPECT_EQ(exit.text.rfind("error: ", 0), 0u) << exit.text;
        EXPECT_NE(exit.text.find(c.usage), std::string::npos) << exit.text;
    }
}

struct Answered {
    std::vector<std::string> args;
    const char* starts_with;
};

TEST(TavrexArgs, AnswersHelpAndVersionOnStandardOutputWithStatusZero) {
    const Answered cases[] = {
        // Version, both spellings.
        {{"--version"}, "tessary 0.0.1\n"},
        {{"-V"}, "tessary 0.0.1\n"},
        // Help of the command, by flag and by subcommand.
        {{"--help"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"-h"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"help"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // Help of a subcommand, by its own flag and through `help`.
        {{"udp", "--help"}, "Usage: tessary udp [OPTIONS]"},
        {{"mouse", "-h"}, "Usage: tessary mouse [OPTIONS]"},
        {{"help", "web-socket"}, "Usage: tessary web-socket [OPTIONS]"},
        // The top level's help flag before a subcommand shows the top level's help.
        {{"-h", "udp"}, "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto outcome = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
        const auto& exit = std::get<ParseExit>(outcome);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.stream, ParseExit::Stream::Out);
        // A subcommand's help opens with its description, then the usage.
        const auto usage = exit.text.find(c.starts_with);
        ASSERT_NE(usage, std::string::npos) << exit.text;
        EXPECT_TRUE(usage == 0 || exit.text.compare(usage - 1, 1, "\n") == 0) << exit.text;
    }
}

TEST(TavrexArgs, HelpListsEveryOptionWithItsValueNameAndHelpText) {
    const auto outcome = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
    const std::string& help = std::get<ParseExit>(outcome).text;
    for (const char* expected :
         {"-c,--connect-ui", "-j,--json JSON", "-m,--monitor-index MONITOR_INDEX", "-u,--use-vulkan USE_VULKAN",
          "Use Vulkan backend", "-g,--gpu-preference GPU_PREFERENCE", "GPU preference: high, low",
          "--ar-device-type AR_DEVICE_TYPE", "AR device type", "--check-gpu", "--imu-filter IMU_FILTER",
          "IMU filter type: plain, madgwick, mahony, fusion-ahrs", "--show-debug-grid", "mouse", "udp", "web-socket",
          "-V,--version"}) {
        EXPECT_NE(help.find(expected), std::string::npos) << expected;
    }
}

// Every entry of a help text that names an option or a subcommand also says what it is for:
// after its name (and value name), or on the next, further indented line when the name is long.
void expect_described(const std::string& help, const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto start = lines[i].find_first_not_of(' ');
        if (start == std::string::npos || start == 0) continue;  // blank lines and headings
        const std::string entry = lines[i].substr(start);
        for (const auto& name : names) {
            if (entry.rfind(name + " ", 0) != 0 && entry != name) continue;
            seen.push_back(name);
            const auto gap = entry.find("  ");
            const bool same_line = gap != std::string::npos && entry.find_first_not_of(' ', gap) != std::string::npos;
            const bool next_line = i + 1 < lines.size() && lines[i + 1].find_first_not_of(' ') > start &&
                                   lines[i + 1].find_first_not_of(' ') != std::string::npos;
            EXPECT_TRUE(same_line || next_line) << "no description: " << lines[i];
        }
    }
    for (const auto& name : names) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name << " is not in:\n" << help;
    }
}

std::string help_of(std::vector<std::string> args) {
    const auto outcome = parse(std::move(args));
    return std::get<ParseExit>(outcome).text;
}

TEST(TavrexArgs, EveryOptionAndSubcommandHasADescription) {
    expect_described(help_of({"--help"}),
                     {"-h,--help", "-V,--version", "-c,--connect-ui", "-j,--json", "-m,--monitor-index",
                      "-u,--use-vulkan", "-g,--gpu-preference", "--ar-device-type", "--check-gpu", "--imu-filter",
                      "--show-debug-grid", "mouse", "udp", "web-socket", "help"});
    expect_described(help_of({"mouse", "--help"}), {"-h,--help", "--sensitivity", "--use-hid-driver", "--invert"});
    expect_described(help_of({"udp", "--help"}), {"-h,--help", "--host", "--port"});
    expect_described(help_of({"help", "web-socket"}), {"-h,--help", "--host", "--port"});
}

TEST(TavrexArgs, GlassesKindHelpListsTheKindsAndTheRemoteForm) {
    const std::string help = help_of({"--help"});
    for (const char* kind : {"\"Virtual\"", "\"Xreal\"", "\"XrealOne\"", "\"Rokid\"", "\"Nreal\"", "\"RayNeo\"",
                             "\"Viture\"", "'{\"Remote\":\"127.0.0.1:4242\"}'"}) {
        EXPECT_NE(help.find(kind), std::string::npos) << kind;
    }
    // The defaults stay where they were.
    for (const char* shown : {"MONITOR_INDEX=0", "GPU_PREFERENCE=high"}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
    }
    for (const char* shown : {"SENSITIVITY=2000.0", "USE_HID_DRIVER=false", "INVERT=false"}) {
        EXPECT_NE(help_of({"mouse", "--help"}).find(shown), std::string::npos) << shown;
    }
    for (const char* shown : {"HOST=127.0.0.1", "PORT=4242"}) {
        EXPECT_NE(help_of({"udp", "--help"}).find(shown), std::string::npos) << shown;
    }
}

TEST(TavrexArgs, DebugFormOfTheSubcommands) {
    const struct {
        ServerMode mode;
        const char* expected;
    } cases[] = {
        // The defaults, as the server's start-up line shows them.
        {ServerMode(server_mode::Udp{}), R"(Udp { network_config: NetworkConfig { host: "127.0.0.1", port: 4242 } })"},
        {ServerMode(server_mode::Mouse{}), "Mouse { sensitivity: 2000.0, use_hid_driver: false, invert: false }"},
        // Special characters in the host are escaped.
        {ServerMode(server_mode::WebSocket{{"a\"b", 9000}}),
         R"(WebSocket { network_config: NetworkConfig { host: "a\"b", port: 9000 } })"},
    };
    for (const auto& c : cases) EXPECT_EQ(corvell::json::to_debug(c.mode), c.expected);
}

}  // namespace
