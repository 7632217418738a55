// The GPU report line and the time limit on the Vulkan count.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "child_process.hpp"
#include "tessary/gpu_check.hpp"

namespace {

using namespace std::chrono_literals;

class FixedCount final : public tessary::AdapterCounter {
public:
    FixedCount(std::uint32_t count, std::chrono::milliseconds delay) : count_(count), delay_(delay) {}
    std::uint32_t count_adapters() override {
        std::this_thread::sleep_for(delay_);
        return count_;
    }

private:
    std::uint32_t count_;
    std::chrono::milliseconds delay_;
};

TEST(GpuReport, LineIsCompactJsonInFixedOrder) {
    const struct {
        std::uint32_t dx12;
        std::uint32_t vulkan;
        const char* expected;
    } cases[] = {
        // This platform's usual answer.
        {0, 1, "{\"dx12_adapters\":0,\"vulkan_adapters\":1}"},
        // Nothing anywhere.
        {0, 0, "{\"dx12_adapters\":0,\"vulkan_adapters\":0}"},
        // Counts are plain decimal integers, also at the top of their range.
        {12, 4294967295u, "{\"dx12_adapters\":12,\"vulkan_adapters\":4294967295}"},
    };
    for (const auto& c : cases) EXPECT_EQ(tessary::gpu_report_line(c.dx12, c.vulkan), c.expected);
}

TEST(GpuReport, CountsBothBackEnds) {
    FixedCount dx12(2, 0ms);
    EXPECT_EQ(tessary::gpu_report(dx12, std::make_shared<FixedCount>(3, 0ms)),
              "{\"dx12_adapters\":2,\"vulkan_adapters\":3}");
}

TEST(GpuReport, MissingVulkanLoaderCountsZero) {
    // A machine without the Vulkan loader must still answer, with zero.
    tessary::VulkanAdapters counter("libtessary-no-such-vulkan.so.1");
    EXPECT_EQ(counter.count_adapters(), 0u);
}

// A bound on the wait, not a speed: the limit is two seconds, the slow probe a minute, and a
// loaded two-core machine has eight seconds of slack.
constexpr auto kWellBeforeTheSlowProbe = 10s;

TEST(GpuReport, LateVulkanCountIsZeroAndTheProcessDoesNotWaitForIt) {
    // The probe outlives the limit by far; the report must still come, with zero, and the
    // child must end although the probe thread is still asleep.
    const auto started = std::chrono::steady_clock::now();
    const auto child = tessary_test::run_forked([] {
        tessary::NoDx12Adapters dx12;
        tessary::check_gpu_adapters(dx12, std::make_shared<FixedCount>(5, 60000ms));
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWellBeforeTheSlowProbe);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "{\"dx12_adapters\":0,\"vulkan_adapters\":0}\n");
    EXPECT_EQ(child.err, "");
}

TEST(GpuReport, VulkanCountWithinTheLimitIsReported) {
    // Prompt, and late but still within the two seconds.
    for (const auto delay : {10ms, 1000ms}) {
        const auto child = tessary_test::run_forked([delay] {
            tessary::NoDx12Adapters dx12;
            tessary::check_gpu_adapters(dx12, std::make_shared<FixedCount>(5, delay));
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.out, "{\"dx12_adapters\":0,\"vulkan_adapters\":5}\n") << delay.count() << " ms";
    }
}

}  // namespace
