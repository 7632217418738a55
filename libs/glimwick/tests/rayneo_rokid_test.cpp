// The two families that stream reports on one interface: RayNeo and Rokid.
#include <gtest/gtest.h>

#include "common/print.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"
#include "glimwick/rayneo.hpp"
#include "glimwick/rokid.hpp"
#include "rokid_reports.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace glimwick::family_test;
namespace ge = glimwick::glasses_error;
namespace ev = glimwick::glasses_event;

// Always 64 bytes, since classify ignores a report of another length. Bytes 4 and 8 matter for
// type 0xC8, where they tell keys from device information.
Bytes rayneo_report(std::uint8_t type, std::uint8_t byte4 = 0, std::uint8_t byte8 = 0) {
    Bytes r(64, 0);
    r[0] = 0x99;
    r[1] = type;
    r[4] = byte4;
    r[8] = byte8;
    return r;
}

// The accelerometer sits at bytes 4, 8 and 12 and the gyroscope's x at 16. The fixed 7 and 9 at
// bytes 32 and 52 come back as x and z of the magnetometer.
Bytes rayneo_sensor(float g0, float a0 = 0, float a1 = 0, float a2 = 0) {
    Bytes r = rayneo_report(0x65);
    put_f32_le(r, 4, a0);
    put_f32_le(r, 8, a1);
    put_f32_le(r, 12, a2);
    put_f32_le(r, 16, g0);
    put_f32_le(r, 32, 7.0f);
    put_f32_le(r, 52, 9.0f);
    return r;
}

// The 'x' in byte 8 is no key marker, which makes this device information. The serial starts at
// byte 9 and has 34 bytes of room: a 35th character would land on byte 43 and be overwritten by
// the display flag.
Bytes rayneo_device_info(std::string_view serial, std::uint8_t display_flag) {
    Bytes r = rayneo_report(0xC8, 0, 'x');
    std::copy(serial.begin(), serial.end(), r.begin() + 9);
    r[43] = display_flag;
    return r;
}

TEST(RayNeoReports, Classification) {
    struct Case {
        Bytes report;
        rayneo::Report::Kind kind;
        std::optional<GlassesEvent> event;
    };
    using K = rayneo::Report::Kind;
    // For type 0xC8, byte 8 decides whether it is a key report and byte 4 which key it is. 'R' in
    // byte 4 gives key 2 when byte 8 is 'Q', but the same 'R' with 'x' in byte 8 is device
    // information. Not every key code gives a KeyPress: 'A' stands for ProximityAway.
    const Case cases[] = {
        {rayneo_report(0x65), K::Sensor, {}},
        {rayneo_report(0x41), K::Event, ev::ProximityAway{}},
        {rayneo_report(0x42), K::Event, ev::ProximityNear{}},
        {rayneo_report(0xC8, 'R', 'Q'), K::Event, ev::KeyPress{2}},  // byte 8 marks a key report
        {rayneo_report(0xC8, 'I', 1), K::Event, ev::KeyPress{0}},
        {rayneo_report(0xC8, 'Y', 2), K::Event, ev::KeyPress{0}},
        {rayneo_report(0xC8, 'Q', 9), K::Event, ev::KeyPress{1}},
        {rayneo_report(0xC8, 9, 'A'), K::Event, ev::KeyPress{3}},
        {rayneo_report(0xC8, 'A', 'B'), K::Event, ev::ProximityAway{}},
        {rayneo_report(0xC8, 'z', 'I'), K::Event, std::nullopt},  // a key report with no known key
        {rayneo_report(0xC8, 'R', 'x'), K::DeviceInfo, {}},       // other byte 8: device information
        {rayneo_report(0x10), K::Ignored, {}},
        {Bytes(63, 0x99), K::Ignored, {}},  // exactly 64 bytes are required
    };
    for (const auto& c : cases) {
        const auto report = rayneo::classify(c.report);
        EXPECT_EQ(report.kind, c.kind);
        EXPECT_EQ(report.event, c.event);
    }
}

