// Every glasses kind the records know is one the program can be asked for, finds on its own
// and documents. The compiler holds a kind to its JSON name and to the opener's dispatch;
// this holds it to the rest: the search order when no kind is named, the list in the
// `--ar-device-type` help and the README's list.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// A glasses kind as the help and the README name it: a unit kind by its quoted name, the
// remote source by its object's quoted key.
struct NamedKind {
    corvell::ArDeviceType kind;
    std::string name;
    bool remote = false;

    // Whether `list` has this kind: a quoted name as it is, the remote source as an object with
    // its key (the address in it is an example).
    bool in(const std::vector<std::string>& list) const {
        return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
            return remote ? entry.rfind("{" + name, 0) == 0 || entry.rfind("{ " + name, 0) == 0 : entry == name;
        });
    }
};

// The lists of glasses kinds in a text: on one line, two or more entries in a row ("A, B, C or
// D"), each a quoted name or the remote source's object, bare or in backticks or single quotes,
// and at least one of them a kind (a list of a record's field names is not one). Asides in
// brackets are left out first, so the example in `"Viture" (quotes included, e.g. '"Xreal"') or
// '{"Remote":...}'` is not taken for an entry and the list goes on past it. A kind named
// elsewhere (an example command, an aside) is in no list: it does not stand in for one missing
// from the list.
std::vector<std::vector<std::string>> kind_lists(const std::string& text, const std::vector<NamedKind>& kinds) {
    const std::string entry = R"((?:`|')?(?:"[A-Za-z]+"|\{ ?"Remote": ?"[^"]*" ?\})(?:`|')?)";
    const std::regex aside(R"( *\([^()]*\))");
    const std::regex list(entry + "(?:(?:, |,? or )" + entry + ")+");
    const std::regex one(entry);
    std::vector<std::vector<std::string>> lists;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string plain = std::regex_replace(line, aside, "");
        for (std::sregex_iterator l(plain.begin(), plain.end(), list), end; l != end; ++l) {
            const std::string found = l->str();
            std::vector<std::string> entries;
            for (std::sregex_iterator e(found.begin(), found.end(), one); e != end; ++e) {
                std::string name = e->str();
                if (name.back() == '`' || name.back() == '\'') name.pop_back();
                if (name.front() == '`' || name.front() == '\'') name.erase(0, 1);
                entries.push_back(name);
            }
            if (std::any_of(kinds.begin(), kinds.end(), [&](const NamedKind& k) { return k.in(entries); })) {
                lists.push_back(std::move(entries));
            }
        }
    }
    return lists;
}

std::string help_text() {
    const std::string argv[] = {"tessary", "--help"};
    const auto outcome = tessary::data::parse_tavrex_args(argv);
    return std::holds_alternative<tessary::data::ParseExit>(outcome) ? std::get<tessary::data::ParseExit>(outcome).text
                                                                     : std::string();
}

TEST(GlassesKinds, EveryKindIsSearchedForOfferedAndDocumented) {
    std::vector<NamedKind> kinds;
    for_each_kind([&](const corvell::ArDeviceType& kind) {
        const bool remote = std::holds_alternative<ar::Remote>(kind);
        auto json = corvell::json::to_json(kind, corvell::json::message_line);
        ASSERT_TRUE(json);
        kinds.push_back({kind, remote ? "\"Remote\"" : json.value(), remote});
    });
    ASSERT_EQ(kinds.size(), std::variant_size_v<corvell::ArDeviceType::variant>);
    const auto order = ketterin::kinds_in_order();
    const auto help = help_text();
    std::ifstream file(TESSARY_README);
    const std::string readme{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(readme.empty()) << TESSARY_README;
    const auto help_lists = kind_lists(help, kinds);
    const auto readme_lists = kind_lists(readme, kinds);
    ASSERT_FALSE(help_lists.empty()) << "no list of glasses kinds in the help:\n" << help;
    ASSERT_FALSE(readme_lists.empty()) << "no list of glasses kinds in " << TESSARY_README;
    for (const NamedKind& named : kinds) {
        SCOPED_TRACE(named.name);
        const bool virtual_kind = std::holds_alternative<ar::Virtual>(named.kind);
        if (!named.remote && !virtual_kind) {
            EXPECT_NE(std::find(order.begin(), order.end(), named.kind), order.end())
                << "not tried when no kind is named (ketterin::kinds_in_order)";
        }
        for (const auto& list : help_lists) {
            EXPECT_TRUE(named.in(list)) << "not in the list of --ar-device-type's help";
        }
        if (virtual_kind) continue;
        for (const auto& list : readme_lists) {
            EXPECT_TRUE(named.in(list)) << "not in the README's list of glasses kinds";
        }
    }
}

}  // namespace
