// Any bytes: the readers either fail with an error or produce a value whose written
// text reads back and writes again identically, in both layouts.
//
// Numbers beyond the 32-bit range read into a 32-bit field become infinite, which no
// text can carry back; the writers refuse those (NonFinite::Fail) and the round trip is
// not checked for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "test_records.hpp"

namespace {

template <class T>
void check(std::string_view bytes) {
    auto value = corvell::json::from_json<T>(bytes);
    if (!value) {
        if (value.error().to_string().empty()) std::abort();
        return;
    }
    (void)corvell::json::to_debug(*value);
    for (auto layout : {corvell::json::Layout::Compact, corvell::json::Layout::Pretty}) {
        const corvell::json::WriteOptions options{layout, corvell::json::NonFinite::Fail};
        auto text = corvell::json::to_json(*value, options);
        if (!text) return;
        auto again = corvell::json::from_json<T>(*text);
        if (!again) std::abort();
        auto text_again = corvell::json::to_json(*again, options);
        if (!text_again || *text_again != *text) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check<corvell_test::Launch>(bytes);
    check<corvell_test::Message>(bytes);
    check<corvell_test::HotKeys>(bytes);
    check<corvell_test::Settings>(bytes);
    check<corvell::json::Value>(bytes);
    return 0;
}
