// The VITURE driver over its own HID protocol, and the choice of backend.
#include "glimwick/viture.hpp"

#include <bit>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/print.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace glimwick::family_test;
namespace ge = glimwick::glasses_error;
namespace vt = glimwick::viture;

// Shared by the packets built here and by the parser under test. It is only read, so no test can
// disturb another through it.
const Crc16Table table = crc16_xmodem_table();

// Makes a vector of a fixed-size packet, so that it can be compared with the Bytes that the fake
// devices record and expect.
template <std::size_t N>
Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// A packet from the glasses: length 12 + data, a correct CRC unless told otherwise.
Bytes response(std::uint16_t cmd_id, const Bytes& data, bool good_crc = true, std::size_t size = 64) {
    // Large enough for header and data even when `size` is smaller, because the CRC needs the
    // whole packet. The resize at the end then cuts or keeps it at `size`.
    Bytes p(std::max<std::size_t>(size, 18 + data.size()), 0);
    p[0] = 0xFF;
    p[1] = 0xFD;
    // The length counts what follows offset 6: twelve more header bytes and the data, which starts
    // at 18. Two data bytes give a length of 14 and a packet that ends after byte 19.
    put_le(p, 4, 12 + data.size(), 2);
    put_le(p, 14, cmd_id, 2);
    std::copy(data.begin(), data.end(), p.begin() + 18);
    // Covers everything from the length field to the last data byte, so length, command and data
    // must be written first. The CRC's own place at offset 2 lies outside the range. Two data
    // bytes make it 16 bytes, from 4 to 19.
    auto crc = crc16_xmodem(table, std::span<const std::uint8_t>(p).subspan(4, data.size() + 14));
    // XOR with a value other than zero changes the CRC whatever it was, so the packet is sure to
    // be wrong.
    if (!good_crc) crc ^= 0x1111;
    put_le(p, 2, crc, 2);
    p.resize(size);
    return p;
}

// Sensor values are big-endian, although the packet header around them is little-endian: 1.0f is
// 0x3F800000 and is written 3F 80 00 00. Unlike put_le it does not grow the buffer, so the caller
// must size it first.
void put_f32_be(Bytes& b, std::size_t offset, float f) {
    const auto raw = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw >> (24 - 8 * i));
}

// The quaternion fills the last 16 of the 36 bytes, w first, and the bytes before it stay zero.
Bytes quaternion_data(float w, float x, float y, float z) {
    Bytes d(36, 0);
    put_f32_be(d, 20, w);
    put_f32_be(d, 24, x);
    put_f32_be(d, 28, y);
    put_f32_be(d, 32, z);
    return d;
}

// The short form: three angles in degrees and nothing else, 12 bytes in all.
Bytes angle_data(float e0, float e1, float e2) {
    Bytes d(12, 0);
    put_f32_be(d, 0, e0);
    put_f32_be(d, 4, e1);
    put_f32_be(d, 8, e2);
    return d;
}

TEST(VitureProtocol, CommandPacketsAreByteForByte) {
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits. It ties the
    // table to the standard, as response() uses the same table and could not reveal a mistake in
    // it.
    EXPECT_EQ(crc16_xmodem(table, text_bytes("123456789")), 0x31C3);
    Bytes on(65, 0);
    // Byte 0 is the report number hidapi expects in front, so every field sits one place later
    // than in response(): CRC at 3, length at 5, command at 15, data at 19. The length 0x0D is 12
    // plus one data byte.
    const Bytes head = {0x00, 0xFF, 0xFE, 0x27, 0x25, 0x0D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x00, 0x00, 0x00, 0x01};
    std::copy(head.begin(), head.end(), on.begin());
    EXPECT_EQ(bytes_of(vt::build_command_packet(0x15, 1)), on);
    const auto off = vt::build_command_packet(0x15, 0);
    // Low byte first, so the CRC is put together from bytes 3 and 4. It differs from the switch-on
    // packet's because the data byte is covered too.
    EXPECT_EQ(off[3] | (off[4] << 8), 0x3506);
    const auto frequency = vt::build_command_packet(0x18, 1);
    EXPECT_EQ(frequency[3] | (frequency[4] << 8), 0x045D);
}

