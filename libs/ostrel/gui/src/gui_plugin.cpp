#include "common/log.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"

namespace ostrel {

namespace {

class RecordingBackend final : public GuiBackend {
public:
    explicit RecordingBackend(std::shared_ptr<RecordingUi> ui) : ui_(std::move(ui)) {}
    bool begin_frame(World&) override {
        ui_->begin_frame();
        return true;
    }
    Ui& ui() override { return *ui_; }
    void end_frame(World&) override {}
    GuiWants wants() const override { return {}; }
    void draw(World&, const FrameOverlay&) override {}
    std::optional<std::uint64_t> picture(World&, const FrameOverlay&) override { return 0; }  // draws nothing

private:
    std::shared_ptr<RecordingUi> ui_;
};

// Whether this frame's GUI pass may run: set by begin, cleared by end.
struct GuiFrameOpen {
    bool open = false;
};

void gui_begin_frame(World& world) {
    auto& gui = world.resource<GuiContext>();
    world.resource<GuiFrameOpen>().open = gui.backend().begin_frame(world);
    const auto wants = gui.backend().wants();
    world.resource<GuiWants>() = wants;
    // A click on a GUI window must not also land on the scene behind it. Picking runs later
    // in PreUpdate, so it sees this frame's answer.
    if (auto* picking = world.get_resource<PickingSettings>()) picking->blocked_by_gui = wants.pointer;
}

void gui_end_frame(World& world) {
    auto& open = world.resource<GuiFrameOpen>();
    if (!open.open) return;
    world.resource<GuiContext>().backend().end_frame(world);
    open.open = false;
}

}  // namespace

std::shared_ptr<GuiBackend> make_recording_backend(std::shared_ptr<RecordingUi> ui) {
    return std::make_shared<RecordingBackend>(std::move(ui));
}

void GuiPlugin::build(App& app) {
    auto chosen = backend ? backend() : make_imgui_backend();
    // Drawn by the renderer into the window's frame, last, just before the frame is shown.
    app.world().init_resource<RenderOverlays>().add(
        "gui",
        [](World& world, const FrameOverlay& target) { world.resource<GuiContext>().backend().draw(world, target); },
        [](World& world, const FrameOverlay& target) {
            return world.resource<GuiContext>().backend().picture(world, target);
        });
    app.schedule(GuiPass);
    // The pass is run by a system so that it sits in PostUpdate among the others; the App
    // outlives every system it runs.
    App* owner = &app;
    app.insert_resource(GuiContext(std::move(chosen)))
        .init_resource<GuiWants>()
        .init_resource<GuiFrameOpen>()
        .add_systems(PreUpdate, system(fn<gui_begin_frame>).before(PickingSystems))
        .add_systems(PostUpdate, named("gui_pass", [owner](World& world) {
                         if (world.resource<GuiFrameOpen>().open) owner->run_schedule(GuiPass);
                         gui_end_frame(world);
                     }));
}

}  // namespace ostrel
