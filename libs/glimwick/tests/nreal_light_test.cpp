/*
 * Checks the Nreal Light driver at two levels. The packet tests call the pure functions for MCU
 * packets, configuration text and sensor reports with hand-built bytes. The fixture tests open the
 * driver on two fake HID devices, the MCU and the OV580: answer_opening scripts the replies for
 * the opening, then a test queues further reports and compares what the driver returns with what
 * it wrote. Time comes from a manual clock, so heartbeats are due only when a test advances it.
 */
#include "glimwick/nreal_light.hpp"

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace glimwick::family_test;
namespace ge = glimwick::glasses_error;
namespace nl = glimwick::nreal_light;
using nl::McuPacket;

// Encodes a request with the driver's own function. The result is dereferenced unchecked, so data
// must be at most 45 bytes long, the limit tested below.
Bytes request(std::uint8_t category, std::uint8_t command, std::string_view data) {
    auto bytes = nl::mcu_request(McuPacket::of(category, command, data));
    return Bytes(bytes->begin(), bytes->end());
}

// What the MCU sends: the same framing; the CRC field is never checked.
Bytes message(std::uint8_t category, std::uint8_t command, std::string_view data) {
    Bytes b = {0x02, ':', category, ':', command, ':'};
    b.insert(b.end(), data.begin(), data.end());
    for (char c : std::string_view(":0:whatever:")) b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0x03);
    // Filled up to 64 bytes, the size of an MCU packet.
    return padded(b, 64);
}

// Builds a report that differs from zero only in the fields the tests need. The same divisor is
// written for both sensors, at 56 and at 84, so a divisor of 0 spoils both. Negative readings go
// through uint32_t and keep their two's complement bits.
Bytes sensor_report(std::int32_t gx, std::int32_t ay, std::uint64_t nanoseconds, std::uint32_t divisor = 1) {
    Bytes r(128, 0);
    r[0] = 0x01;
    // The time stamp is eight bytes wide and given in nanoseconds; the parsed sample carries
    // microseconds.
    put_le(r, 44, nanoseconds, 8);
    put_le(r, 52, 1, 4);
    put_le(r, 56, divisor, 4);
    put_le(r, 60, static_cast<std::uint32_t>(gx), 4);
    put_le(r, 80, 1, 4);
    put_le(r, 84, divisor, 4);
    // This is the second accelerometer axis; the first is left at zero.
    put_le(r, 92, static_cast<std::uint32_t>(ay), 4);
    return r;
}

TEST(NrealLightPackets, RequestIsByteForByte) {
    Bytes expected = text_bytes("\x02:@:3:1:0:68b00f11:\x03");
    // Compares the whole 64 bytes, so the filling after the end byte is checked too.
    EXPECT_EQ(request('@', '3', "1"), padded(expected, 64));
    // A CRC below 0x10000000 is padded with spaces, not zeros.
    Bytes small = text_bytes("\x02:1:L:x12:0: 280642b:\x03");
    EXPECT_EQ(request('1', 'L', "x12"), padded(small, 64));
    // Every other request the driver writes, with its CRC field.
    const struct {
        std::uint8_t category, command;
        std::string_view data;
        std::string_view crc;
    } requests[] = {
        {'@', 'K', "x", "69dd970a"},  // heartbeat
        {'3', '3', "x", "ac738ed5"},  // get display mode
        {'1', '3', "4", "3f946e2d"},  // set display mode 4
        {'3', 'C', "x", "a7518314"},  // serial number
        {'1', 'L', "1", "f23e210b"},  // opening
        {'1', 'N', "1", "bff68000"},  // opening
    };
    for (const auto& r : requests) {
        // Rebuilds each packet from its fields, so that a row needs to state only category,
        // command, data and CRC text.
        std::string text = "\x02:";
        text += static_cast<char>(r.category);
        text += ':';
        text += static_cast<char>(r.command);
        text += ':';
        text += std::string(r.data) + ":0:" + std::string(r.crc) + ":\x03";
        EXPECT_EQ(request(r.category, r.command, r.data), padded(text_bytes(text), 64)) << r.crc;
    }
    // 45 bytes of data fill the packet exactly; one more does not fit.
    EXPECT_TRUE(nl::mcu_request(McuPacket::of('1', '3', std::string(45, 'a'))));
    // The framing takes 19 bytes: six before the data, then three for ":0:", eight for the CRC, a
    // colon and the end byte. 19 + 45 = 64 fills the packet, and 46 bytes of data would need 65.
    EXPECT_FALSE(nl::mcu_request(McuPacket::of('1', '3', std::string(46, 'a'))));
}

