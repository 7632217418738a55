#pragma once
// Which glasses a USB device is: vendor and product ids, the models of each family, the
// names the drivers report and the fixed pitch offsets some models need.
//
// Pure functions over constants. Detection asks `kind_from_ids` about every HID device; a
// family's driver asks its model lookup about the product id it opened; the bridge reads
// the name and pitch offset through the driver.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "corvell/kinds/ar_device_type.hpp"

namespace ketterin {

inline constexpr std::uint16_t xreal_vendor_id = 0x3318;
inline constexpr std::uint16_t viture_vendor_id = 0x35CA;
inline constexpr std::uint16_t rayneo_vendor_id = 0x1BBB;
inline constexpr std::uint16_t rayneo_product_id = 0xAF50;
inline constexpr std::uint16_t rokid_vendor_id = 0x04D2;
// Nreal Light shows up as two USB devices: its microcontroller and its camera/sensor chip.
inline constexpr std::uint16_t nreal_mcu_vendor_id = 0x0486;
inline constexpr std::uint16_t nreal_mcu_product_id = 0x573C;
inline constexpr std::uint16_t nreal_ov580_vendor_id = 0x05A9;
inline constexpr std::uint16_t nreal_ov580_product_id = 0x0680;

enum class XrealAirModel : std::uint8_t { Air, Air2, Air2Pro, Air2Ultra };
enum class XrealOneModel : std::uint8_t { OnePro, One, OneS };
enum class VitureModel : std::uint8_t { One, OneLite, Pro, Luma, LumaPro, LumaCyber, LumaUltra, Beast, Generic };
enum class RokidModel : std::uint8_t { Air, Max, Generic };

// A product id that names no model of the family asked about. Callers treat it as "not a
// supported product" and do not show the text.
struct ProductLookupError {
    std::string_view text;
    friend bool operator==(const ProductLookupError&, const ProductLookupError&) = default;
};

// The kinds tried, in this order, when no kind is asked for. `Virtual` and `Remote` are
// never tried: one names no hardware, the other needs an address.
std::vector<corvell::ArDeviceType> kinds_in_order();

// The family of a USB device; absent for anything that is no supported glasses.
// Never `Virtual` or `Remote`.
std::optional<corvell::ArDeviceType> kind_from_ids(std::uint16_t product_id, std::uint16_t vendor_id);

// Model lookups by product id alone. They never give `Generic`.
common::Expected<XrealAirModel, ProductLookupError> xreal_air_model(std::uint16_t product_id);
common::Expected<XrealOneModel, ProductLookupError> xreal_one_model(std::uint16_t product_id);
common::Expected<VitureModel, ProductLookupError> viture_model(std::uint16_t product_id);

// Vendor 0x35CA and a product id of a known VITURE model.
bool is_viture_device(std::uint16_t vendor_id, std::uint16_t product_id);

// The model byte the Rokid glasses report: 2 is the generic model, other odd values a Max,
// other even values an Air.
RokidModel rokid_model(std::uint8_t model_byte);

// Model names as `GlassesDriver::name` reports them; they also name the calibration and
// glasses-state files, so they must not change.
std::string_view model_name(XrealAirModel model);
std::string_view model_name(XrealOneModel model);
std::string_view model_name(VitureModel model);
std::string_view model_name(RokidModel model);
inline constexpr std::string_view nreal_light_name = "Nreal Light";
inline constexpr std::string_view rayneo_name = "RayNeo";
inline constexpr std::string_view remote_name = "Remote";

// Fixed pitch offsets in degrees for models whose displays sit tilted against their sensors.
// Absent and zero differ: a zero offset is still applied (and logged) by the bridge.
std::optional<float> pitch_adjustment(XrealAirModel model);
std::optional<float> pitch_adjustment(XrealOneModel model);
std::optional<float> pitch_adjustment(VitureModel model);
std::optional<float> pitch_adjustment(RokidModel model);
inline constexpr float rayneo_pitch_adjustment = 15.0f;

}  // namespace ketterin
