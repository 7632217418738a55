#include <SDL.h>
#include <imgui.h>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <array>
#include <cfloat>
#include <cstddef>
#include <deque>

#include "common/log.hpp"
#include "imgui_ui.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"

namespace ostrel {

namespace {

auto logger() { return common::log::get("ostrel::gui"); }

// The pointer as the GUI sees it, one button change per frame.
//
// This ImGui reads the pointer's state once per frame, so at a low frame rate a press and
// the first moves of a drag fall into one frame and the drag starts where the pointer already
// is (the window lags behind it by that distance), and a press with its release in one frame
// may be lost. Here the window's pointer events wait in order; each frame takes the moves up
// to the next button change, the change waits for a frame in which the pointer stays where
// it is, and the rest waits for the frames after.
class PointerTrickle {
public:
    // Keeps `event` when it is the pointer's on `window_id`; false for any other event.
    bool keep(const SDL_Event& event, Uint32 window_id) {
        if (event.type == SDL_MOUSEMOTION && event.motion.windowID == window_id) {
            push({event.motion.x, event.motion.y, -1, false});
            return true;
        }
        if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
            event.button.windowID == window_id) {
            const int button = imgui_button(event.button.button);
            if (button < 0) return false;
            push({event.button.x, event.button.y, button, event.type == SDL_MOUSEBUTTONDOWN});
            return true;
        }
        return false;
    }

    // After the platform back end's own frame start: the frame's share of the waiting events.
    // A button change never shares a frame with a move before it: a release in the frame of
    // the drag's last moves would end the drag before those moves count.
    void apply(ImGuiIO& io) {
        if (events_.empty()) return;
        bool moved = false;
        while (!events_.empty()) {
            const Event e = events_.front();
            const ImVec2 at(static_cast<float>(e.x), static_cast<float>(e.y));
            moved = moved || at.x != position_.x || at.y != position_.y;
            position_ = at;
            if (e.button >= 0) {
                if (moved) break;  // the change itself comes with the next frame
                down_[static_cast<std::size_t>(e.button)] = e.down;
                events_.pop_front();
                break;
            }
            events_.pop_front();
        }
        io.MousePos = position_;
        for (std::size_t b = 0; b < down_.size(); ++b) io.MouseDown[b] = down_[b];
    }

    void clear() { events_.clear(); }

private:
    struct Event {
        int x, y;
        int button;  // -1: a move
        bool down;
    };

    static int imgui_button(Uint8 sdl) {
        switch (sdl) {
            case SDL_BUTTON_LEFT: return 0;
            case SDL_BUTTON_RIGHT: return 1;
            case SDL_BUTTON_MIDDLE: return 2;
            default: return -1;
        }
    }

    void push(Event e) {
        // Frames that stall must not let the queue grow: moves in a row fold into the last.
        if (e.button < 0 && !events_.empty() && events_.back().button < 0) {
            events_.back() = e;
            return;
        }
        if (events_.size() >= max_waiting) events_.pop_front();
        events_.push_back(e);
    }

    static constexpr std::size_t max_waiting = 64;
    std::deque<Event> events_;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 3> down_{};
};

// Dear ImGui on the primary window: SDL's events feed it, and its draw lists go straight
// into the window's frame through its OpenGL 3 back end when the renderer calls `draw`.
class ImGuiBackend final : public GuiBackend {
public:
    explicit ImGuiBackend(ImGuiOptions options) : context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // nothing about the GUI is stored on disk
        io.LogFilename = nullptr;
        // The cursor belongs to the window's settings; the GUI does not change it.
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        ui_ = detail::ImGuiUi(detail::load_gui_fonts(io, options.pictographs));
        ui_.set_start_open(options.start_open);
    }