TEST(VitureProtocol, ResponsesAreCheckedBeforeAnythingIsCopied) {
    struct Case {
        Bytes buffer;
        std::size_t received;
        bool parsed;
        std::size_t data_size;
        bool crc_ok;
        std::string message;
    };
    Bytes small_length = response(0x15, {});
    // Patched after response() has computed the CRC, which no longer fits either. The expected
    // message still speaks of the length, because that is checked first. 11 is one below the
    // smallest length, 12 for a packet without data.
    put_le(small_length, 4, 11, 2);
    Bytes long_length = response(0x15, {});
    put_le(long_length, 4, 59, 2);
    Bytes big_data = response(0x15, {});
    put_le(big_data, 4, 12 + 47, 2);
    // A header takes 18 bytes, so 17 received are too few. Four data bytes need 22, so 20 received
    // are refused although the buffer holds all 64.
    const Case cases[] = {
        {response(0x15, {1, 2}), 64, true, 2, true, ""},
        {response(0x15, {}), 64, true, 0, true, ""},  // L = 12: empty data
        {response(0x15, {}), 17, false, 0, false, "parse_response: response too short (length 17)\n"},
        {small_length, 64, false, 0, false, "parse_response: payload_len_field 11 too small\n"},
        // 6 + 59 > 64: rejected before any CRC is computed
        {long_length, 64, false, 0, false,
         "parse_response: data_len 47 inconsistent with total_rsp_len 64 or packet size\n"},
        // a wrong CRC is reported and the response still used
        {response(0x15, {7}, false), 64, true, 1, false, "CRC mismatch"},
        // data claimed beyond what was received
        {response(0x15, {1, 2, 3, 4}), 20, false, 0, false, "data_len 4 inconsistent with total_rsp_len 20"},
        // a received count larger than the buffer is held to the buffer
        {Bytes(10, 0), 64, false, 0, false, "response too short (length 10)"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const auto parsed = vt::parse_response(table, c.buffer, c.received);
        // Collected before any assertion can leave the loop body, so that the capture never stays
        // open.
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(parsed.has_value(), c.parsed) << err;
        if (parsed) {
            EXPECT_EQ(parsed->data().size(), c.data_size);
            EXPECT_EQ(parsed->crc_ok, c.crc_ok);
            EXPECT_EQ(parsed->cmd_id, 0x15);
        }
        // find returns 0 for an empty text, so the cases without a message are judged by the
        // fields above.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// The glasses' (w, x, y, z) becomes (z, x, -w, -y) in our frame: the identity (1, 0, 0, 0) gives
// (0, 0, -1, 0), and (0.5, 1, 2, 3) gives (3, 1, -0.5, -2).
TEST(VitureProtocol, OrientationsInOurFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Bytes data;
        std::optional<glm::quat> orientation;  // w, x, y, z
        bool rejected;
    };
    const Case cases[] = {
        {quaternion_data(1, 0, 0, 0), glm::quat(0, 0, -1, 0), false},         // the identity turned into our frame
        {quaternion_data(0.5f, 1, 2, 3), glm::quat(3, 1, -0.5f, -2), false},  // taken without normalising
        {angle_data(0, 0, 0), glm::quat(0, 0, -1, 0), false},                 // angles (0, 0, 0) agree
        {angle_data(nan, 0, 0), glm::quat(0, 0, -1, 0), true},                // NaN angles: the identity stands in
        {Bytes(11, 0), std::nullopt, false},                                  // too short for any form
    };
    for (const auto& c : cases) {
        const auto result = vt::sensor_orientation(c.data);
        ASSERT_EQ(result.has_value(), c.orientation.has_value());
        // Data too short for any form has no orientation, so there is nothing more to compare.
        if (!result) continue;
        EXPECT_FLOAT_EQ(result->orientation.w, c.orientation->w);
        EXPECT_FLOAT_EQ(result->orientation.x, c.orientation->x);
        EXPECT_FLOAT_EQ(result->orientation.y, c.orientation->y);
        EXPECT_FLOAT_EQ(result->orientation.z, c.orientation->z);
        // rejected_norm tells an identity that stands in for unusable angles from one the glasses
        // really sent, since both give the same orientation.
        EXPECT_EQ(result->rejected_norm.has_value(), c.rejected);
    }
    // 90 degrees about the glasses' first angle: s = (cos 45°, sin 45°, 0, 0).
    const auto turned = vt::sensor_orientation(angle_data(90, 0, 0));
    // By the same mapping x keeps sin 45° and y becomes minus cos 45°.
    EXPECT_NEAR(turned->orientation.x, 0.70710677f, 1e-6f);
    EXPECT_NEAR(turned->orientation.y, -0.70710677f, 1e-6f);
}

// Here no vendor library can be found, so Viture::open has to use the driver's own HID protocol or
// give up. Tests add the glasses, script their replies through `command` and `sensor`, and open
// the driver with context().
class VitureTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk_folder = std::filesystem::temp_directory_path() /
                     ("viture_no_sdk_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(sdk_folder);
    }
    void TearDown() override { std::filesystem::remove_all(sdk_folder); }

    // One pair of glasses appears as two HID devices with the same ids, one for commands and one
    // for sensor reports. Both pointers lead into `hid`, and they stay null in tests that never
    // call this.
    void add_glasses(std::uint16_t product_id = 0x1011) {
        command = &hid.add(device_info(0x35CA, product_id, 1, "/dev/viture-command"));
        sensor = &hid.add(device_info(0x35CA, product_id, 0, "/dev/viture-sensor"));
    }

    DriverContext context() {
        auto c = context_for(hid);
        // Answers nothing for every name, so a VITURE_SDK_PATH set on the machine running the
        // tests cannot bring in a real library.
        c.viture.environment = [](const char*) { return std::optional<std::string>{}; };
        c.viture.working_directory = sdk_folder;  // holds no vendor library
        c.viture.response_wait = std::chrono::milliseconds(0);
        return c;
    }

    FakeHidProvider hid;
    FakeHidDevice* command = nullptr;
    FakeHidDevice* sensor = nullptr;
    std::filesystem::path sdk_folder;
};

TEST_F(VitureTest, FallsBackToTheOwnProtocolAndReadsOrientations) {
    add_glasses();
    // The reply is tied to the exact frequency packet, so the confirmation line checked below
    // depends on the driver sending precisely these bytes.
    command->reply_to(bytes_of(vt::build_command_packet(0x18, 1)), {response(0x18, {})});
    common::PrintedLines captured;
    auto driver = Viture::open(context());
    std::string out = captured.text();
    ASSERT_TRUE(driver) << driver.error();
    EXPECT_EQ((*driver)->name(), "Viture One");
    EXPECT_EQ((*driver)->pitch_adjustment(), 6.0f);
    EXPECT_EQ(*(*driver)->serial(), "-");
    EXPECT_NE(out.find("IMU frequency command response: CMD=0x18, CRC=OK\n"), std::string::npos) << out;
    // Order is part of the check: sensor reports are switched on first, and their frequency is set
    // after that.
    EXPECT_EQ(command->writes(), (std::vector<Bytes>{bytes_of(vt::build_command_packet(0x15, 1)),
                                                     bytes_of(vt::build_command_packet(0x18, 1))}));

    sensor->queue_report(response(0x99, {1, 2, 3}));  // too short for an orientation
    sensor->queue_report(response(0x99, quaternion_data(1, 0, 0, 0)));
    captured.clear();
    // The unusable report in front does not end the reading: the pose behind it still arrives.
    // With the queue then empty, the next read succeeds without an event.
    auto reading = next(**driver);
    auto quiet = (*driver)->read_event();
    out = captured.text();
    ASSERT_TRUE(reading);
    const auto& pose = std::get<glasses_event::Pose>(**reading);
    EXPECT_EQ(pose.orientation, glm::quat(0, 0, -1, 0));
    EXPECT_FALSE(pose.position);
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->has_value());
    EXPECT_EQ(out, "Failed to parse IMU packet\nIMU data length invalid: 0\n");

    captured.clear();
    driver->reset();
    EXPECT_EQ(captured.text(), "Dropping Viture\n");
    // Destroying the driver sends the switch-off packet while the command interface is still open,
    // and only then are both interfaces closed.
    EXPECT_EQ(command->writes().back(), bytes_of(vt::build_command_packet(0x15, 0)));
    EXPECT_EQ(command->open_connections(), 0);
    EXPECT_EQ(sensor->open_connections(), 0);
}

