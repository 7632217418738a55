// The per-sample path of the drivers allocates nothing: at a kilohertz of samples the bridge
// thread should not be waiting on the allocator. This binary counts every operator new.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "fake_hid.hpp"
#include "glimwick/hid_manager.hpp"
#include "net_peers.hpp"
#include "xreal_one_frame.hpp"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace xreal_one_test;

// Reads until a reading arrives and tells how many allocations that took.
long allocations_for_one_reading(GlassesDriver& driver) {
    const long before = allocations.load();
    for (int i = 0; i < 1000; ++i) {
        auto result = driver.read_event();
        if (!result) return -1;
        if (result->has_value()) return allocations.load() - before;
    }
    return -2;
}

DriverContext local_context(FakeHidProvider& hid, std::uint16_t xreal_port) {
    DriverContext context;
    context.hid = hid.accessor();
    context.usb_devices = [] { return std::vector<UsbDeviceInfo>{}; };
    context.clock = steady_clock();
    context.xreal_one.glasses_link_address = {"127.0.0.1", xreal_port};
    context.xreal_one.read_slice = std::chrono::milliseconds{20};
    context.remote.read_slice = std::chrono::milliseconds{20};
    return context;
}

TEST(PerSampleAllocations, XrealOneReadsWithoutAllocating) {
    FakeHidProvider hid;
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    net_peers::TcpPeer peer;
    GlassesDetector detector(local_context(hid, peer.port()), GlassesOpeners::builtin());
    auto driver = detector.open_glasses(corvell::ar_device::XrealOne{});
    ASSERT_TRUE(driver);
    peer.accept();
    const Bytes two = join({Bytes{0x01, 0x02}, frame(), frame()});
    peer.send(two);
    EXPECT_EQ(allocations_for_one_reading(**driver), 0);  // read from the socket
    EXPECT_EQ(allocations_for_one_reading(**driver), 0);  // served from the buffer
}

TEST(PerSampleAllocations, RemoteSourceReadsWithoutAllocating) {
    FakeHidProvider hid;
    GlassesDetector detector(local_context(hid, 0), GlassesOpeners::builtin());
    ::testing::internal::CaptureStdout();
    auto driver = detector.open_glasses(corvell::ar_device::Remote{"127.0.0.1:0"});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(driver);
    const auto port = static_cast<std::uint16_t>(std::stoi(printed.substr(printed.rfind(':') + 1)));
    net_peers::UdpSender sender;
    const Bytes packet(48, 0);
    sender.send_to(port, packet);
    EXPECT_EQ(allocations_for_one_reading(**driver), 0);
}

}  // namespace
