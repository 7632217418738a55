/*
 * Checks the XREAL Air driver at two levels. The packet tests build requests, replies and sensor
 * reports as plain bytes and pass them straight to the encoding and parsing functions, with no
 * device involved. The fixture tests run the whole driver against two fake HID interfaces, one for
 * control and one for sensors, whose answers are scripted by exact request or queued in reading
 * order. Set-up answers have to be in place before the driver is opened, while replies for later
 * calls are queued once it is open, so that set-up does not consume them.
 */
#include "glimwick/xreal_air.hpp"

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace glimwick::family_test;
namespace ge = glimwick::glasses_error;
namespace xa = glimwick::xreal_air;

// Turns a fixed-size packet into the vector type the fakes and comparisons use, keeping its full
// length including the zero padding.
template <std::size_t N>
Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// A reply has the request's layout on either interface.
Bytes mcu_reply(std::uint16_t command, Bytes data) { return bytes_of(xa::mcu_request(command, data)); }
// A written sensor request starts with a zero byte that a reply does not have. Dropping it turns
// the 65 bytes into 64 and puts the header at offset 0, where the parser expects it.
Bytes imu_reply(std::uint8_t command, Bytes data) {
    auto written = xa::imu_request(command, data);
    return Bytes(written.begin() + 1, written.end());
}
// The request as it reaches the fake device, leading zero byte included. Scripted answers and
// write checks must use this form, since the 64-byte form would not match.
Bytes imu_written(std::uint8_t command, Bytes data) { return bytes_of(xa::imu_request(command, data)); }

// The values of one sensor report before scaling. Multipliers and divisors default to 1, so a raw
// 1 means one degree per second or one g, and a test names just the fields it cares about. A
// divisor left at zero would get the report skipped.
struct Raw {
    std::int32_t gyro[3] = {0, 0, 0};
    std::int32_t accel[3] = {0, 0, 0};
    std::uint16_t gyro_multiplier = 1;
    std::uint32_t gyro_divisor = 1;
    std::uint16_t accel_multiplier = 1;
    std::uint32_t accel_divisor = 1;
    std::uint64_t nanoseconds = 0;
};

// Lays the fields out little-endian and without gaps from offset 4: the time in 4 to 11, the
// gyroscope's multiplier, divisor and three axes in 12 to 26, then the accelerometer's in 27 to
// 41. The first two bytes, 0x01 and 0x02, mark the report as a sensor report.
Bytes sensor_report(const Raw& raw) {
    Bytes r(64, 0);
    r[0] = 0x01;
    r[1] = 0x02;
    put_le(r, 4, raw.nanoseconds, 8);
    put_le(r, 12, raw.gyro_multiplier, 2);
    put_le(r, 14, raw.gyro_divisor, 4);
    // Each axis takes three bytes, so the mask keeps the low 24 bits of the two's complement
    // value: -2 becomes 0xFFFFFE, stored as FE FF FF. The parser has to extend the sign again to
    // get -2 back.
    for (int i = 0; i < 3; ++i) put_le(r, 18 + 3 * i, static_cast<std::uint32_t>(raw.gyro[i]) & 0xFFFFFFu, 3);
    put_le(r, 27, raw.accel_multiplier, 2);
    put_le(r, 29, raw.accel_divisor, 4);
    for (int i = 0; i < 3; ++i) put_le(r, 33 + 3 * i, static_cast<std::uint32_t>(raw.accel[i]) & 0xFFFFFFu, 3);
    return r;
}