    ~ImGuiBackend() override {
        ImGui::SetCurrentContext(context_);
        // The GL objects go with the renderer's context; only delete them while it lives.
        if (gl_ready_) {
            if (SDL_GL_GetCurrentContext()) {
                ImGui_ImplOpenGL3_Shutdown();
            } else {
                // The renderer's context is gone and took the GL objects with it; only the
                // back end's own record is left to free (it is a plain struct).
                auto& io = ImGui::GetIO();
                ImGui::MemFree(io.BackendRendererUserData);
                io.BackendRendererUserData = nullptr;
                io.BackendRendererName = nullptr;
            }
        }
        if (sdl_ready_) {
            SDL_DelEventWatch(&ImGuiBackend::watch, this);
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui::DestroyContext(context_);
    }
    ImGuiBackend(const ImGuiBackend&) = delete;
    ImGuiBackend& operator=(const ImGuiBackend&) = delete;

    bool begin_frame(World& world) override {
        ImGui::SetCurrentContext(context_);
        frame_built_ = false;
        wants_ = {};
        const auto window = primary_window(world);
        if (!window) return false;
        window_entity_ = *window;
        void* handle = nullptr;
        if (const auto* backend = world.get_resource<WindowBackend>(); backend && backend->windows) {
            platform_ = backend->windows;  // keeps SDL up while the GUI uses it
            handle = backend->windows->sdl_window(*window);
        }
        if (handle) {
            if (handle != sdl_window_) attach(static_cast<SDL_Window*>(handle));
            ImGui_ImplSDL2_NewFrame();
            pointer_.apply(ImGui::GetIO());
        } else {
            // The platform window is made at the end of the window's first frame, before that
            // frame is drawn: the frame is built for the size asked for, so that its widgets
            // are in the very first picture.
            auto& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(world.get<Window>(*window)->size().x, world.get<Window>(*window)->size().y);
            const float dt = world.resource<Time>().delta_secs();
            io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
        }
        ImGui::NewFrame();
        const auto& io = ImGui::GetIO();
        // The keyboard is the GUI's only while a text field takes typing. ImGui also claims it
        // while any widget is held or its window has the focus, but the program's key bindings
        // must not go dead because the menu was the last thing clicked.
        wants_ = {io.WantCaptureMouse, io.WantTextInput};
        ui_.begin_frame();
        return true;
    }

    Ui& ui() override { return ui_; }

    void end_frame(World&) override {
        ImGui::SetCurrentContext(context_);
        ImGui::Render();
        frame_built_ = true;
    }

    GuiWants wants() const override { return wants_; }

    void draw(World&, const FrameOverlay& target) override {
        if (!frame_built_ || target.window != window_entity_ || failed_ || !SDL_GL_GetCurrentContext()) return;
        ImGui::SetCurrentContext(context_);
        if (!gl_ready_) {
            if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
                logger()->error("the GUI cannot draw: its OpenGL back end did not start");
                failed_ = true;
                return;
            }
            gl_ready_ = true;
        }
        ImGui_ImplOpenGL3_NewFrame();  // makes the font texture on its first call
        ImDrawData* data = ImGui::GetDrawData();
        if (!data || !data->Valid) return;
        // Lists built before the font texture existed name texture 0 where they mean the font
        // atlas (the facade draws no other image): point them at the atlas.
        const ImTextureID font = ImGui::GetIO().Fonts->TexID;
        for (int i = 0; i < data->CmdListsCount; ++i) {
            for (auto& cmd : data->CmdLists[i]->CmdBuffer) {
                if (cmd.TextureId == ImTextureID{}) cmd.TextureId = font;
            }
        }
        // The frame may be larger than the window in points (a high-density display).
        if (data->DisplaySize.x > 0.0f && data->DisplaySize.y > 0.0f) {
            data->FramebufferScale = ImVec2(static_cast<float>(target.size.x) / data->DisplaySize.x,
                                            static_cast<float>(target.size.y) / data->DisplaySize.y);
        }
        ImGui_ImplOpenGL3_RenderDrawData(data);
    }