TEST(RayNeoReports, SensorAxesAndSerial) {
    const Bytes r = rayneo_sensor(90.0f, 1, 2, 3);
    const auto sample = rayneo::sensor_sample(std::span<const std::uint8_t, 64>(r.data(), 64), 5);
    // Degrees become radians and the sign flips: 90 * pi / 180 = 1.5707963, negated.
    EXPECT_FLOAT_EQ(sample.gyroscope.x, -1.5707963f);
    // The sent (1, 2, 3) has its x negated and its y and z swapped. The magnetometer below keeps
    // its signs.
    EXPECT_EQ(sample.accelerometer, glm::vec3(-1, 3, 2));
    EXPECT_EQ(sample.magnetometer, glm::vec3(7, 0, 9));
    EXPECT_EQ(sample.timestamp, 5u);

    // Spaces are trimmed at both ends, a blank serial reads as "-", and a byte that is no valid
    // UTF-8 becomes U+FFFD, the three bytes EF BF BD. The zero bytes that follow the text in the
    // report are not part of the serial.
    const struct {
        std::string_view serial;
        std::string expected;
    } serials[] = {{"  RN123456  ", "RN123456"}, {"            ", "-"}, {"AB\xff", "AB\xEF\xBF\xBD"}};
    for (const auto& c : serials) {
        const Bytes info = rayneo_device_info(c.serial, 0);
        EXPECT_EQ(rayneo::serial_of(std::span<const std::uint8_t, 64>(info.data(), 64)), c.expected);
    }
}

class RayNeoTest : public ::testing::Test {
protected:
    void SetUp() override { device = &hid.add(device_info(0x1BBB, 0xAF50, 2, "/dev/rayneo")); }
    FakeHidProvider hid;
    FakeHidDevice* device = nullptr;
};

TEST_F(RayNeoTest, OpensReadsAndClosesWithItsCommands) {
    auto driver = RayNeo::open(context_for(hid));
    ASSERT_TRUE(driver) << driver.error();
    auto& glasses = **driver;
    EXPECT_EQ(glasses.name(), "RayNeo");
    EXPECT_EQ(glasses.pitch_adjustment(), 15.0f);
    EXPECT_EQ(device->blocking_modes(), std::vector<bool>{true});
    // The whole write history is compared, so opening sends exactly these two commands in this
    // order. The third byte is the one that tells the commands in this test apart.
    EXPECT_EQ(device->writes(), (std::vector<Bytes>{{0x00, 0x66, 0, 0}, {0x00, 0x66, 1, 0}}));
    // No device information has arrived yet, so the serial is still the placeholder.
    EXPECT_EQ(*glasses.serial(), "-");

    // The sensor report is queued last but its sample is returned first; the proximity events
    // follow in the order they came. The device information between them gives no event of its
    // own, it only fills in the serial and the display mode checked below.
    device->queue_report(rayneo_report(0x41));
    device->queue_report(rayneo_device_info("SER-1", 1));
    device->queue_report(Bytes{0x99, 0x65});  // too short: ignored
    device->queue_report(rayneo_report(0x42));
    device->queue_report(rayneo_sensor(0));
    auto first = next(glasses);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<ev::ImuSample>(**first));
    EXPECT_EQ(**next(glasses), GlassesEvent{ev::ProximityAway{}});
    EXPECT_EQ(**next(glasses), GlassesEvent{ev::ProximityNear{}});
    EXPECT_EQ(*glasses.serial(), "SER-1");
    EXPECT_EQ(*glasses.get_display_mode(), DisplayMode{1});

    EXPECT_TRUE(glasses.set_display_mode(DisplayMode{2}));  // nothing to send
    EXPECT_TRUE(glasses.set_display_mode(DisplayMode{1}));
    EXPECT_EQ(device->writes().back(), (Bytes{0x00, 0x66, 6, 0}));
    EXPECT_TRUE(glasses.set_display_mode(DisplayMode{0}));
    EXPECT_EQ(device->writes().back(), (Bytes{0x00, 0x66, 7, 0}));
    // Counted just before the driver goes, so the check after it proves that closing writes one
    // command and no more.
    const auto writes = device->writes().size();

    driver->reset();
    EXPECT_EQ(device->writes().size(), writes + 1);
    EXPECT_EQ(device->writes().back(), (Bytes{0x00, 0x66, 2, 0}));
    EXPECT_EQ(device->open_connections(), 0);
}

