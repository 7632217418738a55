// The texts of --imu-filter and --ar-device-type, and the debug forms of what they read as.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tessary/data/tavrex_args.hpp"

namespace {

using corvell::ArDeviceType;
using corvell::ImuFilterType;
namespace imu_filter = corvell::imu_filter;
namespace ar_device = corvell::ar_device;

ImuFilterType filter_of(std::optional<std::string> text) {
    tessary::data::TavrexArgs args;
    args.imu_filter = std::move(text);
    return tessary::data::parse_imu_filter(args);
}

struct FilterCase {
    std::optional<std::string> text;
    ImuFilterType expected;
};

TEST(ImuFilterOption, ReadsWordsAndJson) {
    const FilterCase cases[] = {
        // Absent: the plain filter.
        {std::nullopt, imu_filter::Plain{}},
        // The four words with their default tuning.
        {"plain", imu_filter::Plain{}},
        {"madgwick", imu_filter::Madgwick{0.025}},
        {"mahony", imu_filter::Mahony{0.5, 0.0}},
        {"fusion-ahrs", imu_filter::FusionAhrs{0.5f, 0.0f, 10.0f, 20.0f}},
        // Words are exact: other casing or surrounding blanks fall back to plain.
        {"Madgwick", imu_filter::Plain{}},
        {"MAHONY", imu_filter::Plain{}},
        {" madgwick", imu_filter::Plain{}},
        {"madgwick ", imu_filter::Plain{}},
        {"", imu_filter::Plain{}},
        // JSON objects, by field names and by an array in field order.
        {R"({"Madgwick":{"beta":0.1}})", imu_filter::Madgwick{0.1}},
        {R"({"Mahony":[1.0,0.01]})", imu_filter::Mahony{1.0, 0.01}},
        // Whole numbers are numbers too, narrowed to 32 bits for FusionAhrs.
        {R"({"FusionAhrs":{"gain":1,"gyroscope_range":2000,"acceleration_rejection":10,"magnetic_rejection":20}})",
         imu_filter::FusionAhrs{1.0f, 2000.0f, 10.0f, 20.0f}},
        // Keys that name no field are skipped.
        {R"({"Madgwick":{"beta":0.2,"note":"x"}})", imu_filter::Madgwick{0.2}},
        // A missing field, a repeated field or a short array makes the text unusable.
        {R"({"Mahony":{"kp":1.0}})", imu_filter::Plain{}},
        {R"({"Madgwick":{"beta":0.1,"beta":0.2}})", imu_filter::Plain{}},
        {R"({"Mahony":[1.0]})", imu_filter::Plain{}},
        // Plain as a JSON string or as an object holding null.
        {R"("Plain")", imu_filter::Plain{}},
        {R"({"Plain":null})", imu_filter::Plain{}},
        // A variant with fields cannot be a bare string, and the quoted text is no word.
        {R"("Madgwick")", imu_filter::Plain{}},
        // Only whitespace may follow the value.
        {"{\"Madgwick\":{\"beta\":0.1}}\n", imu_filter::Madgwick{0.1}},
        {"{\"Madgwick\":{\"beta\":0.1}} \t\r\n", imu_filter::Madgwick{0.1}},
        {"{\"Madgwick\":{\"beta\":0.1}}x", imu_filter::Plain{}},
        // A variant name that does not exist, or in other casing.
        {R"({"Kalman":{"q":1}})", imu_filter::Plain{}},
        {R"({"madgwick":{"beta":0.1}})", imu_filter::Plain{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>"));
        EXPECT_EQ(filter_of(c.text), c.expected) << corvell::json::to_debug(filter_of(c.text));
    }
}

TEST(ImuFilterOption, ErrorsNameTheStructVariant) {
    const struct {
        const char* text;
        const char* names;
    } cases[] = {
        // An array too short for the variant.
        {R"({"Madgwick":[]})", "struct variant ImuFilterType::Madgwick with 1 element"},
        {R"({"Mahony":[1.0]})", "struct variant ImuFilterType::Mahony with 2 elements"},
        {R"({"FusionAhrs":[0.5,0.0,10.0]})", "struct variant ImuFilterType::FusionAhrs with 4 elements"},
    };
    for (const auto& c : cases) {
        const auto read = corvell::json::from_json<ImuFilterType>(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_NE(read.error().to_string().find(c.names), std::string::npos) << read.error().to_string();
    }
}

struct DeviceCase {
    const char* text;
    std::optional<ArDeviceType> expected;  // nullopt: counts as absent
};

TEST(ArDeviceTypeOption, ReadsJsonKinds) {
    const DeviceCase cases[] = {
        // Every unit kind as a JSON string.
        {R"("Virtual")", ar_device::Virtual{}},
        {R"("Xreal")", ar_device::Xreal{}},
        {R"("XrealOne")", ar_device::XrealOne{}},
        {R"("Rokid")", ar_device::Rokid{}},
        {R"("Nreal")", ar_device::Nreal{}},
        {R"("RayNeo")", ar_device::RayNeo{}},
        {R"("Viture")", ar_device::Viture{}},
        // A unit kind as an object holding null.
        {R"({"Nreal":null})", ar_device::Nreal{}},
        // The remote source with its address, kept unread.
        {R"({"Remote":"0.0.0.0:4242"})", ar_device::Remote{"0.0.0.0:4242"}},
        // Not JSON: the bare word without quotes.
        {"Xreal", std::nullopt},
        // The remote source needs its address.
        {R"("Remote")", std::nullopt},
        // Names are case-sensitive.
        {R"("xreal")", std::nullopt},
        // A payload where none belongs, or the wrong payload for Remote.
        {R"({"Xreal":1})", std::nullopt},
        {R"({"Remote":4242})", std::nullopt},
        // Whitespace after the value, and nothing else.
        {"\"Rokid\"\r\n", ar_device::Rokid{}},
        {"\"Rokid\";", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = tessary::data::parse_device_type(c.text);
        if (c.expected) {
            ASSERT_TRUE(read.ok()) << read.error().to_string();
            EXPECT_EQ(read.value(), *c.expected);
        } else {
            EXPECT_FALSE(read.ok());
        }
    }
}

TEST(ArDeviceTypeOption, UnknownNameListsTheEightKinds) {
    const auto read = tessary::data::parse_device_type(R"("Hololens")");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(
        read.error().to_string().find("`Virtual`, `Xreal`, `XrealOne`, `Rokid`, `Nreal`, `RayNeo`, `Viture`, `Remote`"),
        std::string::npos)
        << read.error().to_string();
}

TEST(OptionKinds, DebugForms) {
    const struct {
        std::string shown;
        const char* expected;
    } cases[] = {
        {corvell::json::to_debug(ImuFilterType(imu_filter::Plain{})), "Plain"},
        {corvell::json::to_debug(ImuFilterType(imu_filter::Madgwick{})), "Madgwick { beta: 0.025 }"},
        // Whole numbers keep ".0".
        {corvell::json::to_debug(ImuFilterType(imu_filter::Mahony{})), "Mahony { kp: 0.5, ki: 0.0 }"},
        {corvell::json::to_debug(ImuFilterType(imu_filter::FusionAhrs{})),
         "FusionAhrs { gain: 0.5, gyroscope_range: 0.0, acceleration_rejection: 10.0, magnetic_rejection: 20.0 }"},
        {corvell::json::to_debug(ArDeviceType(ar_device::XrealOne{})), "XrealOne"},
        {corvell::json::to_debug(ArDeviceType(ar_device::Remote{"0.0.0.0:4242"})), R"(Remote("0.0.0.0:4242"))"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