TEST(XrealAirPackets, RequestsAreByteForByte) {
    Bytes serial(64, 0);
    // After the header byte come the checksum in offsets 1 to 4 and the length in 5 and 6. The
    // length counts itself and everything after it up to the end of the data: 5 + 17 = 22, which
    // is where data would start. The command sits at offset 15.
    const Bytes serial_head = {0xFD, 0x96, 0xA7, 0x8B, 0x21, 17, 0, 0x37, 0x13, 0, 0, 0, 0, 0, 0, 0x15, 0};
    std::copy(serial_head.begin(), serial_head.end(), serial.begin());
    EXPECT_EQ(bytes_of(xa::mcu_request(0x15, {})), serial);

    Bytes stream_on(65, 0);
    // Here the length is 4: two bytes for itself, one for the command 0x19 and one for the data
    // byte 0x01. The leading zero byte shifts each field one place further than in a reply.
    const Bytes stream_head = {0x00, 0xAA, 0xC5, 0xD1, 0x21, 0x42, 4, 0, 0x19, 0x01};
    std::copy(stream_head.begin(), stream_head.end(), stream_on.begin());
    EXPECT_EQ(imu_written(0x19, {0x01}), stream_on);
}

TEST(XrealAirPackets, EveryRequestCarriesItsChecksum) {
    // The CRC-32 field (offset 1, little-endian) of each packet the driver writes.
    struct Case {
        Bytes packet;
        std::uint32_t crc;
    };
    // Sensor packets are built with imu_reply, which drops the leading zero byte, so the checksum
    // starts at offset 1 for both interfaces and one loop can read them all.
    const Case cases[] = {
        {bytes_of(xa::mcu_request(0x07, {})), 0xd1ca2a71},           // get display mode
        {bytes_of(xa::mcu_request(0x08, Bytes{0x09})), 0xbfab1367},  // set display mode 4
        {bytes_of(xa::mcu_request(0x15, {})), 0x218ba796},           // serial number
        {imu_reply(0x19, {0x00}), 0x3526e153},                       // stream off
        {imu_reply(0x19, {0x01}), 0x4221d1c5},                       // stream on
        {imu_reply(0x14, {}), 0xe7ddb336},                           // configuration length
        {imu_reply(0x15, {}), 0x90da83a0},                           // configuration piece
    };
    for (const auto& c : cases) {
        // Puts the bytes together lowest first: 96 A7 8B 21 gives 0x218ba796. The top byte is made
        // unsigned before the shift because a value of 0x80 or more, shifted by 24 as an int,
        // would reach the sign bit.
        const std::uint32_t crc = c.packet[1] | (c.packet[2] << 8) | (c.packet[3] << 16) |
                                  (static_cast<std::uint32_t>(c.packet[4]) << 24);
        EXPECT_EQ(crc, c.crc);
    }
}

TEST(XrealAirPackets, RepliesKeepTheirDataInsideThePacket) {
    struct Case {
        Bytes packet;
        bool ok;
        std::size_t data_size;
    };
    Bytes short_length = mcu_reply(0x07, {});
    // Overwrites the length in a finished packet. A control packet without data has length 17, so
    // 16 would mean -1 data bytes, which as an unsigned size would be enormous.
    put_le(short_length, 5, 16, 2);
    Bytes long_length = mcu_reply(0x07, {});
    put_le(long_length, 5, 60, 2);
    Bytes longest = mcu_reply(0x07, {});
    // The largest length that still fits: 59 - 17 = 42 data bytes, and 22 + 42 = 64 ends exactly
    // at the packet's end. One more, as in the case before, has to fail.
    put_le(longest, 5, 59, 2);
    const Case cases[] = {
        {mcu_reply(0x07, {0, 1}), true, 2},  // the ordinary reply
        {padded({0xFE}, 64), false, 0},      // another header is malformed
        {short_length, false, 0},            // below 17 the data length would be negative
        {long_length, false, 0},             // 22 + 43 reaches past the 64 bytes
        {longest, true, 42},                 // the whole room after the fixed fields
        {Bytes{0xFD, 0, 0}, false, 0},       // too short to hold the fixed fields
    };
    for (const auto& c : cases) {
        auto reply = xa::parse_mcu_reply(c.packet);
        ASSERT_EQ(reply.ok(), c.ok);
        // A refused reply holds no value, so its data may be looked at only in the accepted cases.
        if (c.ok) {
            EXPECT_EQ(reply->data.size(), c.data_size);
        }
    }
    Bytes imu_long = imu_reply(0x14, {});
    // The same limit for the sensor interface, where data starts at offset 8 and a length of 3
    // means no data: 60 - 3 = 57, and 8 + 57 = 65 is one byte past the end.
    put_le(imu_long, 5, 60, 2);
    EXPECT_FALSE(xa::parse_imu_reply(imu_long));
    EXPECT_EQ(xa::parse_imu_reply(imu_reply(0x14, {1, 2, 3, 4}))->data.size(), 4u);
}

