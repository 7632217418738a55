/*
 * Stands in for a drawn GUI: widget calls append a record to the current frame's list and answer
 * from input that was scripted beforehand. Scripted clicks, values, texts and choices wait under
 * keys; an interactive widget joins the scopes open around it into a path, takes the first entry
 * whose key names that path and removes it. Windows and scopes share one stack, so begin and end
 * calls have to nest for the paths to come out right. begin_frame empties what belongs to one
 * frame, while waiting input, window states and header states carry over to the next.
 */
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "ostrel/gui/ui.hpp"

namespace ostrel {

namespace {

// "x" names "⚙/Screen 3/x" and "Screen 3/x" does too; "een 3/x" does not.
bool names(std::string_view key, std::string_view path) {
    if (key == path) return true;
    // The size test comes first so that the character before the suffix exists. In "Screen 3/x"
    // (10 bytes) the key "x" looks at index 8, a slash, and matches; "een 3/x" looks at index 2,
    // an "r", and does not.
    return path.size() > key.size() && path.ends_with(key) && path[path.size() - key.size() - 1] == '/';
}

// Finds the entry queued first among those that match, so two values scripted for one widget are
// handed out in order, one per call.
template <class List>
auto find_key(List& list, std::string_view path) {
    return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return names(entry.first, path); });
}

// The first `max` characters of UTF-8 text.
std::string first_chars(std::string text, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls in
        // front of a lead byte and no character is split. With max 4, five two-byte letters are
        // cut at byte 8.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// Fills the fields common to the kinds; range, clamp and detail keep their defaults until the
// caller sets them.
RecordedWidget widget(WidgetKind kind, std::string text, std::string value, std::string id = {}) {
    RecordedWidget w;
    w.kind = kind;
    w.text = std::move(text);
    w.value = std::move(value);
    w.id = std::move(id);
    return w;
}

// Empty parts are skipped, so callers can pass "" for an option that is not set: "strong", "" and
// "#ff0000" become "strong, #ff0000".
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        out += (out.empty() ? "" : ", ") + p;
    }
    return out;
}

}  // namespace

const char* widget_kind_name(WidgetKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind
    // without a name.
    switch (kind) {
        case WidgetKind::WindowBegin: return "Window";
        case WidgetKind::WindowEnd: return "EndWindow";
        case WidgetKind::Label: return "Label";
        case WidgetKind::Text: return "Text";
        case WidgetKind::Button: return "Button";
        case WidgetKind::Checkbox: return "Checkbox";
        case WidgetKind::Slider: return "Slider";
        case WidgetKind::TextEdit: return "TextEdit";
        case WidgetKind::ProgressBar: return "ProgressBar";
        case WidgetKind::CollapsingHeader: return "Header";
        case WidgetKind::Combo: return "Combo";
        case WidgetKind::Selectable: return "Selectable";
        case WidgetKind::ComboEnd: return "EndCombo";
        case WidgetKind::Separator: return "Separator";
        case WidgetKind::SameLine: return "SameLine";
        case WidgetKind::Group: return "Group";
        case WidgetKind::GroupEnd: return "EndGroup";
        case WidgetKind::Space: return "Space";
    }
    return "?";
}

std::string RecordedWidget::to_string() const {
    std::string out = widget_kind_name(kind);
    if (!text.empty()) out += " " + text;
    if (!value.empty()) out += " = " + value;
    if (range) out += fmt::format(" in {}..{}", range->x, range->y);
    if (clamp) out += " clamped";
    if (!detail.empty()) out += " (" + detail + ")";
    return out;
}

// ---- scripting --------------------------------------------------------------------------------

