// The version text for each Windows the probe may report, through the plug-in's real channel
// and codec, with a probe that stands in for the operating system.

#include <cstdint>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "flutter/plugin_registrar.hpp"
#include "halcott_plugin.hpp"
#include "test_host.hpp"

namespace {

using halcott::test::HostRegistrar;
using halcott::test::MethodCallBytes;
using halcott::test::SuccessWithString;

struct WindowsVersion {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint16_t service_pack;
};

// Compares the way the system does: major first, then minor, then the service pack.
class ReportingProbe final : public halcott::VersionProbe {
public:
    ReportingProbe(WindowsVersion reported, int* questions) : reported_(reported), questions_(questions) {}

    bool IsWindowsVersionAtLeast(std::uint32_t major, std::uint32_t minor, std::uint16_t service_pack) const override {
        ++*questions_;
        return std::tie(reported_.major, reported_.minor, reported_.service_pack) >=
               std::tie(major, minor, service_pack);
    }

private:
    WindowsVersion reported_;
    int* questions_;
};

TEST(HalcottPlatformVersion, NamesTheReportedWindows) {
    struct Case {
        WindowsVersion reported;
        const char* expected;
        int questions;  // asking stops at the first test that holds
    };
    const Case cases[] = {
        {{10, 0, 0}, "Windows 10+", 1},  // Windows 10 and 11 both report 10.0
        {{10, 1, 0}, "Windows 10+", 1},  // anything newer counts as 10+
        {{6, 3, 0}, "Windows 8", 2},     // 8.1 is reported to programs that declare it
        {{6, 2, 0}, "Windows 8", 2},     // ... and 6.2 to the rest, even on 10
        {{6, 1, 1}, "Windows 7", 3},     // 7 with its service pack
        {{6, 1, 0}, "Windows 7", 3},     // 7 as shipped
        {{6, 0, 2}, "Windows ", 3},      // Vista: no number, the blank stays
        {{5, 1, 3}, "Windows ", 3},      // XP
        {{0, 0, 0}, "Windows ", 3},      // nothing reported, as on a system that is no Windows
    };
    for (const auto& c : cases) {
        const HostRegistrar host;
        flutter::PluginRegistrarWindows registrar(host.get());
        int questions = 0;
        halcott::HalcottPlugin::Register(&registrar, std::make_unique<ReportingProbe>(c.reported, &questions));

        const auto exchange = host.Send("halcott", MethodCallBytes("getPlatformVersion"));
        EXPECT_EQ(exchange.replies, 1);
        EXPECT_EQ(exchange.reply, SuccessWithString(c.expected)) << c.expected;
        EXPECT_EQ(questions, c.questions) << c.expected;
    }
}

TEST(HalcottPlatformVersion, ThisSystemReportsNoWindows) {
    const auto probe = halcott::MakeSystemVersionProbe();
    EXPECT_FALSE(probe->IsWindowsVersionAtLeast(10, 0, 0));
    EXPECT_FALSE(probe->IsWindowsVersionAtLeast(6, 2, 0));
    EXPECT_FALSE(probe->IsWindowsVersionAtLeast(6, 1, 0));
}

}  // namespace
