#include "glimwick/usb.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace glimwick;
namespace fs = std::filesystem;

TEST(UsbLookup, SysfsNamesFollowTheBusAndPortPath) {
    struct Case {
        std::uint8_t bus;
        std::vector<std::uint8_t> ports;
        std::string name;
    };
    const Case cases[] = {
        {1, {}, "usb1"},            // a root hub has no port path
        {1, {2}, "1-2"},            // a device on a root port
        {3, {2, 4, 1}, "3-2.4.1"},  // behind two hubs
    };
    for (const auto& c : cases) EXPECT_EQ(usb_sysfs_name(c.bus, c.ports), c.name);
}

TEST(UsbLookup, StringsComeFromTheDeviceFolder) {
    const fs::path root = fs::temp_directory_path() / ("usb_tree_" + std::to_string(::getpid()));
    fs::create_directories(root / "1-2");
    fs::create_directories(root / "1-3");
    fs::create_directories(root / "1-4");
    std::ofstream(root / "1-2" / "product") << "VITURE Beast\n";
    std::ofstream(root / "1-2" / "manufacturer") << "VITURE\n";
    std::ofstream(root / "1-3" / "product") << "";  // an empty text counts as none

    struct Case {
        const char* folder;
        std::optional<std::string> product;
        std::optional<std::string> manufacturer;
    };
    const Case cases[] = {
        {"1-2", "VITURE Beast", "VITURE"},
        {"1-3", std::nullopt, std::nullopt},
        {"1-4", std::nullopt, std::nullopt},  // a device that reports no strings
        {"9-9", std::nullopt, std::nullopt},  // no folder at all
    };
    for (const auto& c : cases) {
        const auto strings = usb_device_strings(root / c.folder);
        EXPECT_EQ(strings.product, c.product) << c.folder;
        EXPECT_EQ(strings.manufacturer, c.manufacturer) << c.folder;
    }
    fs::remove_all(root);
}

TEST(UsbLookup, ListingDescribesEveryEnumeratedDeviceInOrder) {
    const fs::path root = fs::temp_directory_path() / ("usb_list_" + std::to_string(::getpid()));
    fs::create_directories(root / "1-2");
    fs::create_directories(root / "3-2.4.1");
    std::ofstream(root / "1-2" / "product") << "VITURE Pro\n";
    std::ofstream(root / "3-2.4.1" / "product") << "Keyboard\n";
    std::ofstream(root / "3-2.4.1" / "manufacturer") << "ACME\n";

    const std::vector<UsbDeviceEntry> entries = {
        {0x35CA, 0x1201, 1, std::vector<std::uint8_t>{2}},        // texts from its folder
        {0x1D6B, 0x0002, 1, std::vector<std::uint8_t>{}},         // a root hub, with no folder here
        {0x046D, 0xC31C, 3, std::vector<std::uint8_t>{2, 4, 1}},  // behind two hubs
        {0x35CA, 0x1000, 2, std::nullopt},                        // no port path: no texts, still listed
    };
    const auto devices = list_usb_devices(root, [&] { return entries; });
    const std::vector<UsbDeviceInfo> expected = {
        {0x35CA, 0x1201, "VITURE Pro", std::nullopt},
        {0x1D6B, 0x0002, std::nullopt, std::nullopt},
        {0x046D, 0xC31C, "Keyboard", "ACME"},
        {0x35CA, 0x1000, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(devices, expected);
    // A system that cannot be asked gives an empty list, not a failure.
    EXPECT_TRUE(list_usb_devices(root, [] { return std::vector<UsbDeviceEntry>{}; }).empty());
    fs::remove_all(root);
}

}  // namespace
