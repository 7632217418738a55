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
// `ImGuiUi` draws for real; `RecordingUi` writes down each frame's widgets and plays back
// clicks and values a test scripted.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

namespace ostrel {

struct GuiWindowOptions {
    std::optional<glm::vec2> default_position;  // used while the GUI remembers no position
    bool default_open = true;                    // false: starts collapsed to its title bar
};

struct SliderOptions {
    std::string suffix;  // shown after the value, e.g. "°"
    bool clamp = false;  // also pull typed-in values into the range
    bool show_value = true;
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

    virtual void label(std::string_view text) = 0;
    virtual bool button(std::string_view text) = 0;
    virtual bool checkbox(std::string_view text, bool& value) = 0;
    virtual bool slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) = 0;
    virtual bool text_edit(std::string_view id, std::string& value) = 0;
    virtual void progress_bar(float fraction, std::string_view overlay) = 0;
    // True while the header is open; the GUI keeps the open state.
    virtual bool collapsing_header(std::string_view text) = 0;
    virtual void separator() = 0;
    // The next widget goes on the same row as the last one.
    virtual void same_line() = 0;
};

// ---- the recording back end -----------------------------------------------------------------

enum class WidgetKind : std::uint8_t {
    WindowBegin,
    WindowEnd,
    Label,
    Button,
    Checkbox,
    Slider,
    TextEdit,
    ProgressBar,
    CollapsingHeader,
    Separator,
    SameLine,
};

const char* widget_kind_name(WidgetKind kind);

struct RecordedWidget {
    WidgetKind kind;
    std::string text;   // label, title or id
    std::string value;  // the value shown after this frame's changes ("true", "2.5", "open", ...)

    // "Button Exit", "Checkbox Pause 3dof = true": one line per widget for golden texts.
    std::string to_string() const;
    friend bool operator==(const RecordedWidget&, const RecordedWidget&) = default;
};

class RecordingUi final : public Ui {
public:
    // ---- scripting, applied in the next frame in which the widget appears --------------------
    void click(std::string_view text);  // a button fires, a checkbox flips, a header toggles
    void set_value(std::string_view text, float value);  // a slider, as if dragged or typed
    void set_text(std::string_view id, std::string value);
    void set_collapsed(std::string_view title, bool collapsed);
    void move_window(std::string_view title, glm::vec2 position);
    // Scripted actions not yet used (a test expecting a widget that never appeared).
    std::vector<std::string> pending() const;

    // ---- what was drawn ----------------------------------------------------------------------
    void begin_frame();
    const std::vector<RecordedWidget>& frame() const { return current_; }
    // The last frame as lines (see RecordedWidget::to_string).
    std::string frame_text() const;

    bool begin_window(std::string_view title, const GuiWindowOptions& options) override;
    void end_window() override;
    glm::vec2 window_position() override;
    void label(std::string_view text) override;
    bool button(std::string_view text) override;
    bool checkbox(std::string_view text, bool& value) override;
    bool slider(std::string_view text, float& value, float min, float max, const SliderOptions& options) override;
    bool text_edit(std::string_view id, std::string& value) override;
    void progress_bar(float fraction, std::string_view overlay) override;
    bool collapsing_header(std::string_view text) override;
    void separator() override;
    void same_line() override;

private:
    struct WindowState {
        bool collapsed = false;
        glm::vec2 position{0.0f};
    };
    bool take_click(std::string_view text);

    std::vector<RecordedWidget> current_;
    std::deque<std::string> clicks_;
    std::map<std::string, float, std::less<>> values_;
    std::map<std::string, std::string, std::less<>> texts_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::map<std::string, bool, std::less<>> headers_;
    std::vector<std::string> window_stack_;
};

}  // namespace ostrel
