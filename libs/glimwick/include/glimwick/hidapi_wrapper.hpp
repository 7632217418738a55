#pragma once
// The HID layer: device records, one opened device, and the process-wide HID context.
//
// `HidProvider` and `HidConnection` are the seam between the drivers and the HID library.
// The program uses the hidapi implementation through `shared_hid_provider()`; tests hand a
// scripted provider to the detection and the drivers instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "corvell/json.hpp"

namespace glimwick {

using common::Expected;

// One HID device as the HID library reports it. A device string the library could not turn
// into text is absent.
struct DeviceInfo {
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::string path;  // platform device path, used to open the device
    std::int32_t interface_number = -1;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t release_number = 0;
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("DeviceInfo",
        corvell::json::field("serial_number", &DeviceInfo::serial_number),
        corvell::json::field("manufacturer", &DeviceInfo::manufacturer),
        corvell::json::field("product", &DeviceInfo::product),
        corvell::json::field("path", &DeviceInfo::path),
        corvell::json::field("interface_number", &DeviceInfo::interface_number),
        corvell::json::field("vendor_id", &DeviceInfo::vendor_id),
        corvell::json::field("product_id", &DeviceInfo::product_id),
        corvell::json::field("release_number", &DeviceInfo::release_number),
        corvell::json::field("usage_page", &DeviceInfo::usage_page),
        corvell::json::field("usage", &DeviceInfo::usage));
    // clang-format on
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// The HID layer's error. Only `OpenHidDeviceWithDeviceInfoError` carries the record that
// could not be opened and only `Other` carries a text (the HID library's own).
struct HidLayerError {
    enum class Kind : std::uint8_t {
        InitializationError,
        OpenHidDeviceError,
        OpenHidDeviceWithDeviceInfoError,
        InvalidZeroSizeData,
        InvalidUTF8,
        ReadError,
        WriteError,
        SendFeatureReportError,
        GetFeatureReportError,
        SetBlockingModeError,
        GetStringError,
        GetIndexedStringError,
        GetReportDescriptorError,
        GetDeviceInfoError,
        WrapSysDeviceError,
        Other,
    };

    Kind kind = Kind::Other;
    std::optional<DeviceInfo> device_info;
    std::string text;

    static HidLayerError of(Kind kind) { return HidLayerError{kind, std::nullopt, {}}; }
    static HidLayerError other(std::string text) { return HidLayerError{Kind::Other, std::nullopt, std::move(text)}; }
    static HidLayerError cannot_open(DeviceInfo info) {
        return HidLayerError{Kind::OpenHidDeviceWithDeviceInfoError, std::move(info), {}};
    }
    friend bool operator==(const HidLayerError&, const HidLayerError&) = default;
};

std::string to_string(const HidLayerError& error);     // display text
std::string debug_string(const HidLayerError& error);  // variant name with its payload
std::ostream& operator<<(std::ostream& out, const HidLayerError& error);

template <class T>
using HidResult = Expected<T, HidLayerError>;

// One opened HID device. Failures carry the HID library's own text in `HidLayerError::Other`.
class HidConnection {
public:
    virtual ~HidConnection() = default;

    // Sends one output report; the number of bytes written.
    virtual HidResult<std::size_t> write(std::span<const std::uint8_t> report) = 0;
    // Blocks for one input report; its length.
    virtual HidResult<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
    // One input report or 0 when nothing arrived within `milliseconds`.
    virtual HidResult<std::size_t> read_timeout(std::span<std::uint8_t> buffer, std::int32_t milliseconds) = 0;
    virtual HidResult<void> set_blocking_mode(bool blocking) = 0;
};

// The HID context: the devices present when it was created, and the ways to open one.
// Every open fails with `OpenHidDeviceError`.
class HidProvider {
public:
    virtual ~HidProvider() = default;

    virtual const std::vector<DeviceInfo>& device_list() const = 0;
    virtual HidResult<std::unique_ptr<HidConnection>> open(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
    virtual HidResult<std::unique_ptr<HidConnection>> open_path(const std::string& path) = 0;
    virtual HidResult<std::unique_ptr<HidConnection>> open_serial(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                  const std::string& serial_number) = 0;
};

// The provider, or `InitializationError` when the HID library could not be started.
using HidContext = Expected<HidProvider*, HidLayerError>;

// The process-wide context over hidapi. Made on the first call from any thread (a thread-safe
// one-time initialisation), with one enumeration of every HID device; that list is kept
// for the rest of the process, so glasses plugged in later are seen only after a restart.
// A failed start stays failed. The context is never torn down: the bridge thread may still
// hold a device when the process exits.
const HidContext& shared_hid_provider();

// Reads that failed in a row. Unplugged glasses fail every read at once, so after `limit` of
// them the failure is reported instead of reading on for ever at full speed.
class FailedReadRun {
public:
    static constexpr int limit = 20;

    // True when this failure ends the run; the count then starts again.
    bool gives_up() {
        if (++count_ < limit) return false;
        count_ = 0;
        return true;
    }
    void succeeded() { count_ = 0; }

private:
    int count_ = 0;
};

}  // namespace glimwick
