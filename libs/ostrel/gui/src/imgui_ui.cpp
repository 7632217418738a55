#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/log.hpp"
#include "imgui_ui.hpp"

namespace ostrel::detail {

namespace {

auto logger() { return common::log::get("ostrel::gui"); }

// ImGui wants NUL-terminated text with the icons where its font has them; labels are short,
// so one reused buffer does.
const char* cstr(std::string& buffer, std::string_view text) {
    buffer.clear();
    append_drawable(buffer, text);
    return buffer.c_str();
}

std::size_t utf8_length(const char* text, int bytes) {
    std::size_t n = 0;
    for (int i = 0; i < bytes; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// ImGui draws a label only up to a "##" in it (what follows names the widget, and "###"
// restarts its ID): a word joiner, which takes no room, between two marks shows them as they
// are.
std::string shown_whole(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '#' && i + 1 < text.size() && text[i + 1] == '#') out += "\u2060";
    }
    return out;
}

struct EditTarget {
    std::string* text;
    std::optional<std::size_t> max_length;
};

// Lets the field grow with the string it edits, and keeps it within its length in
// characters (ImGui's own limit counts bytes, and would split a character).
int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* target = static_cast<EditTarget*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        target->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = target->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && target->max_length) {
        while (utf8_length(data->Buf, data->BufTextLen) > *target->max_length) {
            // Drop the character before the cursor: the one just typed or pasted.
            const int end = data->CursorPos > 0 ? data->CursorPos : data->BufTextLen;
            int start = end - 1;
            while (start > 0 && (static_cast<unsigned char>(data->Buf[start]) & 0xC0) == 0x80) --start;
            data->DeleteChars(start, end - start);
        }
    }
    return 0;
}

}  // namespace

void ImGuiUi::begin_frame() {
    frames_.clear();
    used_ids_.clear();
    header_copies_.clear();
    collisions_.clear();
}

const char* ImGuiUi::interactive(std::string_view text) {
    // An empty label would take the window's own ID at its root, which ImGui refuses; "##"
    // shows nothing as well and has an ID of its own.
    const char* label = cstr(buffer_, text.empty() ? std::string_view("##") : text);
    note_id(ImGui::GetID(label), text);
    return label;
}

void ImGuiUi::note_id(unsigned id, std::string_view text) {
    if (!used_ids_.insert(id).second) {
        collisions_.emplace_back(text);
        // Once per ID for the run: the same menu repeats the mistake every frame.
        if (reported_.insert(id).second) {
            logger()->warn(
                "two GUI widgets share the ID of \"{}\"; the second cannot be used (give each its own "
                "ID scope)",
                text);
        }
    }
}

bool ImGuiUi::begin_window(std::string_view title, const GuiWindowOptions& options) {
    if (options.default_position) {
        ImGui::SetNextWindowPos(ImVec2(options.default_position->x, options.default_position->y),
                                ImGuiCond_FirstUseEver);
    }
    if (!options.default_open && !start_open_) ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
    const ImGuiWindowFlags flags = options.fit_content ? ImGuiWindowFlags_AlwaysAutoResize : ImGuiWindowFlags_None;
    return ImGui::Begin(cstr(buffer_, title), nullptr, flags);
}

void ImGuiUi::end_window() { ImGui::End(); }

glm::vec2 ImGuiUi::window_position() {
    const auto p = ImGui::GetWindowPos();
    return {p.x, p.y};
}

void ImGuiUi::push_id(std::string_view id) { ImGui::PushID(id.data(), id.data() + id.size()); }

void ImGuiUi::pop_id() { ImGui::PopID(); }

void ImGuiUi::label(std::string_view text) {
    const char* shown = cstr(buffer_, text);
    ImGui::TextUnformatted(shown, shown + buffer_.size());
}

void ImGuiUi::text(std::string_view text, const TextStyle& style) {
    const bool small = style.size > 0.0f && style.size <= fonts_.small_size + 0.5f;
    ImFont* font = style.strong ? (small ? fonts_.strong_small : fonts_.strong)
                                : (small ? fonts_.small : fonts_.regular);
    if (font) ImGui::PushFont(font);
    // Sizes without a font of their own scale the nearest one.
    const float own = font ? font->FontSize : ImGui::GetFontSize();
    const bool scaled = style.size > 0.0f && std::abs(style.size - own) > 0.5f;
    if (scaled) ImGui::SetWindowFontScale(style.size / own);
    if (style.color) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(style.color->r, style.color->g, style.color->b, 255));
    }
    const char* shown = cstr(buffer_, text);
    ImGui::TextUnformatted(shown, shown + buffer_.size());
    if (style.color) ImGui::PopStyleColor();
    if (scaled) ImGui::SetWindowFontScale(1.0f);
    if (font) ImGui::PopFont();
}