void RecordingUi::click(std::string_view key) { clicks_.emplace_back(key); }
// Nothing is checked when input is queued: a key that matches no widget stays, across frames, and
// shows up in pending().
void RecordingUi::set_value(std::string_view key, float value) { values_.emplace_back(std::string(key), value); }
void RecordingUi::set_text(std::string_view key, std::string value) {
    texts_.emplace_back(std::string(key), std::move(value));
}
void RecordingUi::choose(std::string_view combo_key, std::string_view entry) {
    choices_.push_back({std::string(combo_key), std::string(entry)});
}
// Makes the entry if the title is unknown. begin_window then finds it and does not apply
// default_open or default_position, which are for titles it meets for the first time.
void RecordingUi::set_collapsed(std::string_view title, bool collapsed) {
    windows_[std::string(title)].collapsed = collapsed;
}
void RecordingUi::move_window(std::string_view title, glm::vec2 position) {
    windows_[std::string(title)].position = position;
}

// Lists what no widget has taken yet, grouped by type of input and not in the order of scripting.
// An empty result means the whole script was used.
std::vector<std::string> RecordingUi::pending() const {
    std::vector<std::string> out(clicks_.begin(), clicks_.end());
    for (const auto& [k, v] : values_) out.push_back(k);
    for (const auto& [k, v] : texts_) out.push_back(k);
    for (const auto& c : choices_) out.push_back(c.combo + " -> " + c.entry);
    return out;
}

// ---- frames -------------------------------------------------------------------------------------

void RecordingUi::begin_frame() {
    current_.clear();
    collisions_.clear();
    used_paths_.clear();
    // Dropping the scopes and window depths too keeps an unbalanced push in one frame from
    // shifting the paths of the next.
    scopes_.clear();
    window_depths_.clear();
    open_combo_.reset();
}

std::string RecordingUi::frame_text() const {
    std::string out;
    for (const auto& w : current_) out += w.to_string() + "\n";
    return out;
}

// Joins the open scopes and `own` with slashes: window "⚙", scope "Screen 3" and widget "x" give
// "⚙/Screen 3/x". An empty `own` gives the path of the scopes themselves.
std::string RecordingUi::path_of(std::string_view own, bool interactive) {
    // A window's items hang from the window alone, as in ImGui: scopes pushed before it
    // began do not reach into it.
    const std::size_t from = window_depths_.empty() ? 0 : window_depths_.back();
    std::string path;
    for (std::size_t i = from; i < scopes_.size(); ++i) path += (path.empty() ? "" : "/") + scopes_[i];
    if (!own.empty()) path += (path.empty() ? "" : "/") + std::string(own);
    // A failed insert means the path was already used in this frame. The search keeps a path that
    // three widgets share from being listed twice. Non-interactive callers skip both steps.
    if (interactive && !used_paths_.insert(path).second &&
        std::find(collisions_.begin(), collisions_.end(), path) == collisions_.end()) {
        collisions_.push_back(path);
    }
    return path;
}

bool RecordingUi::take_click(const std::string& path) {
    auto it = std::find_if(clicks_.begin(), clicks_.end(), [&](const std::string& key) { return names(key, path); });
    if (it == clicks_.end()) return false;
    // One click serves one widget call; a second click with the same key waits for the next match.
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
    if (take_click(std::string(title))) state.collapsed = !state.collapsed;
    // The depth is noted before the title is pushed, so it is the title's own index in scopes_.
    // The other methods rely on that to find the title and to start paths with it.
    window_depths_.push_back(scopes_.size());
    scopes_.emplace_back(title);
    current_.push_back(widget(WidgetKind::WindowBegin, std::string(title), state.collapsed ? "collapsed" : "open",
                              std::string(title)));
    // The scope is pushed for a collapsed window too, so end_window has to be called whatever is
    // returned here.
    return !state.collapsed;
}

void RecordingUi::end_window() {
    std::string title;
    if (!window_depths_.empty()) {
        title = scopes_[window_depths_.back()];
        // Cuts the stack back to where it stood before the window, which also drops scopes that
        // were pushed inside and not popped.
        scopes_.resize(window_depths_.back());
        window_depths_.pop_back();
    }
    current_.push_back(widget(WidgetKind::WindowEnd, title, ""));
}

