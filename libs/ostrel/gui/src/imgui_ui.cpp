#include <imgui.h>

#include <algorithm>
#include <string>

#include "imgui_ui.hpp"

namespace ostrel::detail {

namespace {
// ImGui wants NUL-terminated text; labels are short, so one reused buffer does.
const char* cstr(std::string& buffer, std::string_view text) {
    buffer.assign(text);
    return buffer.c_str();
}
}  // namespace

bool ImGuiUi::begin_window(std::string_view title, const GuiWindowOptions& options) {
    if (options.default_position) {
        ImGui::SetNextWindowPos(ImVec2(options.default_position->x, options.default_position->y), ImGuiCond_FirstUseEver);
    }
    if (!options.default_open) ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
    return ImGui::Begin(cstr(buffer_, title));
}

void ImGuiUi::end_window() { ImGui::End(); }

glm::vec2 ImGuiUi::window_position() {
    const auto p = ImGui::GetWindowPos();
    return {p.x, p.y};
}

void ImGuiUi::label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

bool ImGuiUi::button(std::string_view text) { return ImGui::Button(cstr(buffer_, text)); }

bool ImGuiUi::checkbox(std::string_view text, bool& value) { return ImGui::Checkbox(cstr(buffer_, text), &value); }

bool ImGuiUi::slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) {
    // An empty label still needs an id of its own.
    std::string id = text.empty() ? "##slider" + std::to_string(slider_counter_++) : std::string(text);
    // '%' in a suffix would be read as a format directive.
    std::string suffix;
    for (char ch : options.suffix) suffix += ch == '%' ? std::string("%%") : std::string(1, ch);
    std::string format = options.show_value ? "%.3f" + suffix : "";
    ImGuiSliderFlags flags = options.clamp ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None;
    return ImGui::SliderFloat(id.c_str(), &value, min, max, format.c_str(), flags);
}

bool ImGuiUi::text_edit(std::string_view id, std::string& value) {
    char buf[256];
    const auto n = std::min(value.size(), sizeof buf - 1);
    std::copy_n(value.data(), n, buf);
    buf[n] = '\0';
    if (!ImGui::InputText(cstr(buffer_, id), buf, sizeof buf)) return false;
    value = buf;
    return true;
}

void ImGuiUi::progress_bar(float fraction, std::string_view overlay) {
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-1.0f, 0.0f), cstr(buffer_, overlay));
}

bool ImGuiUi::collapsing_header(std::string_view text) { return ImGui::CollapsingHeader(cstr(buffer_, text)); }

void ImGuiUi::separator() { ImGui::Separator(); }

void ImGuiUi::same_line() { ImGui::SameLine(); }

}  // namespace ostrel::detail
