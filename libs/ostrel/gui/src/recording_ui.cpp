#include <algorithm>
#include <fmt/format.h>

#include "ostrel/gui/ui.hpp"

namespace ostrel {

const char* widget_kind_name(WidgetKind kind) {
    switch (kind) {
        case WidgetKind::WindowBegin: return "Window";
        case WidgetKind::WindowEnd: return "EndWindow";
        case WidgetKind::Label: return "Label";
        case WidgetKind::Button: return "Button";
        case WidgetKind::Checkbox: return "Checkbox";
        case WidgetKind::Slider: return "Slider";
        case WidgetKind::TextEdit: return "TextEdit";
        case WidgetKind::ProgressBar: return "ProgressBar";
        case WidgetKind::CollapsingHeader: return "Header";
        case WidgetKind::Separator: return "Separator";
        case WidgetKind::SameLine: return "SameLine";
    }
    return "?";
}

std::string RecordedWidget::to_string() const {
    std::string out = widget_kind_name(kind);
    if (!text.empty()) out += " " + text;
    if (!value.empty()) out += " = " + value;
    return out;
}

void RecordingUi::click(std::string_view text) { clicks_.emplace_back(text); }
void RecordingUi::set_value(std::string_view text, float value) { values_[std::string(text)] = value; }
void RecordingUi::set_text(std::string_view id, std::string value) { texts_[std::string(id)] = std::move(value); }
void RecordingUi::set_collapsed(std::string_view title, bool collapsed) { windows_[std::string(title)].collapsed = collapsed; }
void RecordingUi::move_window(std::string_view title, glm::vec2 position) { windows_[std::string(title)].position = position; }

std::vector<std::string> RecordingUi::pending() const {
    std::vector<std::string> out(clicks_.begin(), clicks_.end());
    for (const auto& [k, v] : values_) out.push_back(k);
    for (const auto& [k, v] : texts_) out.push_back(k);
    return out;
}

void RecordingUi::begin_frame() {
    current_.clear();
    window_stack_.clear();
}

std::string RecordingUi::frame_text() const {
    std::string out;
    for (const auto& w : current_) out += w.to_string() + "\n";
    return out;
}

bool RecordingUi::take_click(std::string_view text) {
    auto it = std::find(clicks_.begin(), clicks_.end(), text);
    if (it == clicks_.end()) return false;
    clicks_.erase(it);
    return true;
}

bool RecordingUi::begin_window(std::string_view title, const GuiWindowOptions& options) {
    auto [it, fresh] = windows_.try_emplace(std::string(title));
    auto& state = it->second;
    if (fresh) {
        state.collapsed = !options.default_open;
        state.position = options.default_position.value_or(glm::vec2(60.0f, 60.0f));
    }
    // A click on the title bar's arrow.
    if (take_click(title)) state.collapsed = !state.collapsed;
    window_stack_.emplace_back(title);
    current_.push_back({WidgetKind::WindowBegin, std::string(title), state.collapsed ? "collapsed" : "open"});
    return !state.collapsed;
}

void RecordingUi::end_window() {
    current_.push_back({WidgetKind::WindowEnd, window_stack_.empty() ? "" : window_stack_.back(), ""});
    if (!window_stack_.empty()) window_stack_.pop_back();
}

glm::vec2 RecordingUi::window_position() {
    if (window_stack_.empty()) return glm::vec2(0.0f);
    return windows_[window_stack_.back()].position;
}

void RecordingUi::label(std::string_view text) { current_.push_back({WidgetKind::Label, std::string(text), ""}); }

bool RecordingUi::button(std::string_view text) {
    const bool clicked = take_click(text);
    current_.push_back({WidgetKind::Button, std::string(text), clicked ? "clicked" : ""});
    return clicked;
}

bool RecordingUi::checkbox(std::string_view text, bool& value) {
    const bool clicked = take_click(text);
    if (clicked) value = !value;
    current_.push_back({WidgetKind::Checkbox, std::string(text), value ? "true" : "false"});
    return clicked;
}

bool RecordingUi::slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) {
    bool changed = false;
    if (auto it = values_.find(text); it != values_.end()) {
        float v = it->second;
        if (options.clamp) v = std::clamp(v, min, max);
        changed = v != value;
        value = v;
        values_.erase(it);
    }
    current_.push_back({WidgetKind::Slider, std::string(text), fmt::format("{}{}", value, options.suffix)});
    return changed;
}

bool RecordingUi::text_edit(std::string_view id, std::string& value) {
    bool changed = false;
    if (auto it = texts_.find(id); it != texts_.end()) {
        changed = it->second != value;
        value = std::move(it->second);
        texts_.erase(it);
    }
    current_.push_back({WidgetKind::TextEdit, std::string(id), value});
    return changed;
}

void RecordingUi::progress_bar(float fraction, std::string_view overlay) {
    current_.push_back({WidgetKind::ProgressBar, std::string(overlay), fmt::format("{}", std::clamp(fraction, 0.0f, 1.0f))});
}

bool RecordingUi::collapsing_header(std::string_view text) {
    auto& open = headers_[std::string(text)];
    if (take_click(text)) open = !open;
    current_.push_back({WidgetKind::CollapsingHeader, std::string(text), open ? "open" : "closed"});
    return open;
}

void RecordingUi::separator() { current_.push_back({WidgetKind::Separator, "", ""}); }
void RecordingUi::same_line() { current_.push_back({WidgetKind::SameLine, "", ""}); }

}  // namespace ostrel