std::optional<glm::vec2> RecordingUi::window_position_of(std::string_view title) const {
    const auto it = windows_.find(title);
    if (it == windows_.end()) return std::nullopt;
    return it->second.position;
}

// The innermost window begun and not yet ended counts, collapsed or not; outside of windows the
// answer is zero.
glm::vec2 RecordingUi::window_position() {
    if (window_depths_.empty()) return glm::vec2(0.0f);
    return windows_[scopes_[window_depths_.back()]].position;
}

void RecordingUi::push_id(std::string_view id) { scopes_.emplace_back(id); }

void RecordingUi::pop_id() {
    // The title's slot lies below the floor, so a surplus pop_id inside a window cannot remove the
    // title that its paths start with.
    const std::size_t floor = window_depths_.empty() ? 0 : window_depths_.back() + 1;
    if (scopes_.size() > floor) scopes_.pop_back();
}

void RecordingUi::label(std::string_view text) { current_.push_back(widget(WidgetKind::Label, std::string(text), "")); }

void RecordingUi::text(std::string_view text, const TextStyle& style) {
    auto w = widget(WidgetKind::Text, std::string(text), "");
    w.detail = join(
        {style.strong ? "strong" : "", style.size > 0.0f ? fmt::format("size {}", style.size) : "",
         style.color ? fmt::format("#{:02x}{:02x}{:02x}", style.color->r, style.color->g, style.color->b) : ""});
    current_.push_back(std::move(w));
}

bool RecordingUi::button(std::string_view text) {
    auto path = path_of(text, true);
    const bool clicked = take_click(path);
    current_.push_back(widget(WidgetKind::Button, std::string(text), clicked ? "clicked" : "", std::move(path)));
    return clicked;
}

bool RecordingUi::checkbox(std::string_view text, bool& value) {
    auto path = path_of(text, true);
    const bool clicked = take_click(path);
    // The value is flipped before the record is made, so the record shows the state after the
    // click.
    if (clicked) value = !value;
    current_.push_back(widget(WidgetKind::Checkbox, std::string(text), value ? "true" : "false", std::move(path)));
    return clicked;
}

bool RecordingUi::slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) {
    auto path = path_of(text, true);
    bool changed = false;
    if (auto it = find_key(values_, path); it != values_.end()) {
        float v = it->second;
        // With clamp, 50 in a range of 0..1 becomes 1, and infinity becomes max and passes the
        // finite test below. Without it, 50 is taken as it is and infinity is refused.
        if (options.clamp) v = std::clamp(v, min, max);
        // As the real field does: a value that is not finite is refused.
        if (std::isfinite(v)) {
            changed = v != value;
            value = v;
        }
        // A refused value is used up as well, so it neither returns in the next frame nor stays in
        // pending().
        values_.erase(it);
    }
    auto w = widget(WidgetKind::Slider, std::string(text), fmt::format("{}{}", value, options.suffix), std::move(path));
    w.range = glm::vec2(min, max);
    w.clamp = options.clamp;
    w.detail = options.show_value ? "" : "no value field";
    current_.push_back(std::move(w));
    return changed;
}

bool RecordingUi::text_edit(std::string_view id, std::string& value, const TextEditOptions& options) {
    auto path = path_of(id, true);
    bool changed = false;
    if (auto it = find_key(texts_, path); it != texts_.end()) {
        // Typing stops at the field's length, as it does in the real field.
        auto typed = options.max_length ? first_chars(std::move(it->second), *options.max_length)
                                        : std::move(it->second);
        // Compared after the cut: "12345" typed into a field of length 4 that already holds "1234"
        // is no change.
        changed = typed != value;
        value = std::move(typed);
        texts_.erase(it);
    }
    auto w = widget(WidgetKind::TextEdit, std::string(id), value, std::move(path));
    w.detail = join({options.hint.empty() ? "" : "hint " + options.hint,
                     options.width ? fmt::format("width {}", *options.width) : "",
                     options.max_length ? fmt::format("max {}", *options.max_length) : ""});
    current_.push_back(std::move(w));
    return changed;
}