// Each row changes one aspect of the conversion and leaves the rest at neutral values, so a
// failure points to one step: scaling, unit, sign, bias order or time.
TEST(XrealAirPackets, SensorReportsScaleAndSwapTheBiasAxes) {
    struct Case {
        Raw raw;
        ImuBiases biases;
        glm::vec3 gyro;
        glm::vec3 accel;
        std::uint64_t timestamp;
    };
    // The first row gives 1000 * 1 / 1000 = 1 degree per second, which is pi / 180 radians. The
    // second gives -2 g * 9.81 = -19.62. The third has a divisor of 7 over zero readings, so it
    // also shows that the bias is added after scaling and is not divided.
    const Case cases[] = {
        // degrees per second to radians per second
        {{.gyro = {1000, 0, 0}, .gyro_divisor = 1000}, {}, {0.017453292f, 0, 0}, {0, 0, 0}, 0},
        // g to metres per second squared, and a negative 24-bit value
        {{.accel = {0, -2, 0}}, {}, {0, 0, 0}, {0, -19.62f, 0}, 0},
        // accelerometer bias y and z exchanged, added
        {{.accel_divisor = 7}, {{0.1f, 0.2f, 0.3f}, {0, 0, 0}}, {0, 0, 0}, {0.1f, 0.3f, 0.2f}, 0},
        // gyroscope bias likewise
        {{}, {{0, 0, 0}, {1, 2, 3}}, {1, 3, 2}, {0, 0, 0}, 0},
        // nanoseconds to microseconds, rounded down
        {{.nanoseconds = 1999}, {}, {0, 0, 0}, {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        auto sample = xa::parse_sensor_report(sensor_report(c.raw), c.biases);
        ASSERT_TRUE(sample);
        // Compared with a tolerance of a few units in the last place, because the scaling goes
        // through several float operations that may each round.
        EXPECT_FLOAT_EQ(sample->gyroscope.x, c.gyro.x);
        EXPECT_FLOAT_EQ(sample->gyroscope.y, c.gyro.y);
        EXPECT_FLOAT_EQ(sample->gyroscope.z, c.gyro.z);
        EXPECT_FLOAT_EQ(sample->accelerometer.x, c.accel.x);
        EXPECT_FLOAT_EQ(sample->accelerometer.y, c.accel.y);
        EXPECT_FLOAT_EQ(sample->accelerometer.z, c.accel.z);
        EXPECT_EQ(sample->timestamp, c.timestamp);
        EXPECT_FALSE(sample->magnetometer);
        EXPECT_FALSE(sample->position);
    }
}

// A report that gives no sample yields a reason instead of a reading. The driver's read loop
// relies on this to pass over such reports and go on to the next one.
TEST(XrealAirPackets, ReportsThatAreNoSamplesAreSkipped) {
    Bytes other = sensor_report({});
    other[1] = 0x03;
    // Both divisors get their own row, since either one being zero is enough to spoil a sample.
    // The empty report must be recognised before its first two bytes are looked at.
    const struct {
        Bytes report;
        xa::ReportSkip why;
    } cases[] = {
        {other, xa::ReportSkip::NotSensorReport},                           // 0x01, 0x03 is another report
        {sensor_report({.gyro_divisor = 0}), xa::ReportSkip::ZeroDivisor},  // would be inf or NaN
        {sensor_report({.accel_divisor = 0}), xa::ReportSkip::ZeroDivisor},
        {Bytes{}, xa::ReportSkip::NotSensorReport},  // nothing read
    };
    for (const auto& c : cases) {
        auto sample = xa::parse_sensor_report(c.report, {});
        ASSERT_FALSE(sample);
        EXPECT_EQ(sample.error(), c.why);
    }
}

TEST(XrealAirPackets, ConfigurationGivesBiasesOrTheReason) {
    // When error is set, only the message is compared, and the lookup and biases in that row are
    // placeholders. Without an error, a missing section is still a successful parse whose lookup
    // says what was absent and whose biases are zero.
    struct Case {
        std::string text;
        std::optional<std::string_view> error;
        BiasLookup lookup;
        ImuBiases biases;
    };
    const Case cases[] = {
        {R"({"IMU":{"device_1":{"accel_bias":[0.1,0.2,0.3],"gyro_bias":[1,2,3]}}})",
         {},
         BiasLookup::Found,
         {{0.1f, 0.2f, 0.3f}, {1, 2, 3}}},
        {R"({"other":1})", {}, BiasLookup::NoImu, {}},                 // no IMU at all
        {R"({"IMU":null})", {}, BiasLookup::NoImu, {}},                // null counts as missing
        {R"({"IMU":{"device_2":{}}})", {}, BiasLookup::NoDevice, {}},  // no device_1
        // elements that are missing or no numbers count as zero
        {R"({"IMU":{"device_1":{"accel_bias":[1,"x"],"gyro_bias":true}}})",
         {},
         BiasLookup::Found,
         {{1, 0, 0}, {0, 0, 0}}},
        {"{\"IMU\":", "Invalid glasses config format (JSON parse error)", BiasLookup::Found, {}},
        {"\xff{}", "Invalid glasses config (not utf-8)", BiasLookup::Found, {}},
    };
    for (const auto& c : cases) {
        auto parsed = xa::parse_config(text_bytes(c.text));
        if (c.error) {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), *c.error);
            // A failed parse has no value, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->lookup, c.lookup);
        EXPECT_EQ(parsed->biases, c.biases);
    }
}

// The two directions are not inverses, because several codes stand for one mode: mode 4 is written
// as 0x09, but 0x09 is read back as mode 3. Numbers outside either table give an empty result and
// no default.
TEST(XrealAirPackets, DisplayModeCodes) {
    EXPECT_EQ(xa::display_mode_code(DisplayMode{4}), 0x09);
    EXPECT_EQ(xa::display_mode_code(DisplayMode{5}), std::nullopt);
    const struct {
        std::uint8_t code;
        std::optional<std::uint8_t> index;
    } cases[] = {{0x05, 0},           {0x01, 0}, {0x03, 1}, {0x08, 2},
                 {0x04, 3},           {0x09, 3}, {0x0B, 3}, {0x00, std::nullopt},
                 {0x02, std::nullopt}};
    for (const auto& c : cases) {
        auto mode = xa::display_mode_of_code(c.code);
        // The code is printed as an int because a std::uint8_t would be streamed as a character.
        ASSERT_EQ(mode.has_value(), c.index.has_value()) << int(c.code);
        if (mode) {
            EXPECT_EQ(mode->index, *c.index);
        }
    }
}

// A pair of glasses whose sensor interface answers the set-up and whose control interface
// answers the serial query.
class XrealAirTest : public ::testing::Test {
protected:
    // Adds the control interface as number 4 and the sensor interface as number 3 unless told
    // otherwise. It has to run before any answers are scripted, as it sets the two pointers used
    // for that.
    void add_glasses(std::uint16_t product_id = 0x0424, int control = 4, int sensors = 3) {
        mcu = &hid.add(device_info(0x3318, product_id, control, "/dev/mcu"));
        imu = &hid.add(device_info(0x3318, product_id, sensors, "/dev/imu"));
    }

    // Scripts the exchange of a successful opening: stream off, configuration length,
    // configuration pieces, stream on, and the serial query on the control interface. Answers are
    // tied to the exact request bytes, so a driver that sends anything different gets no reply.
    void answer_set_up(const std::string& config) {
        imu->reply_to(imu_written(0x19, {0x00}), {imu_reply(0x19, {})});
        Bytes length;
        put_le(length, 0, config.size(), 4);
        imu->reply_to(imu_written(0x14, {}), {imu_reply(0x14, length)});
        // Pieces of up to 56 bytes, one per request.
        std::vector<Bytes> pieces;
        // A 64-byte reply has 56 bytes left after its 8 fixed ones. The last piece is simply
        // shorter, since substr stops at the end of the text, and an empty configuration gives no
        // pieces.
        for (std::size_t at = 0; at < config.size(); at += 56) {
            pieces.push_back(imu_reply(0x15, text_bytes(config.substr(at, 56))));
        }
        // Every piece request has the same bytes and carries no offset, so the pieces can be told
        // apart only by the order in which they are handed out.
        imu->reply_in_turn(imu_written(0x15, {}), pieces);
        imu->reply_to(imu_written(0x19, {0x01}), {imu_reply(0x19, {})});
        mcu->reply_in_turn(bytes_of(xa::mcu_request(0x15, {})), {mcu_reply(0x15, text_bytes("#SERIAL1"))});
    }

    // Opens the driver with the given configuration and keeps what was printed meanwhile in the
    // printed member. The capture ends with this function, so output from later calls is not
    // included.
    OpenResult open_with(const std::string& config) {
        answer_set_up(config);
        common::PrintedLines captured;
        auto driver = XrealAir::open(context_for(hid));
        printed = captured.text();
        return driver;
    }

    FakeHidProvider hid;
    // Both pointers refer to devices added to the provider above and are null until add_glasses
    // has run.
    FakeHidDevice* mcu = nullptr;
    FakeHidDevice* imu = nullptr;
    std::string printed;
};

// Follows a complete opening. The padding brings the text to 122 bytes, so it has to be put
// together from three pieces of 56, 56 and 10 bytes.
TEST_F(XrealAirTest, OpensReadsTheConfigurationAndStreams) {
    add_glasses();
    const std::string config =
        R"({"IMU":{"device_1":{"accel_bias":[0.1,0.2,0.3],"gyro_bias":[0,0,1]}},"padding":"0123456789012345678901234567890123456789"})";
    auto driver = open_with(config);
    ASSERT_TRUE(driver) << driver.error();
    EXPECT_EQ((*driver)->name(), "XREAL Air");
    EXPECT_EQ((*driver)->pitch_adjustment(), std::nullopt);
    EXPECT_NE(printed.find("Accelerometer bias: [[0.1, 0.2, 0.3]]\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Gyro bias: [[0.0, 0.0, 1.0]]\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Turning on IMU Stream\n"), std::string::npos);

    // The config's length asked once, pieces until the text is whole, then the stream on.
    const auto writes = imu->writes();
    // The shortest possible opening writes stream off, length, one piece and stream on. Stopping
    // here otherwise keeps the indexing below within bounds.
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes.front(), imu_written(0x19, {0x00}));
    EXPECT_EQ(writes[1], imu_written(0x14, {}));
    // Stream off and length, then the piece count rounded up, then stream on: (122 + 55) / 56 = 3,
    // so 6 writes in all.
    EXPECT_EQ(writes.size(), 2 + (config.size() + 55) / 56 + 1);
    EXPECT_EQ(writes.back(), imu_written(0x19, {0x01}));
    EXPECT_EQ(mcu->writes(), std::vector<Bytes>{bytes_of(xa::mcu_request(0x15, {}))});

    // The raw readings are all zero, so the sample consists of the biases alone. Bias z turns up
    // in y: 0.3 for the accelerometer and 1 for the gyroscope.
    imu->queue_report(sensor_report({.accel_divisor = 1}));
    auto reading = next(**driver);
    ASSERT_TRUE(reading);
    const auto& sample = std::get<glasses_event::ImuSample>(**reading);
    EXPECT_FLOAT_EQ(sample.accelerometer.y, 0.3f);
    EXPECT_FLOAT_EQ(sample.gyroscope.y, 1.0f);

    // Destroying the driver must release both interfaces.
    driver->reset();
    EXPECT_EQ(imu->open_connections(), 0);
    EXPECT_EQ(mcu->open_connections(), 0);
}

