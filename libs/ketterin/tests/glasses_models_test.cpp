#include "ketterin/glasses_models.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace ketterin;
using corvell::ArDeviceType;
namespace ar = corvell::ar_device;

TEST(KindFromIds, ClassifiesByTheFirstMatchingRule) {
    struct Case {
        std::uint16_t product_id;
        std::uint16_t vendor_id;
        std::optional<ArDeviceType> expected;
    };
    const Case cases[] = {
        {0x0424, 0x3318, ar::Xreal{}},     // XREAL Air under its own vendor
        {0x0424, 0x1234, ar::Xreal{}},     // XREAL Air product ids win under any vendor
        {0x0426, 0x0000, ar::Xreal{}},     // Air 2 Ultra
        {0x0436, 0x9999, ar::XrealOne{}},  // XREAL One product ids win under any vendor
        {0x043E, 0x3318, ar::XrealOne{}},  // last One S id
        {0x0439, 0x3318, std::nullopt},    // XREAL vendor, unknown product
        {0x573C, 0x0486, ar::Nreal{}},     // Nreal Light microcontroller
        {0x0680, 0x05A9, ar::Nreal{}},     // Nreal Light sensor chip
        {0x0680, 0x0486, std::nullopt},    // the two Nreal pairs do not mix
        {0x1201, 0x35CA, ar::Viture{}},    // VITURE Beast
        {0x1103, 0x35CA, std::nullopt},    // VITURE vendor, no VITURE model
        {0x1011, 0x1234, std::nullopt},    // VITURE product under another vendor
        {0xAF50, 0x1BBB, ar::RayNeo{}},    // RayNeo
        {0xAF51, 0x1BBB, std::nullopt},    // RayNeo vendor, other product
        {0x0001, 0x04D2, ar::Rokid{}},     // Rokid: any product of the vendor
        {0x0424, 0x04D2, ar::Xreal{}},     // XREAL product ids come before the Rokid vendor rule
        {0x0000, 0x0000, std::nullopt},    // nothing at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kind_from_ids(c.product_id, c.vendor_id), c.expected)
            << std::hex << "vendor " << c.vendor_id << " product " << c.product_id;
    }
}

TEST(KindsInOrder, TriesSixHardwareKindsStartingWithXrealAir) {
    const std::vector<ArDeviceType> expected{ar::Xreal{}, ar::XrealOne{}, ar::Viture{},
                                             ar::Rokid{}, ar::RayNeo{},   ar::Nreal{}};
    EXPECT_EQ(kinds_in_order(), expected);
}

TEST(ModelLookups, KnowEveryProductIdAndItsNameAndPitch) {
    struct Case {
        std::uint16_t product_id;
        std::string_view name;
        std::optional<float> pitch;
    };
    const Case xreal_one[] = {
        {0x0435, "Xreal OnePro", -35.0f},  // OnePro's tilted displays
        {0x0436, "Xreal OnePro", -35.0f},     {0x0437, "Xreal One", std::nullopt},  {0x0438, "Xreal One", std::nullopt},
        {0x043D, "Xreal OneS", std::nullopt}, {0x043E, "Xreal OneS", std::nullopt},
    };
    for (const auto& c : xreal_one) {
        auto model = xreal_one_model(c.product_id);
        ASSERT_TRUE(model) << c.product_id;
        EXPECT_EQ(model_name(*model), c.name);
        EXPECT_EQ(pitch_adjustment(*model), c.pitch);
    }
    const Case xreal_air[] = {
        {0x0424, "XREAL Air", std::nullopt},
        {0x0428, "XREAL Air 2", std::nullopt},
        {0x0432, "XREAL Air 2 Pro", std::nullopt},
        {0x0426, "XREAL Air 2 Ultra", std::nullopt},
    };
    for (const auto& c : xreal_air) {
        auto model = xreal_air_model(c.product_id);
        ASSERT_TRUE(model) << c.product_id;
        EXPECT_EQ(model_name(*model), c.name);
        EXPECT_EQ(pitch_adjustment(*model), c.pitch);
    }
    const Case viture[] = {
        {0x1011, "Viture One", 6.0f},         {0x1013, "Viture One", 6.0f},
        {0x1017, "Viture One", 6.0f},         {0x1015, "Viture One Lite", 6.0f},
        {0x101B, "Viture One Lite", 6.0f},    {0x1019, "Viture Pro", 3.0f},
        {0x101D, "Viture Pro", 3.0f},         {0x1131, "Viture Luma", -8.5f},
        {0x1121, "Viture Luma Pro", -8.5f},   {0x1141, "Viture Luma Pro", -8.5f},
        {0x1151, "Viture Luma Cyber", -8.5f}, {0x1101, "Viture Luma Ultra", 0.0f},  // present and zero
        {0x1104, "Viture Luma Ultra", 0.0f},  {0x1201, "Viture Beast", -8.5f},
    };
    for (const auto& c : viture) {
        auto model = viture_model(c.product_id);
        ASSERT_TRUE(model) << c.product_id;
        EXPECT_EQ(model_name(*model), c.name);
        EXPECT_EQ(pitch_adjustment(*model), c.pitch);
        EXPECT_TRUE(is_viture_device(viture_vendor_id, c.product_id));
    }
}

TEST(ModelLookups, RefuseUnknownProductsWithTheirFamilyText) {
    EXPECT_EQ(xreal_air_model(0x0435).error().text, "unsupported XREAL product");  // a One id is no Air
    EXPECT_EQ(xreal_one_model(0x0424).error().text, "unsupported XREAL ONE product");
    EXPECT_EQ(viture_model(0x1103).error().text, "Unknown Viture product");
    EXPECT_EQ(viture_model(0x0000).error().text, "Unknown Viture product");
}

TEST(GenericModels, HaveNamesButNoPitch) {
    EXPECT_EQ(model_name(VitureModel::Generic), "Viture");
    EXPECT_EQ(pitch_adjustment(VitureModel::Generic), std::nullopt);  // absent, unlike Luma Ultra's zero
    EXPECT_EQ(model_name(RokidModel::Generic), "Rokid");
}

TEST(RokidModelByte, TwoIsGenericOtherwiseOddMaxEvenAir) {
    struct Case {
        std::uint8_t byte;
        RokidModel expected;
    };
    const Case cases[] = {
        {0, RokidModel::Air},      // even
        {1, RokidModel::Max},      // odd
        {2, RokidModel::Generic},  // the one special value
        {3, RokidModel::Max},     {4, RokidModel::Air}, {255, RokidModel::Max},
    };
    for (const auto& c : cases) EXPECT_EQ(rokid_model(c.byte), c.expected) << int{c.byte};
    EXPECT_EQ(model_name(RokidModel::Air), "Rokid Air");
    EXPECT_EQ(model_name(RokidModel::Max), "Rokid Max");
}

}  // namespace