TEST_F(RayNeoTest, QuietReadsReturnAndLastingFailuresEnd) {
    auto driver = RayNeo::open(context_for(hid));
    ASSERT_TRUE(driver);
    // With nothing queued the read succeeds but holds no event: the outer result tells of errors,
    // the inner optional of readings.
    auto quiet = (*driver)->read_event();
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->has_value());

    // A few failures are read over; a lasting run ends the reading instead of spinning.
    device->queue_failure("blip");
    // Queued behind the failure, so the single read below has to pass over the failure to reach
    // the sample.
    device->queue_report(rayneo_sensor(0));
    auto after_blip = (*driver)->read_event();
    ASSERT_TRUE(after_blip && after_blip->has_value());
    // Just as many failures as the limit, all used up within one read_event call, which then gives
    // back the text of the failed read.
    for (int i = 0; i < rayneo::max_failed_reads; ++i) device->queue_failure("unplugged");
    auto gone = (*driver)->read_event();
    ASSERT_FALSE(gone);
    EXPECT_EQ(debug_string(gone.error()), "HidError(Other(\"unplugged\"))");
}

TEST_F(RayNeoTest, CleanupFailureIsPrinted) {
    auto driver = RayNeo::open(context_for(hid));
    ASSERT_TRUE(driver);
    // Set only after the open, whose own commands would fail otherwise. The capture starts later
    // still, so it holds nothing but the cleanup message.
    device->fail_writes("gone");
    common::PrintedLines captured;
    driver->reset();
    EXPECT_EQ(captured.text(), "Error during cleanup: Hidapi error\n");
}

// A combined report whose gyroscope and magnetometer read 1 and 4 along x.
Bytes combined(glm::vec3 accel, std::uint8_t keys, std::uint8_t proximity, std::uint64_t ns = 0) {
    return rokid_combined({accel, {1.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, ns}, keys, proximity);
}

// One decoder takes all reports of a case, because held keys, the proximity state and
// half-collected samples carry over from one report to the next. It is drained after each report,
// so the events come out in report order.
std::vector<GlassesEvent> decode(const std::vector<Bytes>& reports) {
    rokid::Decoder decoder;
    std::vector<GlassesEvent> out;
    for (const auto& report : reports) {
        decoder.feed(report);
        while (auto event = decoder.next()) out.push_back(*event);
    }
    return out;
}

// Takes the values as decoded, not as sent: an accelerometer sent as (1, 2, 3) is expected as (-1,
// 3, 2). A missing magnetometer is nullopt, which is not equal to a zero vector.
ev::ImuSample rokid_sample(glm::vec3 accel, glm::vec3 gyro, std::optional<glm::vec3> magnet, std::uint64_t timestamp) {
    ev::ImuSample s;
    s.accelerometer = accel;
    s.gyroscope = gyro;
    s.magnetometer = magnet;
    s.timestamp = timestamp;
    return s;
}

TEST(RokidReports, Decoding) {
    Bytes keys_and_proximity(64, 0);
    keys_and_proximity[0] = 0x02;
    // Byte 47 holds the key bits of this report: 0x02 is bit 1, hence KeyPress{1} below.
    keys_and_proximity[47] = 0x02;
    keys_and_proximity[51] = 0;
    struct Case {
        std::vector<Bytes> reports;
        std::vector<GlassesEvent> events;
    };
    // Key bits 0x05 are binary 101, so keys 0 and 2. A combined report's nanoseconds are cut to
    // microseconds, 2500 to 2, while separate sensor reports keep their 7. In those, sensor 1 is
    // the accelerometer, 2 the gyroscope and 3 the magnetometer. In the case where every slot
    // empties, the second gyroscope report gives no second sample, because the accelerometer value
    // was used up by the first.
    const Case cases[] = {
        // a sample, then new key bits 0 and 2, then the proximity change
        {{combined({1, 2, 3}, 0x05, 1, 2500)},
         {rokid_sample({-1, 3, 2}, {-1, 0, 0}, glm::vec3(4, 0, 0), 2), ev::KeyPress{0}, ev::KeyPress{2},
          ev::ProximityAway{}}},
        // held keys give no second press
        {{combined({}, 0x05, 0), combined({}, 0x05, 0)},
         {rokid_sample({}, {-1, 0, 0}, glm::vec3(4, 0, 0), 0), ev::KeyPress{0}, ev::KeyPress{2},
          rokid_sample({}, {-1, 0, 0}, glm::vec3(4, 0, 0), 0)}},
        // accelerometer and gyroscope with one timestamp, no magnetometer: the timestamp stays as sent
        {{rokid_sensor(1, 7, {1, 2, 3}), rokid_sensor(2, 7, {4, 5, 6})},
         {rokid_sample({-1, 3, 2}, {-4, 6, 5}, std::nullopt, 7)}},
        // a magnetometer of another time is left out, and every slot empties
        {{rokid_sensor(3, 6, {9, 9, 9}), rokid_sensor(1, 7, {}), rokid_sensor(2, 7, {}), rokid_sensor(2, 7, {})},
         {rokid_sample({}, {}, std::nullopt, 7)}},
        // a magnetometer of the same time comes along
        {{rokid_sensor(3, 7, {9, 8, 7}), rokid_sensor(1, 7, {}), rokid_sensor(2, 7, {})},
         {rokid_sample({}, {}, glm::vec3(9, 8, 7), 7)}},
        // different timestamps wait
        {{rokid_sensor(1, 7, {}), rokid_sensor(2, 8, {})}, {}},
        // keys in the key report; a proximity byte of 0 when already near changes nothing
        {{keys_and_proximity}, {ev::KeyPress{1}}},
        {{Bytes{0x33, 1, 2}}, {}},  // other report types are ignored
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.reports), c.events);
}

