// Every glasses kind the records know is one the program can be asked for, finds on its own
// and documents. The compiler holds a kind to its JSON name and to the opener's dispatch;
// this holds it to the rest: the search order when no kind is named, the `--ar-device-type`
// help and the README's list.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "corvell/json.hpp"
#include "corvell/kinds/ar_device_type.hpp"
#include "ketterin/glasses_models.hpp"
#include "tessary/data/tavrex_args.hpp"

namespace {

namespace ar = corvell::ar_device;

template <class F, std::size_t... I>
void for_each_kind(F&& f, std::index_sequence<I...>) {
    (f(corvell::ArDeviceType(std::in_place_index<I>)), ...);
}

template <class F>
void for_each_kind(F&& f) {
    for_each_kind(std::forward<F>(f), std::make_index_sequence<std::variant_size_v<corvell::ArDeviceType::variant>>());
}

std::string help_text() {
    const std::string argv[] = {"tessary", "--help"};
    const auto outcome = tessary::data::parse_tavrex_args(argv);
    return std::holds_alternative<tessary::data::ParseExit>(outcome) ? std::get<tessary::data::ParseExit>(outcome).text
                                                                     : std::string();
}

TEST(GlassesKinds, EveryKindIsSearchedForOfferedAndDocumented) {
    const auto order = ketterin::kinds_in_order();
    const auto help = help_text();
    std::ifstream file(TESSARY_README);
    const std::string readme{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(readme.empty()) << TESSARY_README;
    for_each_kind([&](const corvell::ArDeviceType& kind) {
        const bool remote = std::holds_alternative<ar::Remote>(kind);
        const bool hardware = !remote && !std::holds_alternative<ar::Virtual>(kind);
        auto json = corvell::json::to_json(kind, corvell::json::message_line);
        ASSERT_TRUE(json);
        // A unit kind is its quoted name; the remote source its object, named by its key.
        const std::string name = remote ? "\"Remote\"" : json.value();
        SCOPED_TRACE(name);
        if (hardware) {
            EXPECT_NE(std::find(order.begin(), order.end(), kind), order.end())
                << "not tried when no kind is named (ketterin::kinds_in_order)";
        }
        EXPECT_NE(help.find(name), std::string::npos) << "not offered by --ar-device-type's help";
        if (!std::holds_alternative<ar::Virtual>(kind)) {
            EXPECT_NE(readme.find(remote ? "{" + name : "`" + name + "`"), std::string::npos)
                << "not in the README's list of glasses kinds";
        }
    });
}

}  // namespace
