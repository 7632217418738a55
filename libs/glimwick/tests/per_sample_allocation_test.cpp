// The per-sample path of the drivers allocates nothing: at a kilohertz of samples the bridge
// thread should not be waiting on the allocator. This binary counts every operator new.
#include <atomic>
#include <cstdlib>
#include <new>
#include <span>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "fake_hid.hpp"
#include "family_test_support.hpp"
#include "glimwick/checksums.hpp"
#include "glimwick/hid_manager.hpp"
#include "glimwick/nreal_light.hpp"
#include "glimwick/rayneo.hpp"
#include "glimwick/rokid.hpp"
#include "glimwick/viture.hpp"
#include "glimwick/xreal_air.hpp"
#include "net_peers.hpp"
#include "xreal_one_frame.hpp"

namespace {
// Atomic because operator new may run on more than one thread. The tests compare two loads around
// a read, so an allocation made by another thread in between counts as well.
std::atomic<long> allocations{0};
}

// Replaces the global operator new for the whole binary, so the count takes in the standard
// library and the drivers alike. Direct calls to malloc pass uncounted.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken here for lack of memory, so a size of 0 asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array allocation is counted once.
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
    // Taken before the first read, so what empty reads allocate on the way to a reading is counted
    // too.
    const long before = allocations.load();
    for (int i = 0; i < 1000; ++i) {
        auto result = driver.read_event();
        // A failed read gives -1 and 1000 empty reads give -2, so neither can pass for the 0 the
        // tests expect.
        if (!result) return -1;
        if (result->has_value()) return allocations.load() - before;
    }
    return -2;
}

// The accessor points into hid, so hid has to outlive every use of this context. The port matters
// only to the XREAL One test; the remote test passes 0.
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
    // Accepting after the open works on one thread because the kernel completes a connection to a
    // listening socket before accept is called.
    peer.accept();
    // Both frames go out in one send behind two other bytes, so the first reading has to get past
    // those and the second can come from what was already received.
    const Bytes two = join({Bytes{0x01, 0x02}, frame(), frame()});
    peer.send(two);
    EXPECT_EQ(allocations_for_one_reading(**driver), 0);  // read from the socket
    EXPECT_EQ(allocations_for_one_reading(**driver), 0);  // served from the buffer
}

TEST(PerSampleAllocations, RemoteSourceReadsWithoutAllocating) {
    FakeHidProvider hid;
    GlassesDetector detector(local_context(hid, 0), GlassesOpeners::builtin());
    common::PrintedLines captured;
    auto driver = detector.open_glasses(corvell::ar_device::Remote{"127.0.0.1:0"});
    const std::string printed = captured.text();
    ASSERT_TRUE(driver);
    // Port 0 let the system choose, and the choice shows in the printed line: text ending in
    // ":40123" gives 40123, as stoi stops at the first character that is no digit.
    const auto port = static_cast<std::uint16_t>(std::stoi(printed.substr(printed.rfind(':') + 1)));
    net_peers::UdpSender sender;
    const Bytes packet(48, 0);
    sender.send_to(port, packet);
    EXPECT_EQ(allocations_for_one_reading(**driver), 0);
}

// The HID families: a driver opened over the scripted provider, then sensor reports queued
// before counting, so only the driver's own path is measured.
using family_test::Bytes;
using family_test::padded;
using family_test::put_le;

// One row of the table below. The order of the records matters: they are added in turn, and the
// reports go to the device added last.
struct HidFamily {
    const char* name;
    std::vector<DeviceInfo> records;
    Bytes report;  // one sensor report, queued on the last record
    corvell::ArDeviceType kind;
};

Bytes xreal_air_report() {
    Bytes r(64, 0);
    r[0] = 0x01;
    r[1] = 0x02;
    put_le(r, 14, 1, 4);
    put_le(r, 29, 1, 4);
    return r;
}

Bytes nreal_report() {
    Bytes r(128, 0);
    r[0] = 0x01;
    put_le(r, 56, 1, 4);
    put_le(r, 84, 1, 4);
    return r;
}

Bytes rayneo_report() {
    Bytes r(64, 0);
    r[0] = 0x99;
    r[1] = 0x65;
    return r;
}

