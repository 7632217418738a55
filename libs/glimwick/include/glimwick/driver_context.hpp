#pragma once
// What the drivers reach outside themselves for: the HID context, the USB device list, a
// clock and the network endpoints. `DriverContext::system()` is the real machine; tests
// build one with a scripted HID provider, their own clock and local endpoints.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glimwick/hidapi_wrapper.hpp"

namespace glimwick {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The monotonic clock of the machine.
Clock steady_clock();

// One attached USB device as the platform's USB enumeration reports it.
struct UsbDeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    friend bool operator==(const UsbDeviceInfo&, const UsbDeviceInfo&) = default;
};

// Enumerates the attached USB devices afresh on every call; never fails (an empty list).
using UsbLister = std::function<std::vector<UsbDeviceInfo>()>;

struct LinkAddress {
    std::string host;
    std::uint16_t port = 0;
};

struct XrealOneOptions {
    // The glasses' own end of the small network they open over USB.
    LinkAddress glasses_link_address{"169.254.2.1", 52998};
    std::chrono::milliseconds connect_timeout{2000};
    // Glasses that send nothing for this long are taken as gone.
    std::chrono::milliseconds silence_limit{2000};
    // The longest one read waits, so the bridge can take its commands in between.
    std::chrono::milliseconds read_slice{100};
};

struct RemoteOptions {
    // The longest one read waits; a quiet sender is normal, so running out is not an error.
    std::chrono::milliseconds read_slice{100};
};

// Reads one environment variable; nothing when it is unset or not valid text.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
Environment process_environment();

struct VitureOptions {
    // `VITURE_SDK_PATH` and `VITURE_USE_RAW_IMU_MODE` are read through this.
    Environment environment;
    // The vendor library is searched in this folder and in its "viture_sdk" folder.
    std::filesystem::path working_directory{"."};
    // The vendor's provider wants a pause between its set-up and its start.
    std::chrono::milliseconds start_delay{1000};
    // The own-protocol backend's pause before it reads the answer to its rate command.
    std::chrono::milliseconds response_wait{100};
    // The longest one read of the vendor library's events waits.
    std::chrono::milliseconds read_slice{100};
    // A vendor library that delivers nothing for this long has lost its glasses.
    std::chrono::milliseconds silence_limit{2000};
};

struct DriverContext {
    // Asked only by the kinds that need HID, so opening a remote source never starts hidapi.
    std::function<const HidContext&()> hid;
    UsbLister usb_devices;
    Clock clock;
    XrealOneOptions xreal_one;
    RemoteOptions remote;
    VitureOptions viture;

    // hidapi's process-wide context, the machine's USB list and clock, the real endpoints.
    static DriverContext system();
};

}  // namespace glimwick
