#pragma once
// The immediate-mode GUI as menu code sees it: a thin facade over Dear ImGui, so that menus
// can be built and tested without a window. Widgets are called every frame in the order
// they appear; a widget that the user changed in this frame returns true.
//
//   if (ui.begin_window("Settings", {.default_position = glm::vec2(50, 50)})) {
//       if (ui.button("Exit")) exit.write(AppExit::success());
//   }
//   ui.end_window();
//
// Widgets are told apart by their ID path: the window's title, every `push_id` scope still
// open, then the widget's own text (or the id given for combo boxes and text fields). Two
// widgets with one path in one frame are the same widget to the GUI, so repeated labels
// ("x", "y", "z", "🖊 Edit") go in scopes of their own:
//
//   for (auto [entity, info, transform] : screens) {
//       IdScope scope(ui, info.name);
//       ui.slider("x", ...);
//   }
//
// `ImGuiUi` draws for real; `RecordingUi` writes down each frame's widgets and plays back
// clicks, values and combo choices a test scripted.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace ostrel {

struct GuiWindowOptions {
    std::optional<glm::vec2> default_position{};  // used while the GUI remembers no position
    bool default_open = true;                     // false: starts collapsed to its title bar
    // The window takes the size of what it holds in every frame, growing as sections open
    // (up to the screen, then it scrolls); the user cannot resize it.
    bool fit_content = false;
};

struct SliderOptions {
    std::string suffix{};  // shown after the value, e.g. "°"
    bool clamp = false;    // also pull typed-in values into the range
    bool show_value = true;
};

// Fields have default initialisers so that designated initialisers may leave any out:
// `{.size = 12.0f}`, `{.hint = "Width", .max_length = 4}`.
struct TextStyle {
    std::optional<glm::u8vec3> color{};  // sRGB bytes, e.g. grey (160, 160, 160); the GUI's text colour if empty
    float size = 0.0f;                   // points; 0 is the GUI's body size
    bool strong = false;                 // emphasised, as a name above its description
};

struct TextEditOptions {
    std::string hint{};                       // shown greyed while the field is empty
    std::optional<float> width{};             // points; the GUI's default width if empty
    std::optional<std::size_t> max_length{};  // in characters, not bytes
};

struct GroupFrameOptions {
    float margin = 6.0f;  // points between the frame's stroke and its content, on every side
};

class Ui {
public:
    virtual ~Ui() = default;

    // True when the window's body is to be drawn (it is not collapsed). `end_window` is
    // called either way.
    virtual bool begin_window(std::string_view title, const GuiWindowOptions& options) = 0;
    virtual void end_window() = 0;
    // Top-left corner of the window being built, in GUI points.
    virtual glm::vec2 window_position() = 0;

    // ---- ID scopes ---------------------------------------------------------------------------
    virtual void push_id(std::string_view id) = 0;
    virtual void pop_id() = 0;

    // ---- text ----------------------------------------------------------------------------------
    virtual void label(std::string_view text) = 0;
    virtual void text(std::string_view text, const TextStyle& style) = 0;

    // ---- widgets -------------------------------------------------------------------------------
    virtual bool button(std::string_view text) = 0;
    virtual bool checkbox(std::string_view text, bool& value) = 0;
    // A value typed into the slider's field that is not finite (a huge number, "inf") is
    // refused: `value` stays as it was and no change is reported, so no record ever holds one.
    virtual bool slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) = 0;
    // `id` is also the field's label; an id starting with "##" shows none.
    virtual bool text_edit(std::string_view id, std::string& value, const TextEditOptions& options) = 0;
    bool text_edit(std::string_view id, std::string& value) { return text_edit(id, value, TextEditOptions{}); }
    virtual void progress_bar(float fraction, std::string_view overlay) = 0;
    // True while the header is open; the GUI keeps the open state. The text is shown whole
    // ("##" in a window's title included). Headers with one ID path (two screens of one
    // source) share their open state, and each stays clickable.
    virtual bool collapsing_header(std::string_view text) = 0;

    // A combo box showing `shown` while closed. While it is open (true is returned) its
    // entries follow as `selectable`s, then `end_combo`; when closed nothing follows.
    virtual bool begin_combo(std::string_view id, std::string_view shown) = 0;
    // True when the entry was clicked; the combo box then closes.
    virtual bool selectable(std::string_view text, bool selected) = 0;
    virtual void end_combo() = 0;

    // ---- layout --------------------------------------------------------------------------------
    virtual void separator() = 0;
    // The next widget goes on the same row as the last one.
    virtual void same_line() = 0;
    // Widgets laid out top to bottom that a row treats as one widget.
    virtual void begin_group() = 0;
    virtual void end_group() = 0;
    // A group with a thin frame around it, its content `margin` points inside.
    virtual void begin_group_frame(const GroupFrameOptions& options) = 0;
    virtual void end_group_frame() = 0;
    // Empty space of a fixed size: (20, 0) between two `same_line` calls is 20 points of row.
    virtual void space(glm::vec2 size) = 0;
};