// Glasses that keep sending reports the protocol cannot use cost a line at first, then a
// count at most once a second, not a line or two per report.
TEST_F(VitureTest, UnusableReportsAreSummarised) {
    add_glasses();
    command->reply_to(bytes_of(vt::build_command_packet(0x18, 1)), {response(0x18, {})});
    common::PrintedLines captured;
    auto driver = Viture::open(context());
    ASSERT_TRUE(driver) << driver.error();
    // Drops the lines printed while opening, so that only those of the reads are counted.
    captured.clear();
    for (int k = 0; k < 300; ++k) {
        sensor->queue_report(response(0x99, {1, 2, 3}));  // too short for an orientation
        sensor->queue_report(Bytes(10, 0));               // too short for a response
    }
    ::testing::internal::CaptureStderr();
    // Reports that cannot be used are no error, so each of the 20 reads has to succeed.
    for (int k = 0; k < 20; ++k) ASSERT_TRUE((*driver)->read_event());
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = captured.text();
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        // Searching on from one past the last match counts every occurrence.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_GE(count(out, "Failed to parse IMU packet"), 1u);
    // With 300 reports of each kind queued, three lines at most shows that reports are not
    // announced one by one, while the lower bound shows that they are not passed over in silence.
    EXPECT_LE(count(out, "Failed to parse IMU packet"), 3u) << out;
    EXPECT_GE(count(err, "parse_response: response too short (length 10)"), 1u);
    EXPECT_LE(count(err, "parse_response: response too short"), 3u) << err;
    captured.clear();
    driver->reset();
}