    std::optional<std::uint64_t> picture(World&, const FrameOverlay& target) override {
        if (!frame_built_ || target.window != window_entity_ || failed_) return 0;  // draws nothing there
        ImGui::SetCurrentContext(context_);
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data || !data->Valid) return 0;
        // Every vertex, index and command: a widget that changes by one pixel or one
        // colour changes the fingerprint.
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        const auto add = [&hash](const void* bytes, std::size_t size) {
            const auto* p = static_cast<const unsigned char*>(bytes);
            for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ULL;
        };
        add(&data->DisplaySize, sizeof data->DisplaySize);
        add(&target.size, sizeof target.size);
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList* list = data->CmdLists[i];
            add(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            add(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            for (const auto& cmd : list->CmdBuffer) {
                add(&cmd.ClipRect, sizeof cmd.ClipRect);
                add(&cmd.TextureId, sizeof cmd.TextureId);
                add(&cmd.VtxOffset, sizeof cmd.VtxOffset);
                add(&cmd.IdxOffset, sizeof cmd.IdxOffset);
                add(&cmd.ElemCount, sizeof cmd.ElemCount);
                // A callback draws what no list says; it is never the same frame twice.
                if (cmd.UserCallback != nullptr) return std::nullopt;
            }
        }
        return hash;
    }

private:
    static int watch(void* self, SDL_Event* event) {
        auto* me = static_cast<ImGuiBackend*>(self);
        ImGui::SetCurrentContext(me->context_);
        if (me->sdl_window_ != nullptr && me->pointer_.keep(*event, SDL_GetWindowID(me->sdl_window_))) return 0;
        ImGui_ImplSDL2_ProcessEvent(event);
        return 0;
    }

    static std::optional<Entity> primary_window(World& world) {
        if (auto* primary = world.storage<PrimaryWindow>()) {
            for (const auto e : primary->entities()) {
                if (world.has<Window>(e)) return e;
            }
        }
        return std::nullopt;
    }

    void attach(SDL_Window* window) {
        if (sdl_ready_) {
            SDL_DelEventWatch(&ImGuiBackend::watch, this);
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
        pointer_.clear();
        SDL_AddEventWatch(&ImGuiBackend::watch, this);
        sdl_window_ = window;
        sdl_ready_ = true;
    }

    ImGuiContext* context_;
    detail::ImGuiUi ui_;
    std::shared_ptr<PlatformWindows> platform_;
    SDL_Window* sdl_window_ = nullptr;
    PointerTrickle pointer_;
    Entity window_entity_;
    bool sdl_ready_ = false;
    bool gl_ready_ = false;
    bool failed_ = false;
    bool frame_built_ = false;
    GuiWants wants_;
};

class HeadlessImGuiBackend final : public HeadlessImGui {
public:
    explicit HeadlessImGuiBackend(Options options) : options_(options), context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ui_ = detail::ImGuiUi(detail::load_gui_fonts(io, options.pictographs));
        ui_.set_start_open(options.start_open);
    }
    ~HeadlessImGuiBackend() override { ImGui::DestroyContext(context_); }
    HeadlessImGuiBackend(const HeadlessImGuiBackend&) = delete;
    HeadlessImGuiBackend& operator=(const HeadlessImGuiBackend&) = delete;

    bool begin_frame(World& world) override {
        ImGui::SetCurrentContext(context_);
        auto& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(options_.size.x, options_.size.y);
        const float dt = world.contains_resource<Time>() ? world.resource<Time>().delta_secs() : 0.0f;
        io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
        ImGui::NewFrame();
        ui_.begin_frame();
        return true;
    }
    Ui& ui() override { return ui_; }
    void end_frame(World&) override {
        ImGui::SetCurrentContext(context_);
        ImGui::Render();
    }
    GuiWants wants() const override { return {}; }
    void draw(World&, const FrameOverlay&) override {}
    std::optional<std::uint64_t> picture(World&, const FrameOverlay&) override { return 0; }  // draws nothing
    std::vector<std::string> id_collisions() const override { return ui_.id_collisions(); }

private:
    Options options_;
    ImGuiContext* context_;
    detail::ImGuiUi ui_;
};

}  // namespace

std::shared_ptr<GuiBackend> make_imgui_backend(ImGuiOptions options) { return std::make_shared<ImGuiBackend>(options); }

std::shared_ptr<HeadlessImGui> make_headless_imgui(HeadlessImGui::Options options) {
    return std::make_shared<HeadlessImGuiBackend>(options);
}

}  // namespace ostrel