TEST_F(XrealAirTest, TheUltraUsesItsOwnInterfaces) {
    // A decoy with the Ultra's product ID but the interface number the other glasses use for
    // control. It is listed first, so a driver that ignored the model would open it.
    mcu = &hid.add(device_info(0x3318, 0x0426, 4, "/dev/wrong-control"));
    add_glasses(0x0426, 8, 2);
    auto driver = open_with(R"({})");
    ASSERT_TRUE(driver);
    EXPECT_EQ((*driver)->name(), "XREAL Air 2 Ultra");
    EXPECT_EQ(hid.open_calls(), (std::vector<std::string>{"open_path /dev/mcu", "open_path /dev/imu"}));
}

TEST_F(XrealAirTest, SetUpProblemsArePrintedAndTheBiasesStayZero) {
    add_glasses();
    auto driver = open_with(R"({"nothing":0})");
    ASSERT_TRUE(driver);
    EXPECT_NE(printed.find("Warning: IMU configuration not found, using default biases\n"), std::string::npos);
    // The biases are read from the concrete class, and a driver of another type would make the
    // cast throw.
    EXPECT_EQ(dynamic_cast<XrealAir&>(**driver).biases(), ImuBiases{});
}

// A configuration the glasses announce or send wrongly: the glasses open all the same, with
// zero biases, after one line about it.
struct ConfigFault {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    Bytes announced_length;      // the reply to the length request
    std::optional<Bytes> piece;  // the reply to every piece request, if any
    std::string line;
    // The exact number of piece requests expected, signed like the result of std::count it is
    // compared with.
    long piece_requests;
};

