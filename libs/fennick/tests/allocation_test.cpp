// The bridge's per-sample path allocates nothing: a sample or a pose goes through the filter,
// the offsets and the smoothing and into the event channel without touching the heap. At a
// kilohertz for hours, an allocation per sample would be the first thing to show up in a
// profile and the first source of jitter.
//
// This binary replaces the global allocation functions to count calls; it holds no other test
// so the replacement touches nothing else.

#include <algorithm>
#include <cstdlib>
#include <new>

#include "bridge_support.hpp"
#include "fennick/fennick.hpp"

namespace {

bool counting = false;  // one thread only: the test never starts another
std::size_t allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    if (counting) ++allocations;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace fennick_test;
using fennick::FusionState;

// Counts the allocations of `work` alone.
template <class F>
std::size_t allocations_of(F&& work) {
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}

struct Case {
    const char* why;
    corvell::ImuFilterType filter;
    bool magnetometer;
    bool calibrating;
};

const Case cases[] = {
    {"the plain filter", corvell::ImuFilterType{corvell::imu_filter::Plain{}}, false, false},
    {"Madgwick", corvell::ImuFilterType{corvell::imu_filter::Madgwick{}}, false, false},
    {"Madgwick with a magnetometer", corvell::ImuFilterType{corvell::imu_filter::Madgwick{}}, true, false},
    {"Mahony", corvell::ImuFilterType{corvell::imu_filter::Mahony{}}, true, false},
    {"FusionAhrs", corvell::ImuFilterType{corvell::imu_filter::FusionAhrs{}}, true, false},
    // Recording adds the sample lists and a progress event per sample.
    {"FusionAhrs while calibrating", corvell::ImuFilterType{corvell::imu_filter::FusionAhrs{}}, true, true},
};

// Runs every case through 2,000 samples and poses and returns the most allocations any one
// sample and pose took together. With `engine_listens` the events land in the channel and are
// taken out again between samples; without it the channel's receiver is gone, so each send
// fails at once and only the bridge's own work is counted.
std::size_t most_allocations_per_sample(const Case& c, bool engine_listens) {
    TempFolder folder;
    auto [sender, receiver] = common::channel<ketterin::FusionEvent>(fennick::Fennick::event_capacity);
    auto state = FusionState::create("Xreal One", 2.0f, sender, folder.path().string(), c.filter,
                                     std::make_shared<ManualClock>());
    EXPECT_TRUE(state.has_value());
    if (!state) return 0;
    if (c.calibrating) state->start_calibration();
    state->recenter();  // the recenter offsets are part of the path too
    if (!engine_listens) {
        auto gone = std::move(receiver);
    }

    std::size_t most = 0;
    // Enough samples to go round every buffer the path could grow many times over.
    std::uint64_t timestamp = 1'000;
    for (int i = 0; i < 2'000; ++i) {
        auto sample = imu(timestamp += 1'000, {0.1f, 0.4f, -0.2f}, {0.3f, 0.2f, 9.7f});
        if (c.magnetometer) sample.magnetometer = glm::vec3(24.0f, 3.0f, -41.0f);
        const glimwick::GlassesEvent reading(sample);
        ge::Pose pose;
        pose.orientation = xyzw(0.0f, 0.0998f, 0.0f, 0.995f);
        pose.position = glm::vec3(0.01f * static_cast<float>(i % 7), 0.0f, 0.0f);
        const glimwick::GlassesEvent pose_reading(pose);

        most = std::max(most, allocations_of([&] {
                            state->handle_glasses_event(reading);
                            state->handle_glasses_event(pose_reading);
                        }));
        // The engine side takes what came, as it does every step.
        if (engine_listens) {
            while (receiver.try_recv()) {}
        }
    }
    return most;
}

TEST(SamplePath, TheBridgesOwnWorkAllocatesNothing) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(most_allocations_per_sample(c, false), 0u);
    }
}

// A bounded channel keeps its slots from creation on, so handing events over takes nothing
// from the heap either.
TEST(SamplePath, TheHandOverToTheEngineAllocatesNothing) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(most_allocations_per_sample(c, true), 0u);
    }
}

}  // namespace
