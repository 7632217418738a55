// The process-wide HID context over the real hidapi. Only enumerates; opens nothing.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "glimwick/hidapi_wrapper.hpp"

namespace {

using namespace glimwick;

TEST(SharedHidProvider, EveryThreadGetsTheOneContextMadeOnce) {
    std::vector<const HidContext*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &shared_hid_provider(); });
    }
    for (auto& t : threads) t.join();
    for (const auto* context : seen) EXPECT_EQ(context, seen.front());

    // The device list is a snapshot: asking again neither enumerates nor changes it.
    const HidContext& context = shared_hid_provider();
    if (context) {
        const auto* list = &(*context)->device_list();
        EXPECT_EQ(&(*shared_hid_provider())->device_list(), list);
    } else {
        EXPECT_EQ(context.error().kind, HidLayerError::Kind::InitializationError);
    }
}

}  // namespace