TEST(NrealLightPackets, ReceivedPacketsFollowTheFramingRules) {
    struct Case {
        Bytes bytes;
        // nullopt stands for a packet that must be rejected.
        std::optional<McuPacket> packet;
    };
    // The first row carries trailing fields after the data, including a CRC text that is no
    // number, and must still parse. An empty data field is valid, whereas an empty category is
    // not.
    const Case cases[] = {
        {message('5', 'K', "UP"), McuPacket::of('5', 'K', "UP")},
        {padded(text_bytes("\x02:2:3:x\x03"), 64), McuPacket::of('2', '3', "x")},    // data up to the end
        {padded(text_bytes("\x02xx:2:3::\x03"), 64), McuPacket::of('2', '3', "")},   // before the first colon: ignored
        {padded(text_bytes("\x02:22:33:d\x03"), 64), McuPacket::of('2', '3', "d")},  // only first characters count
        {padded(text_bytes("\x01:2:3:x\x03"), 64), std::nullopt},                    // wrong start byte
        {padded(text_bytes("\x02\x03:2:3:x"), 64), std::nullopt},                    // ends at once
        {padded(text_bytes("\x02:2:3:x"), 64), std::nullopt},                        // no end byte
        {padded(text_bytes("\x02::3:x\x03"), 64), std::nullopt},                     // empty category
        {padded(text_bytes("\x02:2:3\x03"), 64), std::nullopt},                      // command without colon
        {padded(text_bytes("\x02\x32\x03"), 64), std::nullopt},                      // no colon at all
        {Bytes{0x02}, std::nullopt},                                                 // one byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nl::parse_mcu_packet(c.bytes), c.packet);
    }
}

TEST(NrealLightPackets, CategoryFiveMessagesBecomeEvents) {
    struct Case {
        McuPacket packet;
        // Three outcomes are possible: an event, success without an event for packets to be
        // ignored, and an error text. A nullopt here with no error means ignored.
        std::optional<GlassesEvent> event;
        std::optional<std::string_view> error;
    };
    // Ambient light is hexadecimal text that must fit 16 bits: "+1f" is 31, "FFFF" just fits,
    // "10000" does not. The lone byte 0xc3 begins a two-byte UTF-8 character that never ends, so
    // it fails as text before it is read as a number.
    const Case cases[] = {
        {McuPacket::of('5', 'K', "UP"), glasses_event::KeyPress{0}, {}},
        {McuPacket::of('5', 'K', "DN"), glasses_event::KeyPress{1}, {}},
        {McuPacket::of('5', 'K', "XX"), std::nullopt, {}},  // another key text is ignored
        {McuPacket::of('5', 'P', "near"), glasses_event::ProximityNear{}, {}},
        {McuPacket::of('5', 'P', "away"), glasses_event::ProximityAway{}, {}},
        {McuPacket::of('5', 'S', "anything"), glasses_event::DeviceNotice{}, {}},
        {McuPacket::of('5', 'L', "+1f"), glasses_event::AmbientLight{31}, {}},  // one plus allowed
        {McuPacket::of('5', 'L', "FFFF"), glasses_event::AmbientLight{0xFFFF}, {}},
        {McuPacket::of('5', 'L', "10000"), std::nullopt, "Invalid number in ambient light msg"},  // 17 bits
        {McuPacket::of('5', 'L', "++1"), std::nullopt, "Invalid number in ambient light msg"},
        {McuPacket::of('5', 'L', ""), std::nullopt, "Invalid number in ambient light msg"},
        {McuPacket::of('5', 'L', "\xc3"), std::nullopt, "Invalid utf-8 in ambient light msg"},
        {McuPacket::of('4', 'K', "UP"), std::nullopt, {}},  // only category 5 is an event
    };
    for (const auto& c : cases) {
        auto event = nl::mcu_event(c.packet);
        if (c.error) {
            ASSERT_FALSE(event);
            EXPECT_EQ(event.error(), *c.error);
        } else {
            ASSERT_TRUE(event);
            // Compares with the optional as a whole, so an unexpected event fails the ignored
            // rows.
            EXPECT_EQ(*event, c.event);
        }
    }
}

