/*
 * Sorts USB ids into glasses families and models. Three constant tables pair product ids with
 * models, and `find_model` searches them both for `kind_from_ids`, which yields the family, and
 * for the model lookups, which yield a model or an error text. The remaining families are matched
 * by constants alone, and the Rokid model comes from a reported byte. The resulting enum value
 * then picks its name and pitch offset by overload. There is no mutable state, so calls may come
 * in any order.
 */
#include "ketterin/glasses_models.hpp"

#include <algorithm>
#include <array>

namespace ketterin {

namespace {

// A model may fill several rows, as `XrealOneModel::OnePro` does with 0x0435 and 0x0436, but a
// product id should stand in one row of a table, because the search stops at the first match.
template <class Model>
struct ProductRow {
    Model model;
    std::uint16_t product_id;
};

constexpr auto xreal_air_products = std::to_array<ProductRow<XrealAirModel>>({
    {XrealAirModel::Air, 0x0424},
    {XrealAirModel::Air2, 0x0428},
    {XrealAirModel::Air2Pro, 0x0432},
    {XrealAirModel::Air2Ultra, 0x0426},
});

// These ids must stay distinct from the XREAL Air ids: `kind_from_ids` searches the Air table
// first, so a shared id would never reach this one.
constexpr auto xreal_one_products = std::to_array<ProductRow<XrealOneModel>>({
    {XrealOneModel::OnePro, 0x0435},
    {XrealOneModel::OnePro, 0x0436},
    {XrealOneModel::One, 0x0437},
    {XrealOneModel::One, 0x0438},
    {XrealOneModel::OneS, 0x043D},
    {XrealOneModel::OneS, 0x043E},
});

constexpr auto viture_products = std::to_array<ProductRow<VitureModel>>({
    {VitureModel::One, 0x1011},
    {VitureModel::One, 0x1013},
    {VitureModel::One, 0x1017},
    {VitureModel::OneLite, 0x1015},
    {VitureModel::OneLite, 0x101B},
    {VitureModel::Pro, 0x1019},
    {VitureModel::Pro, 0x101D},
    {VitureModel::Luma, 0x1131},
    {VitureModel::LumaPro, 0x1121},
    {VitureModel::LumaPro, 0x1141},
    {VitureModel::LumaCyber, 0x1151},
    {VitureModel::LumaUltra, 0x1101},
    {VitureModel::LumaUltra, 0x1104},
    {VitureModel::Beast, 0x1201},
});

// Linear search that deduces the model type and row count from the table, so one body serves all
// three families. An id without a row gives an empty optional.
template <class Model, std::size_t N>
std::optional<Model> find_model(const std::array<ProductRow<Model>, N>& rows, std::uint16_t product_id) {
    for (const auto& row : rows) {
        if (row.product_id == product_id) return row.model;
    }
    return std::nullopt;
}

}  // namespace

// This order is separate from the rule order in `kind_from_ids`, where Nreal is checked before
// Viture; changing one does not change the other.
std::vector<corvell::ArDeviceType> kinds_in_order() {
    using namespace corvell::ar_device;
    return {Xreal{}, XrealOne{}, Viture{}, Rokid{}, RayNeo{}, Nreal{}};
}

// The product id comes first here but second in `is_viture_device`. Both are 16-bit integers, so
// swapped arguments compile without complaint.
std::optional<corvell::ArDeviceType> kind_from_ids(std::uint16_t product_id, std::uint16_t vendor_id) {
    using namespace corvell::ar_device;
    // XREAL product ids are recognised under any vendor id: some hubs and firmwares report
    // the glasses with another vendor.
    if (find_model(xreal_air_products, product_id)) return Xreal{};
    if (find_model(xreal_one_products, product_id)) return XrealOne{};
    // Each vendor id counts only with its own product id: 0x0680 under 0x0486 matches neither pair
    // and falls through to the later rules.
    if ((vendor_id == nreal_mcu_vendor_id && product_id == nreal_mcu_product_id) ||
        (vendor_id == nreal_ov580_vendor_id && product_id == nreal_ov580_product_id)) {
        return Nreal{};
    }
    if (is_viture_device(vendor_id, product_id)) return Viture{};
    if (vendor_id == rayneo_vendor_id && product_id == rayneo_product_id) return RayNeo{};
    // The vendor alone decides, so product 0x0001 is accepted. The XREAL tables are searched
    // earlier, hence 0x0424 under this vendor still gives `Xreal`.
    if (vendor_id == rokid_vendor_id) return Rokid{};
    return std::nullopt;
}

common::Expected<XrealAirModel, ProductLookupError> xreal_air_model(std::uint16_t product_id) {
    if (auto model = find_model(xreal_air_products, product_id)) return *model;
    // The error holds a view of a string literal, which lives as long as the program, so callers
    // may keep it.
    return ProductLookupError{"unsupported XREAL product"};
}

common::Expected<XrealOneModel, ProductLookupError> xreal_one_model(std::uint16_t product_id) {
    if (auto model = find_model(xreal_one_products, product_id)) return *model;
    return ProductLookupError{"unsupported XREAL ONE product"};
}

common::Expected<VitureModel, ProductLookupError> viture_model(std::uint16_t product_id) {
    if (auto model = find_model(viture_products, product_id)) return *model;
    return ProductLookupError{"Unknown Viture product"};
}

bool is_viture_device(std::uint16_t vendor_id, std::uint16_t product_id) {
    return vendor_id == viture_vendor_id && find_model(viture_products, product_id).has_value();
}

RokidModel rokid_model(std::uint8_t model_byte) {
    // This test must precede the parity check, since 2 is even and would otherwise come out as
    // `Air`.
    if (model_byte == 2) return RokidModel::Generic;
    return model_byte % 2 == 1 ? RokidModel::Max : RokidModel::Air;
}

std::string_view model_name(XrealAirModel model) {
    switch (model) {
        case XrealAirModel::Air: return "XREAL Air";
        case XrealAirModel::Air2: return "XREAL Air 2";
        case XrealAirModel::Air2Pro: return "XREAL Air 2 Pro";
        case XrealAirModel::Air2Ultra: return "XREAL Air 2 Ultra";
    }
    // Reached only by a value outside the enumerators. Without a `default` label, compilers that
    // check enum switches can report a model that has no case.
    return "XREAL Air";
}

std::string_view model_name(XrealOneModel model) {
    switch (model) {
        case XrealOneModel::OnePro: return "Xreal OnePro";
        case XrealOneModel::One: return "Xreal One";
        case XrealOneModel::OneS: return "Xreal OneS";
    }
    return "Xreal One";
}

std::string_view model_name(VitureModel model) {
    switch (model) {
        case VitureModel::One: return "Viture One";
        case VitureModel::OneLite: return "Viture One Lite";
        case VitureModel::Pro: return "Viture Pro";
        case VitureModel::Luma: return "Viture Luma";
        case VitureModel::LumaPro: return "Viture Luma Pro";
        case VitureModel::LumaCyber: return "Viture Luma Cyber";
        case VitureModel::LumaUltra: return "Viture Luma Ultra";
        case VitureModel::Beast: return "Viture Beast";
        case VitureModel::Generic: return "Viture";
    }
    return "Viture";
}

std::string_view model_name(RokidModel model) {
    switch (model) {
        case RokidModel::Air: return "Rokid Air";
        case RokidModel::Max: return "Rokid Max";
        case RokidModel::Generic: return "Rokid";
    }
    return "Rokid";
}

std::optional<float> pitch_adjustment(XrealAirModel) { return std::nullopt; }

std::optional<float> pitch_adjustment(XrealOneModel model) {
    // The OnePro's displays are tilted down against its sensor board.
    if (model == XrealOneModel::OnePro) return -35.0f;
    return std::nullopt;
}

std::optional<float> pitch_adjustment(VitureModel model) {
    switch (model) {
        case VitureModel::One:
        case VitureModel::OneLite: return 6.0f;
        case VitureModel::Pro: return 3.0f;
        case VitureModel::Luma:
        case VitureModel::LumaPro:
        case VitureModel::LumaCyber:
        case VitureModel::Beast: return -8.5f;
        // An optional holding 0.0f tests as true, while the one for `Generic` tests as false;
        // callers have to check for presence, not for a nonzero value.
        case VitureModel::LumaUltra: return 0.0f;
        case VitureModel::Generic: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<float> pitch_adjustment(RokidModel) { return std::nullopt; }

}  // namespace ketterin