class XrealAirConfigFault : public XrealAirTest, public ::testing::WithParamInterface<ConfigFault> {};

TEST_P(XrealAirConfigFault, IsPrintedAndTheGlassesOpenWithZeroBiases) {
    const ConfigFault& c = GetParam();
    add_glasses();
    // Scripted by hand instead of with answer_set_up, whose replies would be well formed. The
    // stream-on request gets no answer here either, and opening still has to succeed.
    imu->reply_to(imu_written(0x19, {0x00}), {imu_reply(0x19, {})});
    imu->reply_to(imu_written(0x14, {}), {imu_reply(0x14, c.announced_length)});
    if (c.piece) imu->reply_to(imu_written(0x15, {}), {imu_reply(0x15, *c.piece)});
    common::PrintedLines captured;
    auto driver = XrealAir::open(context_for(hid));
    ASSERT_TRUE(driver);
    EXPECT_EQ(dynamic_cast<XrealAir&>(**driver).biases(), ImuBiases{});
    EXPECT_TRUE(captured.contains(c.line)) << captured.text();
    // No serial answer was scripted: the query times out and only prints.
    EXPECT_TRUE(captured.contains("Failed to read Serial Packet timeout")) << captured.text();
    const auto writes = imu->writes();
    // Counting the requests shows that a bad length is refused before any piece is asked for, and
    // that empty pieces cannot keep the driver asking for ever.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), imu_written(0x15, {})), c.piece_requests);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XrealAirConfigFault,
    ::testing::Values(
        // Pieces without data end the gathering after a bounded number of requests.
        ConfigFault{"PiecesWithoutData",
                    {10, 0, 0, 0},
                    Bytes{},
                    "Failed to parse config: Glasses config pieces came without data",
                    xa::max_empty_config_pieces},
        ConfigFault{"ALengthOfThreeBytes", {1, 0, 0}, std::nullopt, "Failed to parse config: Invalid config length", 0},
        // Not a single piece is asked for.
        ConfigFault{"ALengthBeyondTheLimit",
                    {0xFF, 0xFF, 0xFF, 0xFF},
                    std::nullopt,
                    "Failed to parse config: Invalid config length",
                    0}),
    [](const ::testing::TestParamInfo<ConfigFault>& row) { return std::string(row.param.name); });