void RecordingUi::progress_bar(float fraction, std::string_view overlay) {
    current_.push_back(
        widget(WidgetKind::ProgressBar, std::string(overlay), fmt::format("{}", std::clamp(fraction, 0.0f, 1.0f))));
}

bool RecordingUi::collapsing_header(std::string_view text) {
    // Headers of one path share their open state (see `Ui::collapsing_header`): no collision.
    auto path = path_of(text, false);
    // A header seen for the first time starts closed, and its state outlives the frame. The header
    // adds no scope, so the paths of the widgets under it do not contain its text.
    auto& open = headers_[path];
    if (take_click(path)) open = !open;
    current_.push_back(
        widget(WidgetKind::CollapsingHeader, std::string(text), open ? "open" : "closed", std::move(path)));
    return open;
}

bool RecordingUi::begin_combo(std::string_view id, std::string_view shown) {
    auto path = path_of(id, true);
    // A scripted choice opens the box for the frame, as a click on it would.
    const bool open = std::any_of(choices_.begin(), choices_.end(),
                                  [&](const Choice& c) { return names(c.combo, path); });
    // The record gets a copy of the path, as open_combo_ may take the original. The choice itself
    // stays queued until selectable meets its entry; if the entry is not offered, the box opens
    // again in the next frame.
    current_.push_back(widget(WidgetKind::Combo, std::string(shown), open ? "open" : "closed", path));
    if (open) open_combo_ = std::move(path);
    return open;
}

bool RecordingUi::selectable(std::string_view text, bool selected) {
    // The combo's id is not on the scope stack, so the entry's path is built from open_combo_:
    // "⚙/mouse_button" and "Left" give "⚙/mouse_button/Left". Entries answer to choose(), not to
    // click().
    const std::string combo = open_combo_.value_or(path_of("", false));
    std::string path = combo + "/" + std::string(text);
    if (!used_paths_.insert(path).second) collisions_.push_back(path);
    auto it = std::find_if(choices_.begin(), choices_.end(),
                           [&](const Choice& c) { return names(c.combo, combo) && c.entry == text; });
    const bool clicked = it != choices_.end();
    if (clicked) choices_.erase(it);
    current_.push_back(widget(WidgetKind::Selectable, std::string(text),
                              join({selected ? "selected" : "", clicked ? "clicked" : ""}), std::move(path)));
    return clicked;
}

void RecordingUi::end_combo() {
    current_.push_back(widget(WidgetKind::ComboEnd, "", ""));
    open_combo_.reset();
}

void RecordingUi::separator() { current_.push_back(widget(WidgetKind::Separator, "", "")); }
void RecordingUi::same_line() { current_.push_back(widget(WidgetKind::SameLine, "", "")); }
void RecordingUi::begin_group() { current_.push_back(widget(WidgetKind::Group, "", "")); }
void RecordingUi::end_group() { current_.push_back(widget(WidgetKind::GroupEnd, "", "")); }

// Shares its kind with the plain group; the value "framed" tells them apart. The end records of
// both are alike.
void RecordingUi::begin_group_frame(const GroupFrameOptions& options) {
    auto w = widget(WidgetKind::Group, "", "framed");
    w.detail = fmt::format("margin {}", options.margin);
    current_.push_back(std::move(w));
}

void RecordingUi::end_group_frame() { current_.push_back(widget(WidgetKind::GroupEnd, "", "")); }

void RecordingUi::space(glm::vec2 size) {
    current_.push_back(widget(WidgetKind::Space, fmt::format("{}x{}", size.x, size.y), ""));
}

}  // namespace ostrel
