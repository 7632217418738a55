#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/gui/ui.hpp"

struct ImFont;
struct ImVec2;
struct ImGuiIO;

namespace ostrel::detail {

// The fonts the facade's text styles pick from; all in the current ImGui font atlas.
struct GuiFonts {
    ImFont* regular = nullptr;  // the body font, at `body_size`
    ImFont* small = nullptr;    // at `small_size`
    ImFont* strong = nullptr;   // bold, at `body_size`
    ImFont* strong_small = nullptr;
    float body_size = 15.0f;
    float small_size = 12.0f;
};

// Loads the fonts into the atlas of the current ImGui context and builds it, with the
// glyphs of `pictographs` (characters beyond U+FFFF) as far as Symbola has them
// (gui_fonts.cpp).
GuiFonts load_gui_fonts(ImGuiIO& io, std::span<const char32_t> pictographs = {});

// `text` as ImGui is to be given it: the pictographs (beyond the 16 bits this ImGui keeps of
// a character) at the private-use code points where the atlas holds their glyphs.
void append_drawable(std::string& out, std::string_view text);
std::string drawable_text(std::string_view text);

// The facade drawn by Dear ImGui in the current ImGui frame.
class ImGuiUi final : public Ui {
public:
    explicit ImGuiUi(GuiFonts fonts = {}) : fonts_(fonts) {}

    // Windows and collapsing headers open at their first showing, whatever their options.
    void set_start_open(bool open) { start_open_ = open; }

    void begin_frame();
    // Labels of widgets that got an ID another widget already had in this frame (ImGui
    // would treat them as one widget: a click on either acts on the first).
    const std::vector<std::string>& id_collisions() const { return collisions_; }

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
    struct FrameStart {
        float x = 0.0f, y = 0.0f;
        float margin = 0.0f;
    };
    // NUL-terminated copy of `text` for ImGui, noting the ID ImGui derives from it.
    const char* interactive(std::string_view text);
    // Notes a widget's ID; a second widget with it in one frame is reported.
    void note_id(unsigned id, std::string_view text);

    GuiFonts fonts_;
    bool start_open_ = false;
    std::string buffer_;
    std::vector<FrameStart> frames_;
    std::set<unsigned> used_ids_;
    std::map<unsigned, int> header_copies_;  // this frame's headers per shared ID
    std::set<unsigned> reported_;
    std::vector<std::string> collisions_;
};

}  // namespace ostrel::detail