// Puts the text at offset 40, the first place where a start token counts.
std::string config_with(const std::string& json_parts) { return std::string(40, '#') + json_parts; }

TEST(NrealLightPackets, ConfigurationTakesTheLastJsonAfterAStartToken) {
    // Both texts are complete and framed by blank lines, but their biases differ, so the result
    // shows which one was used.
    const std::string first = "\n\n{\"IMU\":{\"device_1\":{\"accel_bias\":[1,1,1],\"gyro_bias\":[1,1,1]}}}\n\n";
    const std::string second = "\n\n{\"IMU\":{\"device_1\":{\"accel_bias\":[1,2,3],\"gyro_bias\":[4,5,6]}}}\n\ntail";
    struct Case {
        std::string config;
        std::optional<std::string_view> error;
        // Tells why biases are zero: NoImu when no JSON or no IMU key was found, NoDevice when IMU
        // is there without its device_1.
        BiasLookup lookup;
        ImuBiases biases;
    };
    // Missing data and broken data are kept apart: no start token or absent keys give a successful
    // reading with zero biases, but a JSON text that began and cannot be finished or parsed is an
    // error.
    const Case cases[] = {
        {config_with(first + second), {}, BiasLookup::Found, {{1, 2, 3}, {4, 5, 6}}},  // the second one wins
        {std::string(10, '#') + second, {}, BiasLookup::NoImu, {}},           // a token before offset 40 is no token
        {config_with("no token here"), {}, BiasLookup::NoImu, {}},            // zero biases, not a crash
        {"ab", {}, BiasLookup::NoImu, {}},                                    // shorter than four bytes
        {config_with("\n\n{\"IMU\":{}}\n\n"), {}, BiasLookup::NoDevice, {}},  // keys missing
        {config_with("\n\n{\"IMU\":{}}"), "Invalid glasses config format (no end token)", BiasLookup::Found, {}},
        // A later start token without its end fails too, whatever came before it.
        {config_with(first + "\n\n{\"IMU\":{}}"), "Invalid glasses config format (no end token)", BiasLookup::Found, {}},
        {config_with("\n\n{\"IMU\"\n\n"), "Invalid glasses config format (JSON parse error)", BiasLookup::Found, {}},
        {config_with("\n\n{}\n\n\xff"), "Invalid glasses config (not utf-8)", BiasLookup::Found, {}},
    };
    for (const auto& c : cases) {
        auto reading = nl::parse_config(text_bytes(c.config));
        if (c.error) {
            ASSERT_FALSE(reading);
            EXPECT_EQ(reading.error(), *c.error);
            // In error rows the lookup and biases are mere placeholders, so they are not compared.
            continue;
        }
        ASSERT_TRUE(reading) << reading.error();
        EXPECT_EQ(reading->lookup, c.lookup);
        EXPECT_EQ(reading->biases, c.biases);
    }
}

// The order shows on the y axes, which are negated. A raw gyroscope y of 0 with bias 0.2 gives -(0
// - 0.2) = 0.2; negating first would give -0.2. The x axes keep their sign.
TEST(NrealLightPackets, SensorReportsSubtractBiasesBeforeNegating) {
    // Accelerometer biases come first, gyroscope biases second.
    const ImuBiases biases{{0.5f, 0.25f, 0.0f}, {0.1f, 0.2f, 0.0f}};
    auto sample = nl::parse_sensor_report(sensor_report(1000, 2, 1999, 1000), biases);
    ASSERT_TRUE(sample);
    // 1000 / 1000 is 1 degree per second, or 0.017453292 radians, less the bias of 0.1.
    EXPECT_FLOAT_EQ(sample->gyroscope.x, 0.017453292f - 0.1f);
    EXPECT_FLOAT_EQ(sample->gyroscope.y, 0.2f);
    EXPECT_FLOAT_EQ(sample->accelerometer.x, -0.5f);
    EXPECT_FLOAT_EQ(sample->accelerometer.y, -(2.0f / 1000.0f * 9.81f) + 0.25f);
    // 1999 ns is cut to 1 microsecond, not rounded to 2.
    EXPECT_EQ(sample->timestamp, 1u);
    // A zero divisor makes the report one to skip, so no division by zero reaches a sample.
    EXPECT_EQ(nl::parse_sensor_report(sensor_report(1, 1, 1, 0), {}).error(), nl::ReportSkip::ZeroDivisor);
    Bytes other = sensor_report(1, 1, 1);
    // The first byte marks a sensor report; anything but 0x01 here is skipped under its own
    // reason.
    other[0] = 0x02;
    EXPECT_EQ(nl::parse_sensor_report(other, {}).error(), nl::ReportSkip::NotSensorReport);
}

