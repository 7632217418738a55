#pragma once
// Detection of connected glasses, opening one kind or the first that answers, and the
// device-list lookups the HID-based families open their devices with.
//
//     auto driver = glimwick::open_glasses(kind);       // one kind
//     auto driver = glimwick::any_glasses();            // every kind in turn
//     auto glasses = glimwick::list_connected_glasses();
//
// The free functions use the real machine. `GlassesDetector` does the same over a
// `DriverContext` and a table of openers that are handed in: tests script the HID devices,
// and each family's opener is one entry of `GlassesOpeners`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvell/kinds/ar_device_type.hpp"
#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "glimwick/hidapi_wrapper.hpp"
#include "ketterin/glasses_models.hpp"

namespace glimwick {

// One entry of the connected-glasses list. `kind` is never `Virtual` or `Remote`.
struct ConnectedGlasses {
    std::string product;       // "Unknown" when the device reports none
    std::string manufacturer;  // "Unknown" when the device reports none
    corvell::ArDeviceType kind;
    std::uint16_t product_id = 0;
    std::uint16_t vendor_id = 0;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("ConnectedGlasses",
        corvell::json::field("product", &ConnectedGlasses::product),
        corvell::json::field("manufacturer", &ConnectedGlasses::manufacturer),
        corvell::json::field("kind", &ConnectedGlasses::kind),
        corvell::json::field("product_id", &ConnectedGlasses::product_id),
        corvell::json::field("vendor_id", &ConnectedGlasses::vendor_id));
    // clang-format on
    friend bool operator==(const ConnectedGlasses&, const ConnectedGlasses&) = default;
};

// Opens one family. A failure comes back unchanged from `open_glasses`; `any_glasses` hides it.
using FamilyOpener = std::function<OpenResult(const DriverContext&)>;
using RemoteOpener = std::function<OpenResult(std::string address, const DriverContext&)>;

// One opener per kind that names hardware or a remote source (`Virtual` has none: it never
// opens). A family whose driver is not part of this build answers `NotFound`, as glasses
// that are not attached would.
struct GlassesOpeners {
    FamilyOpener xreal;
    FamilyOpener xreal_one;
    FamilyOpener rokid;
    FamilyOpener nreal;
    FamilyOpener rayneo;
    FamilyOpener viture;
    RemoteOpener remote;

    // The drivers of this build.
    static GlassesOpeners builtin();
};

class GlassesDetector {
public:
    GlassesDetector(DriverContext context, GlassesOpeners openers);

    // The real machine with the drivers of this build.
    static GlassesDetector system();

    // Opens exactly one kind; `Virtual` fails with `NotFound` and touches no device.
    OpenResult open_glasses(corvell::ArDeviceType kind) const;
    // Every kind of `ketterin::kinds_in_order()` in turn; the first driver, else `NotFound`.
    // The individual failures are not reported.
    OpenResult any_glasses() const;
    // The first recognised HID device, and VITURE glasses that only the USB list shows.
    Expected<std::vector<ConnectedGlasses>, GlassesError> scan_connected_glasses() const;
    // The scan, or an empty list when it failed.
    std::vector<ConnectedGlasses> list_connected_glasses() const;

    const DriverContext& context() const { return context_; }

private:
    DriverContext context_;
    GlassesOpeners openers_;
};

OpenResult open_glasses(corvell::ArDeviceType kind);
OpenResult any_glasses();
Expected<std::vector<ConnectedGlasses>, GlassesError> scan_connected_glasses();
std::vector<ConnectedGlasses> list_connected_glasses();

// Lookups over the context's device list, for the families' opens. A failed context gives
// `Other` carrying "Failed to initialize hidapi" (or nothing found, where the result has no
// error).

struct VendorPresence {
    bool found = false;
    std::uint16_t product_id = 0;
    friend bool operator==(const VendorPresence&, const VendorPresence&) = default;
};

// The product id of the first device of that vendor.
VendorPresence vendor_present(const HidContext& hid, std::uint16_t vendor_id);

// The first device with both values that opens; devices that fail to open are passed over.
Expected<std::unique_ptr<HidConnection>, GlassesError> open_by_vendor_and_interface(const HidContext& hid,
                                                                                    std::uint16_t vendor_id,
                                                                                    std::int32_t interface_number);

// The distinct product ids of the vendor's devices, in order of first appearance.
std::optional<std::vector<std::uint16_t>> product_ids_of_vendor(const HidContext& hid, std::uint16_t vendor_id);

struct XrealAirDevice {
    std::unique_ptr<HidConnection> connection;
    ketterin::XrealAirModel model;
};

// The XREAL Air's control interface (first) or sensor interface (second). The first device
// with the wanted interface decides: its open failure is returned as `HidError`.
Expected<XrealAirDevice, GlassesError> find_xreal_air_device(const HidContext& hid, bool second_interface);

std::optional<DeviceInfo> find_rayneo_device(const HidContext& hid);
std::optional<DeviceInfo> find_rokid_device(const HidContext& hid);

// By path; without a path by serial number; without either the record itself is the error.
HidResult<std::unique_ptr<HidConnection>> open_device_record(HidProvider& provider, const DeviceInfo& record);

}  // namespace glimwick