TEST_F(VitureTest, LastingReadFailuresEndTheReading) {
    add_glasses();
    common::PrintedLines quiet;
    auto driver = Viture::open(context());
    ASSERT_TRUE(driver);
    // A run of exactly max_failed_reads failures is used up by a single read_event, which then
    // returns the device's own error text.
    for (int i = 0; i < vt::max_failed_reads; ++i) sensor->queue_failure("unplugged");
    auto gone = (*driver)->read_event();
    driver->reset();
    ASSERT_FALSE(gone);
    EXPECT_EQ(debug_string(gone.error()), "HidError(Other(\"unplugged\"))");
}

TEST_F(VitureTest, ModelsThatNeedTheSdkAreNotOpenedWithoutIt) {
    add_glasses(0x1201);  // Beast
    common::log::Capture log;
    auto driver = Viture::open(context());
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error(), GlassesError{ge::NotFound{}});
    // The refusal comes before any interface is opened. The caller sees only NotFound; the reason
    // goes to the log, with 0x1201 written as 4609.
    EXPECT_EQ(command->opens(), 0);
    EXPECT_TRUE(log.contains("Failed to create Viture driver for product id 4609: Viture requires official SDK"));
}

TEST_F(VitureTest, AFailedSwitchOnClosesTheInterfaces) {
    add_glasses();
    command->fail_writes("stuck");
    common::PrintedLines captured;
    // Opened directly rather than through Viture::open, so the backend's own HidError can be seen.
    // The write fails when both interfaces are already open, and the dropped line and the two zero
    // counts show that they are released.
    auto backend = VitureCustom::open(context());
    const std::string out = captured.text();
    ASSERT_FALSE(backend);
    EXPECT_TRUE(std::holds_alternative<ge::HidError>(backend.error()));
    EXPECT_EQ(out, "Dropping Viture\n");
    EXPECT_EQ(command->open_connections(), 0);
    EXPECT_EQ(sensor->open_connections(), 0);
}

// No glasses are added to `hid`, so the ids can come only from the USB list. Both cases end in the
// same NotFound, and only the log tells an unknown model from one that needs the SDK.
TEST_F(VitureTest, ProductIdsFromUsbAreTriedWhenTheHidListHasNone) {
    struct Case {
        std::vector<UsbDeviceInfo> usb;
        std::string log_line;
    };
    const Case cases[] = {
        {{{0x35CA, 0x1000, std::nullopt, std::nullopt}}, "Viture usb product 0x1000 is not a valid Viture model"},
        {{{0x35CA, 0x1101, std::nullopt, std::nullopt}},
         "Failed to create Viture driver for product id 4353: Viture requires official SDK"},
    };
    for (const auto& c : cases) {
        auto ctx = context();
        ctx.usb_devices = [usb = c.usb] { return usb; };
        common::log::Capture log;
        auto driver = Viture::open(ctx);
        ASSERT_FALSE(driver);
        EXPECT_EQ(driver.error(), GlassesError{ge::NotFound{}});
        EXPECT_TRUE(log.contains(c.log_line));
    }
}

TEST_F(VitureTest, OpensThroughDetection) {
    add_glasses(0x1019);
    common::PrintedLines quiet;
    {
        GlassesDetector detector(context(), GlassesOpeners::builtin());
        auto listed = detector.list_connected_glasses();
        // Two HID interfaces were added, yet they are listed as one pair of glasses.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<corvell::ar_device::Viture>(listed.front().kind));
        auto driver = detector.open_glasses(corvell::ar_device::Viture{});
        ASSERT_TRUE(driver);
        EXPECT_EQ((*driver)->name(), "Viture Pro");
    }
}

}  // namespace