TEST(NrealLightPackets, ConfigPiecesNeverReachPastTheReport) {
    // The third byte claims 200 bytes of content, but only two follow the three header bytes, so
    // the piece is cut to those two.
    Bytes piece = {0x02, 0x01, 200, 'a', 'b'};
    EXPECT_EQ(nl::config_piece(piece)->size(), 2u);
    // A second byte of 0x00 marks the end of the configuration, so there is no piece even though a
    // length and a byte follow.
    EXPECT_FALSE(nl::config_piece(Bytes{0x02, 0x00, 1, 'a'}));
}

// Holds the two fake devices that the driver needs. A test first calls answer_opening and then
// open; only after that does it queue reports, because the opening reads from the same devices.
class NrealLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer is kept while the second device is added, so the provider must not move the
        // devices it already holds.
        mcu = &hid.add(device_info(0x0486, 0x573C, 0, "/dev/mcu"));
        ov580 = &hid.add(device_info(0x05A9, 0x0680, 0, "/dev/ov580"));
    }

    // Scripts one successful opening, with config as the configuration stored in the glasses.
    // Replies are tied to the start of a request, so the driver may send them in its own order;
    // the tests check that order through writes().
    void answer_opening(const std::string& config) {
        ov580->reply_to(Bytes{0x02, 0x19, 0x00}, {padded({0x02, 0x19}, 128)});
        ov580->reply_to(Bytes{0x02, 0x14}, {padded({0x02, 0x14}, 128)});
        std::vector<Bytes> pieces;
        // Cuts the text into pieces of at most 100 bytes, so the length fits its one byte and the
        // piece fits a 128-byte report. A text of 107 bytes gives pieces of 100 and 7; an empty
        // one gives none, just the end marker.
        for (std::size_t at = 0; at < config.size(); at += 100) {
            const std::string part = config.substr(at, 100);
            Bytes piece = {0x02, 0x01, static_cast<std::uint8_t>(part.size())};
            piece.insert(piece.end(), part.begin(), part.end());
            pieces.push_back(padded(piece, 128));
        }
        pieces.push_back(padded({0x02, 0x00}, 128));  // the end of the configuration
        // The driver sends the same request again and again, and each one is answered with the
        // next piece.
        ov580->reply_in_turn(Bytes{0x02, 0x15}, pieces);
        ov580->reply_to(Bytes{0x02, 0x19, 0x01}, {padded({0x02, 0x19}, 128)});
        // The category of an answer is the character after that of its request: '@' is answered by
        // 'A', '1' by '2' and '3' by '4'. The driver matches answers by this, so a reply with
        // another category would be set aside.
        mcu->reply_to(request('@', '3', "1"), {message('A', '3', "")});
        mcu->reply_to(request('1', 'L', "1"), {message('2', 'L', "")});
        mcu->reply_to(request('1', 'N', "1"), {message('2', 'N', "")});
    }

    // Calls the driver's own open function without a detector, so the tests can cast the result to
    // NrealLight.
    OpenResult open() {
        auto context = context_for(hid, time);
        return NrealLight::open(context);
    }

    FakeHidProvider hid;
    // Stands still unless a test advances it.
    ManualClock time;
    FakeHidDevice* mcu = nullptr;
    FakeHidDevice* ov580 = nullptr;
};

