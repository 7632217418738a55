/*
 * Lists USB devices with their ids and, where they can be found, their product and manufacturer
 * names. libusb supplies ids, bus number and port path; the names are read from text files in
 * sysfs, in a folder whose name is built from bus and ports, so no device has to be opened. The
 * sysfs root and the enumeration are parameters, so either can be replaced.
 */
#include "glimwick/usb.hpp"

#include <libusb.h>

#include <array>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "common/log.hpp"

namespace glimwick {

namespace {

// A file that cannot be opened and one holding nothing but line ends both give nullopt, so a
// returned text is not empty.
std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// Follows the kernel's folder names: bus 1 with ports 2 and 4 gives "1-2.4", and bus 1 without
// ports is the root hub, "usb1".
std::string usb_sysfs_name(std::uint8_t bus, std::span<const std::uint8_t> ports) {
    if (ports.empty()) return fmt::format("usb{}", bus);
    std::string name = fmt::format("{}-{}", bus, ports.front());
    for (const auto port : ports.subspan(1)) name += fmt::format(".{}", port);
    return name;
}

UsbStrings usb_device_strings(const std::filesystem::path& device_folder) {
    return UsbStrings{read_text(device_folder / "product"), read_text(device_folder / "manufacturer")};
}

std::vector<UsbDeviceEntry> enumerate_usb_devices() {
    std::vector<UsbDeviceEntry> found;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        common::log::get("glimwick::usb")->debug("USB enumeration is not available");
        return found;
    }
    libusb_device** devices = nullptr;
    // A failure gives a negative count: the loop then does not run, and there is no list to free.
    const ssize_t count = libusb_get_device_list(context, &devices);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = devices[i];
        libusb_device_descriptor descriptor{};
        // A device whose identity cannot be read is left out.
        if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
        UsbDeviceEntry entry;
        entry.vendor_id = descriptor.idVendor;
        entry.product_id = descriptor.idProduct;
        entry.bus = libusb_get_bus_number(device);
        std::array<std::uint8_t, 8> ports{};
        const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
        // On failure the ports stay unset, which differs from an empty path: list_usb_devices
        // skips the name lookup for the former and looks up the root hub for the latter.
        if (depth >= 0) entry.ports.emplace(ports.begin(), ports.begin() + depth);
        found.push_back(std::move(entry));
    }
    // The 1 also drops the list's reference to each device. This has to happen before libusb_exit
    // ends the context they belong to.
    if (count >= 0) libusb_free_device_list(devices, 1);
    libusb_exit(context);
    return found;
}

std::vector<UsbDeviceInfo> list_usb_devices(const std::filesystem::path& sysfs_root, const UsbEnumeration& enumerate) {
    std::vector<UsbDeviceInfo> found;
    for (const auto& entry : enumerate()) {
        UsbDeviceInfo info;
        info.vendor_id = entry.vendor_id;
        info.product_id = entry.product_id;
        if (entry.ports) {
            auto strings = usb_device_strings(sysfs_root / usb_sysfs_name(entry.bus, *entry.ports));
            info.product = std::move(strings.product);
            info.manufacturer = std::move(strings.manufacturer);
        }
        found.push_back(std::move(info));
    }
    return found;
}

UsbLister usb_lister(std::filesystem::path sysfs_root) {
    // The closure owns its copy of the root, so it can outlive this call, and it lists the devices
    // afresh whenever it is called.
    return [root = std::move(sysfs_root)] { return list_usb_devices(root); };
}

}  // namespace glimwick