TEST_F(XrealAirTest, UnrelatedRepliesEndTheExchangeAfterSixtyFour) {
    add_glasses();
    auto driver = open_with(R"({})");
    ASSERT_TRUE(driver);
    // Queued after opening, so set-up cannot use them up. None carries the command being waited
    // for, which makes the driver read on until its limit.
    for (int i = 0; i < 65; ++i) mcu->queue_report(mcu_reply(0x99, {}));
    auto mode = (*driver)->get_display_mode();
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error(), GlassesError{ge::Other{"Received too many unrelated packets"}});
    EXPECT_EQ(mcu->pending_reads(), 1u);  // the 65th reply was never read
}

TEST_F(XrealAirTest, ControlExchanges) {
    add_glasses();
    auto driver = open_with(R"({})");
    ASSERT_TRUE(driver);
    auto& glasses = **driver;

    // The mode code is the second data byte: 0x05 stands for mode 0.
    mcu->queue_report(mcu_reply(0x07, {0, 0x05}));
    EXPECT_EQ(*glasses.get_display_mode(), DisplayMode{0});
    mcu->queue_report(mcu_reply(0x07, {0}));  // no code byte
    EXPECT_EQ(glasses.get_display_mode().error(), GlassesError{ge::Other{"Unknown display mode"}});

    // For setting a mode, a first data byte of 0 means success, and the 1 used below is reported
    // as a failure.
    mcu->queue_report(mcu_reply(0x08, {0}));
    EXPECT_TRUE(glasses.set_display_mode(DisplayMode{4}));
    EXPECT_EQ(mcu->writes().back(), bytes_of(xa::mcu_request(0x08, Bytes{0x09})));
    mcu->queue_report(mcu_reply(0x08, {1}));
    EXPECT_EQ(glasses.set_display_mode(DisplayMode{0}).error(),
              GlassesError{ge::Other{"Display mode setting unsuccessful"}});

    mcu->queue_report(mcu_reply(0x15, {}));  // an empty serial reply is refused, not read past
    EXPECT_FALSE(glasses.serial());
    // 0xC3 begins a two-byte UTF-8 character whose second byte never comes.
    mcu->queue_report(mcu_reply(0x15, {'#', 0xC3}));
    EXPECT_EQ(glasses.serial().error(), GlassesError{ge::Other{"Serial number was not utf-8"}});
    // The command field is zero, not 0x15, yet the reply is reported as malformed and not passed
    // over as unrelated, so the length is judged before the command is compared.
    mcu->queue_report(padded({0xFD, 0, 0, 0, 0, 0xFF, 0xFF}, 64));  // length field far too big
    EXPECT_EQ(glasses.serial().error(), GlassesError{ge::Other{"Malformed packet received"}});
}

