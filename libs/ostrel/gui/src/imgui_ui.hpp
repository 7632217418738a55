#pragma once

#include <string>

#include "ostrel/gui/ui.hpp"

namespace ostrel::detail {

// The facade drawn by Dear ImGui in the current ImGui frame.
class ImGuiUi final : public Ui {
public:
    void begin_frame() { slider_counter_ = 0; }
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
    std::string buffer_;
    int slider_counter_ = 0;
};

}  // namespace ostrel::detail