Bytes rokid_report() {
    Bytes r(64, 0);
    r[0] = 0x11;
    return r;
}

Bytes viture_report() {
    Bytes p(64, 0);
    p[0] = 0xFF;
    p[1] = 0xFC;
    // 12 + 36 = 48 goes in little-endian, so byte 4 is 0x30 and byte 5 is 0.
    put_le(p, 4, 12 + 36, 2);
    p[38] = 0x3F;  // w = 1.0, big-endian
    p[39] = 0x80;
    // A report as the glasses send it: its checksum matches (a mismatch is a warned path).
    const auto table = glimwick::crc16_xmodem_table();
    // Has to come last: the checksum covers 12 + 36 + 2 = 50 bytes, from the length at byte 4 up
    // to byte 53, and a later change to one of them would no longer match. Its own place, bytes 2
    // and 3, lies outside that range.
    put_le(p, 2, glimwick::crc16_xmodem(table, std::span<const std::uint8_t>(p).subspan(4, 12 + 36 + 2)), 2);
    return p;
}

TEST(PerSampleAllocations, HidFamiliesReadWithoutAllocating) {
    const HidFamily families[] = {
        {"XREAL Air",
         {device_info(0x3318, 0x0424, 4, "/c"), device_info(0x3318, 0x0424, 3, "/s")},
         xreal_air_report(),
         corvell::ar_device::Xreal{}},
        {"Rokid", {device_info(0x04D2, 0x1, 0, "/r")}, rokid_report(), corvell::ar_device::Rokid{}},
        {"RayNeo", {device_info(0x1BBB, 0xAF50, 0, "/n")}, rayneo_report(), corvell::ar_device::RayNeo{}},
        {"VITURE",
         {device_info(0x35CA, 0x1011, 1, "/v1"), device_info(0x35CA, 0x1011, 0, "/v0")},
         viture_report(),
         corvell::ar_device::Viture{}},
        {"Nreal Light",
         {device_info(0x0486, 0x573C, 0, "/mcu"), device_info(0x05A9, 0x0680, 0, "/ov")},
         nreal_report(),
         corvell::ar_device::Nreal{}},
    };
    const auto no_sdk = std::filesystem::temp_directory_path() / "allocation_test_no_sdk";
    std::filesystem::create_directories(no_sdk);
    for (const auto& family : families) {
        FakeHidProvider hid;
        FakeHidDevice* last = nullptr;
        for (const auto& record : family.records) {
            last = &hid.add(record);
            // These answers are tied to writes: one is queued when the driver writes a report that
            // starts with the given prefix.
            if (record.vendor_id == 0x05A9) {
                last->reply_to({0x02, 0x19}, {padded({0x02, 0x19}, 128)});
                last->reply_to({0x02, 0x14}, {padded({0x02, 0x14}, 128)});
                last->reply_to({0x02, 0x15}, {padded({0x02, 0x00}, 128)});
            }
            // These answers are queued up front instead, so the driver finds them in this order
            // whatever it writes.
            if (record.vendor_id == 0x0486) {
                for (const char* answer : {"\x02:A:3::0:0:\x03", "\x02:2:L::0:0:\x03", "\x02:2:N::0:0:\x03"}) {
                    last->queue_report(padded(family_test::text_bytes(answer), 64));
                }
            }
        }
        family_test::ManualClock time;  // never moves: no heartbeat is written while counting
        auto context = family_test::context_for(hid, time);
        context.viture.environment = [](const char*) { return std::optional<std::string>{}; };
        context.viture.working_directory = no_sdk;
        context.viture.response_wait = std::chrono::milliseconds(0);
        common::PrintedLines quiet;
        auto driver = GlassesDetector(context, GlassesOpeners::builtin()).open_glasses(family.kind);
        ASSERT_TRUE(driver) << family.name;
        // Queued before counting because filling the script allocates. Taking a report out only
        // moves it and copies its bytes into the driver's buffer.
        for (int i = 0; i < 3; ++i) last->queue_report(family.report);
        EXPECT_EQ(allocations_for_one_reading(**driver), 0) << family.name;
        EXPECT_EQ(allocations_for_one_reading(**driver), 0) << family.name;
        driver->reset();
    }
    std::filesystem::remove_all(no_sdk);
}

}  // namespace