// Only the exact spelling gives Max; other text, or none, falls back to Air.
TEST(RokidReports, ModelComesFromTheProductText) {
    EXPECT_EQ(rokid::model_of_product("Rokid Max"), ketterin::RokidModel::Max);
    EXPECT_EQ(rokid::model_of_product("Rokid Air"), ketterin::RokidModel::Air);
    EXPECT_EQ(rokid::model_of_product("ROKID MAX"), ketterin::RokidModel::Air);  // case-sensitive
    EXPECT_EQ(rokid::model_of_product(std::nullopt), ketterin::RokidModel::Air);
}

TEST(RokidDriver, OpensNonBlockingAndReads) {
    FakeHidProvider hid;
    auto info = device_info(0x04D2, 0x162F, 0, "/dev/rokid");
    // Set before the add, which takes its own copy of the record.
    info.product = "Rokid Max";
    auto& device = hid.add(info);
    auto driver = Rokid::open(context_for(hid));
    ASSERT_TRUE(driver) << driver.error();
    auto& glasses = **driver;
    EXPECT_EQ(glasses.name(), "Rokid Max");
    EXPECT_EQ(*glasses.serial(), "Rokid");
    EXPECT_EQ(*glasses.get_display_mode(), DisplayMode{0});
    EXPECT_EQ(glasses.set_display_mode(DisplayMode{1}).error(), GlassesError{ge::NotImplemented{}});
    EXPECT_EQ(device.blocking_modes(), std::vector<bool>{false});

    // One report gives two events: the sample at once, the key on the next call. Proximity 0 is
    // the starting state and adds none, so the read after them is empty.
    device.queue_report(combined({}, 0x01, 0));
    EXPECT_TRUE(std::holds_alternative<ev::ImuSample>(**next(glasses)));
    EXPECT_EQ(**next(glasses), GlassesEvent{ev::KeyPress{0}});
    auto quiet = glasses.read_event();
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->has_value());
    // A single failure ends the read here, where RayNeo reads over a short run of them.
    device.queue_failure("gone");
    EXPECT_TRUE(std::holds_alternative<ge::HidError>(glasses.read_event().error()));
    // Covers the whole session: neither the opening nor the refused display mode sent anything.
    EXPECT_TRUE(device.writes().empty());
}

}  // namespace
