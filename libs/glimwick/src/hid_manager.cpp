/*
 * Finds connected glasses and opens the driver that fits them. `GlassesDetector` joins a
 * `DriverContext` with a table of openers, one for each family, so either can be replaced; the
 * free functions without a HID argument build a system detector for each call. Opening goes from
 * the device kind to the family's opener and then through the wrapper that drops non-finite
 * readings. The remaining functions search the HID list on behalf of the drivers and either return
 * a matching record or open a connection.
 */
#include "glimwick/hid_manager.hpp"
#include "common/overloaded.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "glimwick/nreal_light.hpp"
#include "glimwick/rayneo.hpp"
#include "glimwick/remote_glasses.hpp"
#include "glimwick/rokid.hpp"
#include "glimwick/viture.hpp"
#include "glimwick/xreal_air.hpp"
#include "glimwick/xreal_one.hpp"

namespace glimwick {

namespace {

// The logger is fetched on the first use and kept for the rest of the process.
const auto& logger() {
    static const auto log = common::log::get("glimwick::hid_manager");
    return log;
}

GlassesError hid_init_failed() { return glasses_error::Other{hid_init_failed_text}; }

// Names missing from the device record become "Unknown", so callers always have a text to show.
ConnectedGlasses connected(const std::optional<std::string>& product, const std::optional<std::string>& manufacturer,
                           corvell::ArDeviceType kind, std::uint16_t product_id, std::uint16_t vendor_id) {
    return ConnectedGlasses{product.value_or("Unknown"), manufacturer.value_or("Unknown"), std::move(kind), product_id,
                            vendor_id};
}

bool is_viture(const corvell::ArDeviceType& kind) { return std::holds_alternative<corvell::ar_device::Viture>(kind); }

}  // namespace

GlassesOpeners GlassesOpeners::builtin() {
    GlassesOpeners openers;
    openers.xreal = [](const DriverContext& context) { return XrealAir::open(context); };
    openers.xreal_one = [](const DriverContext& context) { return XrealOne::open(context); };
    openers.rokid = [](const DriverContext& context) { return Rokid::open(context); };
    openers.nreal = [](const DriverContext& context) { return NrealLight::open(context); };
    openers.rayneo = [](const DriverContext& context) { return RayNeo::open(context); };
    openers.viture = [](const DriverContext& context) { return Viture::open(context); };
    // The remote opener alone takes an extra argument, the address, which comes from the device
    // kind and not from the context.
    openers.remote = [](std::string address, const DriverContext& context) {
        return RemoteGlasses::open(address, context);
    };
    return openers;
}

GlassesDetector::GlassesDetector(DriverContext context, GlassesOpeners openers)
    : context_(std::move(context)), openers_(std::move(openers)) {}

GlassesDetector GlassesDetector::system() {
    return GlassesDetector(DriverContext::system(), GlassesOpeners::builtin());
}

// Takes the kind by value, so the remote address can be moved out of it. Virtual glasses have no
// driver and give `NotFound`.
OpenResult GlassesDetector::open_glasses(corvell::ArDeviceType kind) const {
    namespace ar = corvell::ar_device;
    const auto family = [this](const FamilyOpener& opener) -> OpenResult {
        // An empty opener counts as a family that isn't there, so a detector may be built with
        // only some of them set.
        if (!opener) return GlassesError{glasses_error::NotFound{}};
        return opener(context_);
    };
    OpenResult opened = std::visit(
        common::overloaded{
            [](ar::Virtual&) -> OpenResult { return GlassesError{glasses_error::NotFound{}}; },
            [&](ar::Xreal&) { return family(openers_.xreal); },
            [&](ar::XrealOne&) { return family(openers_.xreal_one); },
            [&](ar::Rokid&) { return family(openers_.rokid); },
            [&](ar::Nreal&) { return family(openers_.nreal); },
            [&](ar::RayNeo&) { return family(openers_.rayneo); },
            [&](ar::Viture&) { return family(openers_.viture); },
            [&](ar::Remote& remote) -> OpenResult {
                if (!openers_.remote) return GlassesError{glasses_error::NotFound{}};
                return openers_.remote(std::move(remote.address), context_);
            },
        },
        static_cast<corvell::ArDeviceType::variant&>(kind));
    if (!opened) return opened;
    // Each driver opened through the detector gets the filter here, so the openers need not add it
    // themselves.
    return drop_non_finite(std::move(opened).value());
}

// Tries the kinds in their listed order and returns the first that opens, so the order decides
// which glasses win when several are connected. The error of each failed attempt is dropped, and
// the caller sees only `NotFound`.
OpenResult GlassesDetector::any_glasses() const {
    for (auto& kind : ketterin::kinds_in_order()) {
        auto opened = open_glasses(std::move(kind));
        if (opened) return opened;
    }
    return GlassesError{glasses_error::NotFound{}};
}

// The result holds at most one entry from the HID list, followed by any VITURE glasses found on
// the USB bus. With XREAL glasses on HID and VITURE glasses on USB it has two entries, XREAL
// first.
Expected<std::vector<ConnectedGlasses>, GlassesError> GlassesDetector::scan_connected_glasses() const {
    const HidContext& hid = context_.hid();
    if (!hid) return hid_init_failed();

    std::vector<ConnectedGlasses> found;
    for (const auto& device : (*hid)->device_list()) {
        auto kind = ketterin::kind_from_ids(device.product_id, device.vendor_id);
        // Only the first recognised HID device is listed.
        if (kind && found.empty()) {
            found.push_back(
                connected(device.product, device.manufacturer, std::move(*kind), device.product_id, device.vendor_id));
        }
    }
    // Stops before the USB search, which would list the same VITURE glasses a second time.
    if (!found.empty() && is_viture(found.front().kind)) return found;

    // VITURE glasses sometimes miss from the HID list while the USB bus shows them.
    logger()->debug("Viture is not present in hidapi, trying to get it from usb devices");
    std::vector<ConnectedGlasses> from_usb;
    if (context_.usb_devices) {
        for (const auto& device : context_.usb_devices()) {
            if (!ketterin::is_viture_device(device.vendor_id, device.product_id)) continue;
            from_usb.push_back(connected(device.product, device.manufacturer, corvell::ar_device::Viture{},
                                         device.product_id, device.vendor_id));
        }
    }
    if (!from_usb.empty()) {
        logger()->debug("Viture found in usb devices");
        std::move(from_usb.begin(), from_usb.end(), std::back_inserter(found));
    }
    return found;
}

// A HID layer that failed to start looks the same as no glasses here; call
// `scan_connected_glasses` to tell them apart.
std::vector<ConnectedGlasses> GlassesDetector::list_connected_glasses() const {
    auto scanned = scan_connected_glasses();
    if (!scanned) return {};
    return std::move(scanned).value();
}

OpenResult open_glasses(corvell::ArDeviceType kind) { return GlassesDetector::system().open_glasses(std::move(kind)); }

OpenResult any_glasses() { return GlassesDetector::system().any_glasses(); }

Expected<std::vector<ConnectedGlasses>, GlassesError> scan_connected_glasses() {
    return GlassesDetector::system().scan_connected_glasses();
}

std::vector<ConnectedGlasses> list_connected_glasses() { return GlassesDetector::system().list_connected_glasses(); }

// Reports the product id of the vendor's first entry in the list, even if others follow. A null
// provider gives the same default result as an absent vendor.
VendorPresence vendor_present(const HidContext& hid, std::uint16_t vendor_id) {
    if (!hid) return {};
    for (const auto& device : (*hid)->device_list()) {
        if (device.vendor_id == vendor_id) return VendorPresence{true, device.product_id};
    }
    return {};
}

// A matching device that can't be opened is passed over for the next match. `NotFound` can
// therefore also mean that matches were listed but none would open.
Expected<std::unique_ptr<HidConnection>, GlassesError> open_by_vendor_and_interface(const HidContext& hid,
                                                                                    std::uint16_t vendor_id,
                                                                                    std::int32_t interface_number) {
    if (!hid) return hid_init_failed();
    for (const auto& device : (*hid)->device_list()) {
        if (device.vendor_id != vendor_id || device.interface_number != interface_number) continue;
        auto connection = open_device_record(**hid, device);
        if (connection) return std::move(connection).value();
    }
    return GlassesError{glasses_error::NotFound{}};
}

// Nothing means that there is no HID layer, while an empty list means that no device of this
// vendor is connected.
std::optional<std::vector<std::uint16_t>> product_ids_of_vendor(const HidContext& hid, std::uint16_t vendor_id) {
    if (!hid) return std::nullopt;
    std::vector<std::uint16_t> ids;
    for (const auto& device : (*hid)->device_list()) {
        // One device can appear once for each of its interfaces, so repeated ids are skipped; the
        // order of first appearance is kept.
        if (device.vendor_id == vendor_id && std::find(ids.begin(), ids.end(), device.product_id) == ids.end()) {
            ids.push_back(device.product_id);
        }
    }
    return ids;
}

// Called once for each interface of the same glasses: false selects the control interface, true
// the sensor interface.
Expected<XrealAirDevice, GlassesError> find_xreal_air_device(const HidContext& hid, bool second_interface) {
    if (!hid) return hid_init_failed();
    for (const auto& device : (*hid)->device_list()) {
        if (device.vendor_id != ketterin::xreal_vendor_id) continue;
        auto model = ketterin::xreal_air_model(device.product_id);
        if (!model) continue;
        // The Air 2 Ultra puts its control and sensor interfaces at other numbers.
        const bool ultra = *model == ketterin::XrealAirModel::Air2Ultra;
        // The Ultra uses 2 for control and 8 for sensors, the other models 3 and 4.
        const std::int32_t wanted = ultra ? (second_interface ? 8 : 2) : (second_interface ? 4 : 3);
        if (device.interface_number != wanted) continue;
        auto connection = open_device_record(**hid, device);
        // Here the first match decides: if it can't be opened, the search ends with the HID error
        // instead of trying further entries, so the cause reaches the caller.
        if (!connection) return GlassesError{glasses_error::HidError{std::move(connection).error()}};
        return XrealAirDevice{std::move(connection).value(), *model};
    }
    return GlassesError{glasses_error::NotFound{}};
}

// Returns a copy of the record and opens nothing. A null provider and absent glasses both give
// nothing.
std::optional<DeviceInfo> find_rayneo_device(const HidContext& hid) {
    if (!hid) return std::nullopt;
    for (const auto& device : (*hid)->device_list()) {
        if (device.vendor_id == ketterin::rayneo_vendor_id && device.product_id == ketterin::rayneo_product_id) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<DeviceInfo> find_rokid_device(const HidContext& hid) {
    if (!hid) return std::nullopt;
    for (const auto& device : (*hid)->device_list()) {
        // Any product of this vendor matches, unlike the RayNeo search above, which also compares
        // the product id.
        if (device.vendor_id == ketterin::rokid_vendor_id) return device;
    }
    return std::nullopt;
}

// The path comes first because it names one exact entry, while ids and serial number can be shared
// by several interfaces of a device. A record with neither path nor serial number gives an error
// built from the record, without calling the provider.
HidResult<std::unique_ptr<HidConnection>> open_device_record(HidProvider& provider, const DeviceInfo& record) {
    if (!record.path.empty()) return provider.open_path(record.path);
    if (record.serial_number) return provider.open_serial(record.vendor_id, record.product_id, *record.serial_number);
    return HidLayerError::cannot_open(record);
}

}  // namespace glimwick
