#pragma once
// The USB devices the system knows, for VITURE glasses that the HID list misses. Only
// identifiers and texts are read: no device is opened and nothing is sent.
//
// Identifiers come from libusb's enumeration; the product and manufacturer texts from the
// strings the kernel keeps for each device under sysfs, since libusb would have to open the
// device to ask it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "glimwick/driver_context.hpp"

namespace glimwick {

inline const std::filesystem::path default_usb_sysfs_root{"/sys/bus/usb/devices"};

// One device as the enumeration reports it, before its texts are looked up.
struct UsbDeviceEntry {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint8_t bus = 0;
    // The port path from the root hub; none when the system could not tell it.
    std::optional<std::vector<std::uint8_t>> ports;
};

// The system's USB devices, in its order; devices whose identity cannot be read are left
// out, and a system that cannot be asked gives none. libusb's enumeration in the program.
using UsbEnumeration = std::function<std::vector<UsbDeviceEntry>()>;
std::vector<UsbDeviceEntry> enumerate_usb_devices();

// Enumerates afresh on every call and looks up each device's texts under `sysfs_root`; an
// empty list when the system cannot be asked.
std::vector<UsbDeviceInfo> list_usb_devices(const std::filesystem::path& sysfs_root = default_usb_sysfs_root,
                                            const UsbEnumeration& enumerate = enumerate_usb_devices);

// `list_usb_devices` as the drivers' seam.
UsbLister usb_lister(std::filesystem::path sysfs_root = default_usb_sysfs_root);

// The sysfs name of a device: "usb1" for a root hub, else "1-2.4" (bus, then the port path).
std::string usb_sysfs_name(std::uint8_t bus, std::span<const std::uint8_t> ports);

struct UsbStrings {
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
};

// The texts of one device folder; a missing or empty file is an absent text.
UsbStrings usb_device_strings(const std::filesystem::path& device_folder);

}  // namespace glimwick
