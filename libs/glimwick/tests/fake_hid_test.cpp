// The scripted provider is what every HID family test stands on, so its rules are pinned here.
#include "fake_hid.hpp"

#include <array>

#include <gtest/gtest.h>

namespace {

using namespace glimwick;
using namespace glimwick::testing;

TEST(FakeHid, PlaysReadsInOrderAndAnswersMatchingWrites) {
    FakeHidProvider hid;
    auto& device = hid.add(device_info(0x3318, 0x0424, 3, "/dev/hidraw3"));
    device.queue_report({1, 2, 3}).queue_timeout().queue_failure("gone");
    device.reply_to({0xAA, 0x05}, {{0xAA, 0x05, 0x01}});

    auto connection = hid.open_path("/dev/hidraw3");
    ASSERT_TRUE(connection);
    std::array<std::uint8_t, 2> small{};
    EXPECT_EQ(*(*connection)->read_timeout(small, 250), 2u);  // a longer report is cut to the buffer
    EXPECT_EQ(*(*connection)->read_timeout(small, 250), 0u);  // the scripted time-out
    auto failed = (*connection)->read_timeout(small, 250);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), HidLayerError::other("gone"));

    const std::array<std::uint8_t, 3> command{0xAA, 0x05, 0x00};
    EXPECT_EQ(*(*connection)->write(command), 3u);
    std::array<std::uint8_t, 64> reply{};
    EXPECT_EQ(*(*connection)->read_timeout(reply, 250), 3u);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_EQ(*(*connection)->read_timeout(reply, 250), 0u);  // empty script reads as a time-out
    EXPECT_FALSE((*connection)->read(reply));                 // but a blocking read fails

    EXPECT_EQ(device.writes(), (std::vector<std::vector<std::uint8_t>>{{0xAA, 0x05, 0x00}}));
    EXPECT_EQ(hid.open_calls(), (std::vector<std::string>{"open_path /dev/hidraw3"}));
}

TEST(FakeHid, InjectsOpenAndWriteFailures) {
    FakeHidProvider hid;
    hid.add(device_info(0x35CA, 0x1011, 0, "/dev/a")).fail_open();
    hid.add(device_info(0x35CA, 0x1011, 1, "/dev/b")).fail_writes("write refused");
    EXPECT_EQ(hid.open_path("/dev/a").error().kind, HidLayerError::Kind::OpenHidDeviceError);
    EXPECT_EQ(hid.open_path("/dev/missing").error().kind, HidLayerError::Kind::OpenHidDeviceError);
    auto b = hid.open_path("/dev/b");
    ASSERT_TRUE(b);
    const std::array<std::uint8_t, 1> byte{0};
    EXPECT_EQ((*b)->write(byte).error(), HidLayerError::other("write refused"));
}

}  // namespace