TEST_F(XrealAirTest, ReadingSkipsOtherReportsAndStopsOnSilence) {
    add_glasses();
    auto driver = open_with(R"({})");
    ASSERT_TRUE(driver);
    Bytes other = sensor_report({});
    other[1] = 0x03;
    // One read_event call has to get past both unusable reports and return the third, whose 5000
    // ns become 5 microseconds.
    imu->queue_report(other);
    imu->queue_report(sensor_report({.gyro_divisor = 0}));
    imu->queue_report(sensor_report({.nanoseconds = 5000}));
    auto reading = (*driver)->read_event();
    ASSERT_TRUE(reading);
    ASSERT_TRUE(reading->has_value());
    EXPECT_EQ(std::get<glasses_event::ImuSample>(**reading).timestamp, 5u);

    // With nothing left in the queue the read ends in a timeout error, unlike a skipped report,
    // which does not surface at all.
    auto silent = (*driver)->read_event();
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), GlassesError{ge::PacketTimeout{}});
    imu->queue_failure("gone");
    EXPECT_EQ(debug_string((*driver)->read_event().error()), "HidError(Other(\"gone\"))");
}

TEST_F(XrealAirTest, NoGlassesIsNotFound) {
    // The vendor and interface number fit, so only the unknown product ID can be the reason for
    // refusing it.
    hid.add(device_info(0x3318, 0x0999, 4, "/dev/unsupported"));
    auto driver = XrealAir::open(context_for(hid));
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error(), GlassesError{ge::NotFound{}});
}

}  // namespace