TEST_F(NrealLightTest, OpensWithTheConfigurationAndGreetsTheMcu) {
    // This configuration is 107 bytes long and so arrives in two pieces, which parse only if the
    // driver joins them in order.
    answer_opening(config_with("\n\n{\"IMU\":{\"device_1\":{\"accel_bias\":[1,2,3],\"gyro_bias\":[0,0,0]}}}\n\n"));
    auto driver = open();
    ASSERT_TRUE(driver) << driver.error();
    EXPECT_EQ((*driver)->name(), "Nreal Light");
    EXPECT_EQ(dynamic_cast<NrealLight&>(**driver).biases().accel, glm::vec3(1, 2, 3));
    const auto ov_writes = ov580->writes();
    // At least four writes: the first command, 02 14, one or more 02 15 requests for pieces, and
    // the closing command. The number of pieces depends on the length of the text.
    ASSERT_GE(ov_writes.size(), 4u);
    EXPECT_EQ(ov_writes.front(), (Bytes{0x02, 0x19, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(ov_writes.back(), (Bytes{0x02, 0x19, 0x01, 0, 0, 0, 0}));
    // Exact and in order: the MCU gets these three requests and no heartbeat during the opening.
    EXPECT_EQ(mcu->writes(),
              (std::vector<Bytes>{request('@', '3', "1"), request('1', 'L', "1"), request('1', 'N', "1")}));
    // Destroying the driver must close both devices.
    driver->reset();
    EXPECT_EQ(mcu->open_connections(), 0);
    EXPECT_EQ(ov580->open_connections(), 0);
}

// Configurations that hold no biases: the glasses open all the same, with zero biases.
struct UnbiasedConfig {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string config;
};

class NrealLightUnbiasedConfig : public NrealLightTest, public ::testing::WithParamInterface<UnbiasedConfig> {};

TEST_P(NrealLightUnbiasedConfig, OpensWithZeroBiasesAndAWarning) {
    answer_opening(GetParam().config);
    // Has to exist before open, since the warning is printed during the opening.
    common::PrintedLines captured;
    auto driver = open();
    ASSERT_TRUE(driver);
    // The opening succeeds with zero biases, so the warning is the only sign that the
    // configuration was of no use.
    EXPECT_EQ(dynamic_cast<NrealLight&>(**driver).biases(), ImuBiases{});
    EXPECT_TRUE(captured.contains("Warning: IMU configuration not found, using default biases")) << captured.text();
}

// The first row has no JSON at all, the second has valid JSON without the IMU key; both must end
// the same way.
INSTANTIATE_TEST_SUITE_P(
    Rows, NrealLightUnbiasedConfig,
    ::testing::Values(UnbiasedConfig{"NoStartToken",
                                     "just some bytes without any start token at all, long enough to look"},
                      UnbiasedConfig{"NoImuKey", config_with("\n\n{\"Camera\":{}}\n\n")}),
    [](const ::testing::TestParamInfo<UnbiasedConfig>& row) { return std::string(row.param.name); });

TEST_F(NrealLightTest, AConfigurationWithoutItsEndTokenFailsTheOpening) {
    // Cut off after the JSON began: the stream is never switched on and the MCU never greeted.
    answer_opening(config_with("\n\n{\"IMU\":{\"device_1\":{\"accel_bias\":[1,2,3]"));
    auto driver = open();
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error(), GlassesError{ge::Other{"Invalid glasses config format (no end token)"}});
    // The last write is not 02 19 01, which comes at the end of a complete opening.
    EXPECT_NE(ov580->writes().back(), (Bytes{0x02, 0x19, 0x01, 0, 0, 0, 0}));
    EXPECT_TRUE(mcu->writes().empty());
    // A failed opening must not leave either device open, or a later attempt could find it in use.
    EXPECT_EQ(mcu->open_connections(), 0);
    EXPECT_EQ(ov580->open_connections(), 0);
}

TEST_F(NrealLightTest, ReadingHandsOutMessagesThenSamplesWithHeartbeats) {
    // An empty text is enough here: the opening succeeds with zero biases, so the samples come out
    // unchanged.
    answer_opening(config_with(""));
    auto driver = open();
    ASSERT_TRUE(driver);
    auto& glasses = **driver;
    // Later counts are taken relative to this, which leaves out the requests of the opening.
    const auto writes_after_open = mcu->writes().size();

    // An answer of the wrong category is set aside during an exchange...
    mcu->queue_report(message('1', '3', "1"));
    mcu->queue_report(message('5', 'P', "away"));
    mcu->queue_report(message('2', '3', "1"));
    // Reads past the two packets that are no answer to it until it meets the one of category '2'.
    EXPECT_TRUE(glasses.set_display_mode(DisplayMode{0}));
    // Both strangers are kept, including the one that will turn out to be no event.
    EXPECT_EQ(dynamic_cast<NrealLight&>(glasses).pending(), 2u);

    // ...and read_event takes the set-aside packets first: the first is dropped (category
    // 1 is no event) and a sample follows; the second becomes its event.
    ov580->queue_report(sensor_report(0, 0, 7000));
    auto first = glasses.read_event();
    ASSERT_TRUE(first && first->has_value());
    // 7000 ns is 7 microseconds.
    EXPECT_EQ(std::get<glasses_event::ImuSample>(**first).timestamp, 7u);
    auto second = glasses.read_event();
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ(**second, GlassesEvent{glasses_event::ProximityAway{}});

    // No heartbeat within 250 ms; one once more time has passed.
    EXPECT_EQ(mcu->writes().size(), writes_after_open + 1);
    // Just past the limit of 250 ms. The clock moves only here, so the heartbeat below must be due
    // to this step.
    time.advance(std::chrono::milliseconds(251));
    ov580->queue_report(sensor_report(0, 0, 8000));
    ASSERT_TRUE(glasses.read_event());
    EXPECT_EQ(mcu->writes().back(), request('@', 'K', "x"));

    // A malformed MCU packet is an error; silence on the OV580 a packet time-out.
    mcu->queue_report(padded(text_bytes("\x02:5\x03"), 64));
    EXPECT_EQ(glasses.read_event().error(), GlassesError{ge::Other{"Malformed packet received"}});
    EXPECT_EQ(glasses.read_event().error(), GlassesError{ge::PacketTimeout{}});
}

TEST_F(NrealLightTest, DisplayModeAndSerial) {
    answer_opening(config_with(""));
    auto driver = open();
    ASSERT_TRUE(driver);
    auto& glasses = **driver;
    // Lets the refusal below prove that an unsupported mode is turned down before anything is
    // sent.
    const auto writes = mcu->writes().size();
    EXPECT_EQ(glasses.set_display_mode(DisplayMode{3}).error(), GlassesError{ge::Other{"Display mode not supported"}});
    EXPECT_EQ(mcu->writes().size(), writes);  // nothing sent

    mcu->queue_report(message('4', '3', "4"));
    // Reading and setting map the modes differently: a reported "4" is read as mode 3, which
    // cannot be set, whereas setting mode 4 sends "4".
    EXPECT_EQ(*glasses.get_display_mode(), DisplayMode{3});
    mcu->queue_report(message('4', '3', "9"));
    EXPECT_EQ(glasses.get_display_mode().error(), GlassesError{ge::Other{"Unknown display mode"}});
    // The answer has the right category and command, but says "2" where "4" was requested, so the
    // setting counts as failed.
    mcu->queue_report(message('2', '3', "2"));
    EXPECT_EQ(glasses.set_display_mode(DisplayMode{4}).error(),
              GlassesError{ge::Other{"Display mode setting unsuccessful"}});
    EXPECT_EQ(mcu->writes().back(), request('1', '3', "4"));
    mcu->queue_report(message('4', 'C', "NR123"));
    EXPECT_EQ(*glasses.serial(), "NR123");
}

TEST_F(NrealLightTest, ExchangesGiveUpOnUnrelatedPacketsAndLongData) {
    answer_opening(config_with(""));
    auto driver = open();
    ASSERT_TRUE(driver);
    // One packet more than an exchange is willing to set aside.
    for (int i = 0; i < 65; ++i) mcu->queue_report(message('5', 'S', ""));
    EXPECT_EQ((*driver)->serial().error(), GlassesError{ge::Other{"Received too many unrelated packets"}});
    // 64 packets are read and kept, then the exchange gives up, so a stream of notices cannot hold
    // it forever.
    EXPECT_EQ(mcu->pending_reads(), 1u);  // the 65th packet was not read
    EXPECT_EQ(dynamic_cast<NrealLight&>(**driver).pending(), 64u);
    // Every set-aside notice comes out of read_event, one per call, before any sample.
    EXPECT_EQ(**(*driver)->read_event(), GlassesEvent{glasses_event::DeviceNotice{}});
}

TEST_F(NrealLightTest, AMissingDeviceIsAHidError) {
    FakeHidProvider only_mcu;
    // The OV580 is left out. The driver needs both devices, so one of them alone must fail the
    // opening.
    only_mcu.add(device_info(0x0486, 0x573C, 0, "/dev/mcu"));
    auto driver = NrealLight::open(context_for(only_mcu));
    ASSERT_FALSE(driver);
    // Only the kind of error is checked, not the details from the HID layer.
    EXPECT_TRUE(std::holds_alternative<ge::HidError>(driver.error()));
}

}  // namespace