bool ImGuiUi::button(std::string_view text) { return ImGui::Button(interactive(text)); }

bool ImGuiUi::checkbox(std::string_view text, bool& value) { return ImGui::Checkbox(interactive(text), &value); }

bool ImGuiUi::slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) {
    // '%' in a suffix would be read as a format directive.
    std::string suffix;
    for (char ch : options.suffix) suffix += ch == '%' ? std::string("%%") : std::string(1, ch);
    const std::string format = options.show_value ? "%.3f" + suffix : "";
    const ImGuiSliderFlags flags = options.clamp ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None;
    const float before = value;
    if (!ImGui::SliderFloat(interactive(text), &value, min, max, format.c_str(), flags)) return false;
    if (std::isfinite(value)) return true;
    value = before;
    return false;
}

bool ImGuiUi::text_edit(std::string_view id, std::string& value, const TextEditOptions& options) {
    const std::string label = interactive(id);
    const std::string hint = drawable_text(options.hint);
    if (options.width) ImGui::SetNextItemWidth(*options.width);
    EditTarget target{&value, options.max_length};
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
    return ImGui::InputTextWithHint(label.c_str(), hint.c_str(), value.data(), value.capacity() + 1, flags,
                                    edit_callback, &target);
}

void ImGuiUi::progress_bar(float fraction, std::string_view overlay) {
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-1.0f, 0.0f), cstr(buffer_, overlay));
}

bool ImGuiUi::collapsing_header(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The ID comes from the whole text, which is also shown whole: a title may hold "##".
    const ImGuiID shared = ImHashData(text.data(), text.size(), window->IDStack.back());
    // Headers of one ID path share their open state, but each is a widget of its own: the
    // first has the path's ID, each later one an ID made from its number, and follows the
    // shared state (a click on any of them changes it for all).
    const int copy = header_copies_[shared]++;
    const ImGuiID id = copy == 0 ? shared : ImHashData(&copy, sizeof copy, shared);
    // What ImGui's own ID lookup does: a header held down over several frames stays the
    // active widget, so that its release still counts as the click.
    ImGui::KeepAliveID(id);
    note_id(id, text);
    ImGuiStorage* storage = window->DC.StateStorage;
    const ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_CollapsingHeader |
                                     (start_open_ ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None);
    if (copy > 0) ImGui::SetNextItemOpen(storage->GetInt(shared, start_open_ ? 1 : 0) != 0, ImGuiCond_Always);
    const std::string shown = drawable_text(shown_whole(text));
    const bool open = ImGui::TreeNodeBehavior(id, flags, shown.c_str(), shown.c_str() + shown.size());
    if (copy > 0) storage->SetInt(shared, open ? 1 : 0);
    return open;
}

bool ImGuiUi::begin_combo(std::string_view id, std::string_view shown) {
    // The id names the combo box; "##" keeps it from being drawn as a label.
    const std::string label = interactive("##" + std::string(id));
    const std::string preview = drawable_text(shown);
    return ImGui::BeginCombo(label.c_str(), preview.c_str());
}

bool ImGuiUi::selectable(std::string_view text, bool selected) {
    return ImGui::Selectable(interactive(text), selected);
}

void ImGuiUi::end_combo() { ImGui::EndCombo(); }

void ImGuiUi::separator() { ImGui::Separator(); }

void ImGuiUi::same_line() { ImGui::SameLine(); }

void ImGuiUi::begin_group() { ImGui::BeginGroup(); }

void ImGuiUi::end_group() { ImGui::EndGroup(); }

void ImGuiUi::begin_group_frame(const GroupFrameOptions& options) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    frames_.push_back({start.x, start.y, options.margin});
    // The outer group makes frame and margin one item for the row around it; the inner one
    // measures the content.
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + options.margin, start.y + options.margin));
    ImGui::BeginGroup();
}

void ImGuiUi::end_group_frame() {
    if (frames_.empty()) return;
    const auto frame = frames_.back();
    frames_.pop_back();
    ImGui::EndGroup();
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 lo(frame.x, frame.y);
    const ImVec2 hi(content_max.x + frame.margin, content_max.y + frame.margin);
    const auto& style = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddRect(lo, hi, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                                        std::max(style.FrameBorderSize, 1.0f));
    // Reserve the whole frame, margins included, so what follows starts below it.
    ImGui::SetCursorScreenPos(lo);
    ImGui::Dummy(ImVec2(hi.x - lo.x, hi.y - lo.y));
    ImGui::EndGroup();
}

void ImGuiUi::space(glm::vec2 size) { ImGui::Dummy(ImVec2(size.x, size.y)); }

}  // namespace ostrel::detail
