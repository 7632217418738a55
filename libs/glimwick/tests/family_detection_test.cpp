// Detection lists and opens every HID family from fake device records, with the drivers of
// this build.
#include <gtest/gtest.h>

#include "common/print.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace glimwick::family_test;
namespace ar = corvell::ar_device;

// One row of the table: the fake HID records to plug in, and the kind and name detection must
// report for them. The why text labels a failing row.
struct Family {
    const char* why;
    std::vector<DeviceInfo> records;
    corvell::ArDeviceType kind;
    std::string_view name;
};

DeviceInfo named(DeviceInfo info, const char* product) {
    info.product = product;
    return info;
}

TEST(FamilyDetection, ListsAndOpensEachFamily) {
    // Rows with two records still describe one pair of glasses. The XREAL and VITURE rows put the
    // higher interface number first, so passing does not depend on ascending order.
    const Family families[] = {
        {"XREAL Air: control and sensor interfaces",
         {device_info(0x3318, 0x0432, 4, "/a4"), device_info(0x3318, 0x0432, 3, "/a3")},
         ar::Xreal{},
         "XREAL Air 2 Pro"},
        {"Rokid: the product text names the model",
         {named(device_info(0x04D2, 0x162F, 0, "/r"), "Rokid Max")},
         ar::Rokid{},
         "Rokid Max"},
        {"RayNeo: one interface", {device_info(0x1BBB, 0xAF50, 0, "/n")}, ar::RayNeo{}, "RayNeo"},
        {"VITURE: own protocol when no SDK is found",
         {device_info(0x35CA, 0x1131, 1, "/v1"), device_info(0x35CA, 0x1131, 0, "/v0")},
         ar::Viture{},
         "Viture Luma"},
        {"Nreal Light: microcontroller and camera chip",
         {device_info(0x0486, 0x573C, 0, "/mcu"), device_info(0x05A9, 0x0680, 0, "/ov580")},
         ar::Nreal{},
         "Nreal Light"},
    };
    // An empty directory to search, so that an SDK lying in the real working directory cannot
    // change the VITURE row.
    const auto no_sdk_here = std::filesystem::temp_directory_path() / "family_detection_no_sdk";
    std::filesystem::create_directories(no_sdk_here);
    for (const auto& family : families) {
        FakeHidProvider hid;
        for (const auto& record : family.records) {
            auto& device = hid.add(record);
            // The Nreal Light's camera chip hands out an empty configuration and its
            // microcontroller answers the greetings.
            if (record.vendor_id == 0x05A9) {
                // Replies are matched on the leading bytes of a write and zero-padded to 128
                // bytes.
                device.reply_to({0x02, 0x19}, {padded({0x02, 0x19}, 128)});
                device.reply_to({0x02, 0x14}, {padded({0x02, 0x14}, 128)});
                device.reply_to({0x02, 0x15}, {padded({0x02, 0x00}, 128)});
            }
            if (record.vendor_id == 0x0486) {
                // Unlike reply_to, queued reports are readable without any write, so they must
                // stand in the order the driver reads them.
                for (const char* answer : {"\x02:A:3::0:0:\x03", "\x02:2:L::0:0:\x03", "\x02:2:N::0:0:\x03"}) {
                    device.queue_report(padded(text_bytes(answer), 64));
                }
            }
        }
        auto context = context_for(hid);
        // Every environment variable reads as unset, which keeps the result independent of the
        // machine running the test.
        context.viture.environment = [](const char*) { return std::optional<std::string>{}; };
        context.viture.working_directory = no_sdk_here;
        context.viture.response_wait = std::chrono::milliseconds(0);
        GlassesDetector detector(context, GlassesOpeners::builtin());

        common::PrintedLines quiet;
        const auto listed = detector.list_connected_glasses();
        auto driver = detector.open_glasses(family.kind);
        // Copied into a string because the view may point into the driver, which is destroyed on
        // the next line.
        const std::string name = driver ? std::string((*driver)->name()) : std::string();
        // Empties the pointer but leaves the result itself successful, so the check of driver
        // below still holds.
        if (driver) driver->reset();

        ASSERT_EQ(listed.size(), 1u) << family.why;
        // Comparing the index checks only which family was reported, not what the kind carries.
        EXPECT_EQ(listed.front().kind.index(), family.kind.index()) << family.why;
        ASSERT_TRUE(driver) << family.why << ": " << driver.error();
        EXPECT_EQ(name, family.name) << family.why;
    }
    // A failed ASSERT returns before this and leaves the directory behind; create_directories
    // accepts it on the next run.
    std::filesystem::remove_all(no_sdk_here);
}

}  // namespace
