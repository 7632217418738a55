#pragma once
// A window of another program as the companion describes a picked window: its X id, its
// title and its size, shown as a window screen.

#include <cstdint>
#include <optional>
#include <string>

#include "corvell/records/rendering_window.hpp"
#include "trevolt/targets.hpp"

namespace tessary_test {

inline corvell::RenderingWindow picked_window(std::uint32_t id, const std::string& title, std::uint32_t width,
                                              std::uint32_t height) {
    corvell::RenderingWindow r;
    r.id = id;
    r.name = title;
    r.friendly_name = title;
    r.width = width;
    r.height = height;
    r.window_type = corvell::rendering_window_type::PickedTarget{true};
    return r;
}

// The window titled `title` among the capture's targets, as such a record; none while it is
// not listed.
inline std::optional<corvell::RenderingWindow> listed_window(const std::string& title) {
    auto targets = trevolt::list_targets();
    if (!targets) return std::nullopt;
    for (const auto& t : *targets) {
        if (t.kind != trevolt::CaptureTarget::Kind::Window || t.info.title != title) continue;
        return picked_window(t.info.target_id, t.info.title, t.info.size.width, t.info.size.height);
    }
    return std::nullopt;
}

}  // namespace tessary_test
