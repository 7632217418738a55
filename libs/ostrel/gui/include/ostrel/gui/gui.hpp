#pragma once
// The immediate-mode GUI in the app: Dear ImGui drawn into the primary window.
//
//   app.add_plugins(GuiPlugin{});
//   app.add_systems(GuiPass, app_menu);   // void app_menu(ResMut<GuiContext> gui, ...)
//
// Each frame the GUI reads the platform's input first (PreUpdate), then sets `GuiWants` so
// that input systems in Update can stand aside while the pointer or the keyboard is the
// GUI's. The systems of the `GuiPass` schedule run in PostUpdate and build the frame's
// widgets through `GuiContext::ui()`. The renderer then draws the frame's widgets straight
// into the primary window's frame, over everything else (scene, gizmo lines, UI text), just
// before the frame is shown: what a frame's GUI pass built is on screen in that same frame,
// from the very first one. Nothing is stored on disk: the GUI's settings file is off.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "ostrel/app.hpp"
#include "ostrel/gui/ui.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/schedule.hpp"

namespace ostrel {

// The schedule in which systems build the GUI, once per frame.
inline constexpr ScheduleLabel GuiPass{"GuiPass"};

// Whether the GUI holds the pointer (it is over a GUI window, or dragging one) or the
// keyboard (a text field is being edited), as of this frame. A click on the GUI does not take
// the keyboard: keys go on reaching the program until a text field takes typing.
struct GuiWants {
    bool pointer = false;
    bool keyboard = false;
};

// What turns widget calls into a picture: ImGui on the primary window, or a recording.
class GuiBackend {
public:
    virtual ~GuiBackend() = default;
    // Prepares a frame; false when no frame can be built now (no primary window).
    virtual bool begin_frame(World& world) = 0;
    virtual Ui& ui() = 0;
    virtual void end_frame(World& world) = 0;
    virtual GuiWants wants() const = 0;
    // Draws the last built frame into a window's frame, if it is the GUI's window; called by
    // the renderer after everything else it draws, with its OpenGL context current.
    virtual void draw(World& world, const FrameOverlay& target) = 0;
    // A fingerprint of what `draw` would draw into `target` now (the same value, the same
    // pixels), so that an unchanged frame need not be drawn again; none: it cannot tell.
    virtual std::optional<std::uint64_t> picture(World& world, const FrameOverlay& target) {
        (void)world, (void)target;
        return std::nullopt;
    }
};

// The GUI of the primary window, present while GuiPlugin is in the app.
class GuiContext {
public:
    explicit GuiContext(std::shared_ptr<GuiBackend> backend) : backend_(std::move(backend)) {}
    Ui& ui() { return backend_->ui(); }
    GuiBackend& backend() { return *backend_; }

private:
    std::shared_ptr<GuiBackend> backend_;
};

struct ImGuiOptions {
    // Every window and collapsing header opens at its first showing, whatever its own
    // options say: one frame then holds every section of a menu (for checks and
    // benchmarks of the whole menu).
    bool start_open = false;
    // Characters beyond U+FFFF (pictographs such as 💻) that the texts use: their glyphs are
    // drawn into the font when the GUI starts. Others of them are left out of the picture,
    // as is any character no font has.
    std::vector<char32_t> pictographs{};
};
std::shared_ptr<GuiBackend> make_imgui_backend(ImGuiOptions options = {});

// Dear ImGui without a window: frames are built at a fixed size and never drawn. For
// checks of what ImGui itself makes of a menu, above all the IDs it gives the widgets,
// which only show in the sections that are open (see `ImGuiOptions::start_open`).
class HeadlessImGui : public GuiBackend {
public:
    struct Options {
        glm::vec2 size{1920.0f, 1080.0f};
        bool start_open = false;
        std::vector<char32_t> pictographs{};  // as in ImGuiOptions
    };
    // Labels of the last frame's widgets whose ID an earlier widget of the frame had.
    virtual std::vector<std::string> id_collisions() const = 0;
};
std::shared_ptr<HeadlessImGui> make_headless_imgui(HeadlessImGui::Options options);
// A back end without window or GPU around `ui`: every frame is built, nothing is drawn.
std::shared_ptr<GuiBackend> make_recording_backend(std::shared_ptr<RecordingUi> ui);

struct GuiPlugin {
    std::function<std::shared_ptr<GuiBackend>()> backend;  // ImGui when empty
    void build(App& app);
};

}  // namespace ostrel
