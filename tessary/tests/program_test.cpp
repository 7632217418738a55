// The built program as a caller sees it: what it prints on which stream, and its exit status.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

const std::string kProgram = TESSARY_BINARY;

const std::regex kReport(R"(\{"dx12_adapters":0,"vulkan_adapters":[0-9]+\}\n)");

struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // exact standard output; nullptr: the GPU report line
    const char* err;  // text standard error contains ("" : must be empty)
};

TEST(Program, ExitStatusesAndStreams) {
    const Case cases[] = {
        // The version on standard output.
        {{"--version"}, 0, "tessary 0.0.1\n", ""},
        // Errors: status 2, the message and the usage on standard error, nothing on output.
        {{"--use-vulkan", "yes"}, 2, "", "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        {{"udp", "--connect-ui"}, 2, "", "Usage: tessary udp [OPTIONS]"},
        {{"--json", "{}", "--json", "{}"}, 2, "", "Usage: tessary [OPTIONS] [SUBCOMMAND]"},
        // An error wins over the GPU check: nothing has run when the line is rejected.
        {{"--check-gpu", "--bogus"}, 2, "", "error: "},
        // The GPU report alone, whatever else the line holds.
        {{"--check-gpu"}, 0, nullptr, ""},
        {{"--check-gpu", "--connect-ui", "--ar-device-type", "\"Xreal\"", "udp", "--port", "9"}, 0, nullptr, ""},
        {{"--imu-filter", "madgwick", "--check-gpu", "mouse", "--invert", "true"}, 0, nullptr, ""},
        // An empty attached value is a value: the next argument keeps its own meaning.
        {{"--json=", "--check-gpu"}, 0, nullptr, ""},
        {{"--imu-filter=", "udp"}, 0, "No glasses connected\n", ""},
        // Without a subcommand the windowed mode runs; without a display it says so and
        // ends with status 0 (the process tests run it under Xvfb).
        {{}, 0, "No X display: the windowed mode needs one\n", ""},
        // A subcommand runs server mode, which finds no glasses on a test machine.
        {{"web-socket"}, 0, "No glasses connected\n", ""},
        // A glasses kind that does not read is dropped silently: the probe runs as without one.
        {{"--ar-device-type", "Xreal", "udp"}, 0, "No glasses connected\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The log is switched off: only the program's own lines are compared.
        const auto child = tessary_test::run_program(kProgram, c.args, {"SPDLOG_LEVEL=off", "DISPLAY="});
        EXPECT_EQ(child.status, c.status);
        if (c.out == nullptr) {
            EXPECT_TRUE(std::regex_match(child.out, kReport)) << child.out;
        } else {
            EXPECT_EQ(child.out, c.out);
        }
        if (std::string(c.err).empty()) {
            EXPECT_EQ(child.err, "");
        } else {
            EXPECT_NE(child.err.find(c.err), std::string::npos) << child.err;
        }
    }
}

TEST(Program, GpuCheckWithoutAnyVulkanDriverReportsZero) {
    // The loader finds no driver through a manifest list that names none.
    const auto child = tessary_test::run_program(
        kProgram, {"--check-gpu"},
        {"VK_ICD_FILENAMES=/nonexistent/tessary_icd.json", "VK_DRIVER_FILES=/nonexistent/tessary_icd.json"});
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "{\"dx12_adapters\":0,\"vulkan_adapters\":0}\n");
}

TEST(Program, GpuCheckGivesUpOnAHangingVulkanDriver) {
    // The only driver the loader sees hangs for a minute inside instance creation; the report
    // still comes, with zero, and the program does not wait for the driver to return.
    const std::string manifest = ::testing::TempDir() + "tessary_slow_icd.json";
    {
        std::ofstream out(manifest);
        out << R"({"file_format_version":"1.0.0","ICD":{"library_path":")" << TESSARY_SLOW_VULKAN_DRIVER
            << R"(","api_version":"1.0.0"}})";
    }
    const auto started = std::chrono::steady_clock::now();
    const auto child = tessary_test::run_program(kProgram, {"--check-gpu"},
                                                 {"VK_ICD_FILENAMES=" + manifest, "VK_DRIVER_FILES=" + manifest});
    // A bound on the wait, not a speed: the limit is two seconds, the driver hangs for a
    // minute, and a loaded two-core machine has eight seconds of slack.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "{\"dx12_adapters\":0,\"vulkan_adapters\":0}\n");
}

}  // namespace