// Pushes an ID scope for its lifetime.
class IdScope {
public:
    IdScope(Ui& ui, std::string_view id) : ui_(ui) { ui_.push_id(id); }
    ~IdScope() { ui_.pop_id(); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;

private:
    Ui& ui_;
};

// ---- the recording back end -----------------------------------------------------------------

enum class WidgetKind : std::uint8_t {
    WindowBegin,
    WindowEnd,
    Label,
    Text,
    Button,
    Checkbox,
    Slider,
    TextEdit,
    ProgressBar,
    CollapsingHeader,
    Combo,
    Selectable,
    ComboEnd,
    Separator,
    SameLine,
    Group,
    GroupEnd,
    Space,
};

const char* widget_kind_name(WidgetKind kind);

struct RecordedWidget {
    WidgetKind kind = WidgetKind::Label;
    std::string text;                // label, title, or the text a combo box or text field shows
    std::string value;               // the value shown after this frame's changes ("true", "2.5", "open", ...)
    std::string id;                  // ID path: "⚙/Screen 3/x"; empty for what has none (labels, layout)
    std::optional<glm::vec2> range;  // a slider's min and max
    bool clamp = false;              // a slider that also clamps typed-in values
    std::string detail;              // style and options: "size 12, #a0a0a0", "hint Width, width 60, max 4"

    // "Button Exit", "Checkbox Pause 3dof = true", "Slider x = 2 in -20..20": one line per
    // widget for golden texts (the ID path is left out; compare `id` where it matters).
    std::string to_string() const;
    friend bool operator==(const RecordedWidget&, const RecordedWidget&) = default;
};

class RecordingUi final : public Ui {
public:
    // ---- scripting, applied in the next frame in which the widget appears --------------------
    // A widget is named by its ID path or by the path's end, whole segments: "🚪 Exit" names
    // "⚙/🚪 Exit", "Screen 3/x" names "⚙/Screen 3/x". The first widget drawn that matches
    // takes the action.
    void click(std::string_view key);                   // a button fires, a checkbox flips, a header or window toggles
    void set_value(std::string_view key, float value);  // a slider, as if dragged or typed
    void set_text(std::string_view key, std::string value);           // a text field, as if typed
    void choose(std::string_view combo_key, std::string_view entry);  // opens the combo box, clicks the entry
    void set_collapsed(std::string_view title, bool collapsed);
    void move_window(std::string_view title, glm::vec2 position);
    // Scripted actions not yet used (a test expecting a widget that never appeared).
    std::vector<std::string> pending() const;

    // ---- what was drawn ----------------------------------------------------------------------
    void begin_frame();
    const std::vector<RecordedWidget>& frame() const { return current_; }
    // The last frame as lines (see RecordedWidget::to_string).
    std::string frame_text() const;
    // ID paths that two widgets of the last frame shared.
    const std::vector<std::string>& id_collisions() const { return collisions_; }
    // Where a window stands (top-left corner), once it was begun; nothing before.
    std::optional<glm::vec2> window_position_of(std::string_view title) const;

    bool begin_window(std::string_view title, const GuiWindowOptions& options) override;
    void end_window() override;
    glm::vec2 window_position() override;
    void push_id(std::string_view id) override;
    void pop_id() override;
    void label(std::string_view text) override;
    void text(std::string_view text, const TextStyle& style) override;
    bool button(std::string_view text) override;
    bool checkbox(std::string_view text, bool& value) override;
    bool slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) override;
    using Ui::text_edit;
    bool text_edit(std::string_view id, std::string& value, const TextEditOptions& options) override;
    void progress_bar(float fraction, std::string_view overlay) override;
    bool collapsing_header(std::string_view text) override;
    bool begin_combo(std::string_view id, std::string_view shown) override;
    bool selectable(std::string_view text, bool selected) override;
    void end_combo() override;
    void separator() override;
    void same_line() override;
    void begin_group() override;
    void end_group() override;
    void begin_group_frame(const GroupFrameOptions& options) override;
    void end_group_frame() override;
    void space(glm::vec2 size) override;

private:
    struct WindowState {
        bool collapsed = false;
        glm::vec2 position{0.0f};
    };
    struct Choice {
        std::string combo;
        std::string entry;
    };
    // The ID path of `own` in the current scopes; notes a collision when an interactive
    // widget's path was used before in this frame.
    std::string path_of(std::string_view own, bool interactive);
    bool take_click(const std::string& path);

    std::vector<RecordedWidget> current_;
    std::vector<std::string> collisions_;
    std::set<std::string, std::less<>> used_paths_;
    std::deque<std::string> clicks_;
    std::vector<std::pair<std::string, float>> values_;
    std::vector<std::pair<std::string, std::string>> texts_;
    std::deque<Choice> choices_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::map<std::string, bool, std::less<>> headers_;
    std::vector<std::string> scopes_;         // window titles and pushed ids, outermost first
    std::vector<std::size_t> window_depths_;  // scopes_.size() when each open window began
    std::optional<std::string> open_combo_;   // path of the combo box whose entries follow
};

}  // namespace ostrel
