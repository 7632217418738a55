#include <SDL.h>
#include <imgui.h>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cmath>
#include <filesystem>

#include "common/log.hpp"
#include "imgui_backend.hpp"
#include "imgui_ui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "overlay.hpp"

namespace ostrel {

namespace {

auto logger() { return common::log::get("ostrel::gui"); }

// Labels of the menus carry symbols beyond Latin (the gear, arrows, box drawing); DejaVu Sans
// has many of them. Characters beyond the 16-bit plane (emoji) are not drawn by this build
// of ImGui and show as its fallback glyph.
constexpr const char* wide_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr ImWchar wide_ranges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x024F,  // Latin Extended
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // punctuation
    0x20A0, 0x20CF,  // currency
    0x2100, 0x21FF,  // letterlike symbols, arrows
    0x2300, 0x23FF,  // technical
    0x2500, 0x25FF,  // box drawing, shapes
    0x2600, 0x27BF,  // symbols, dingbats (the gear U+2699)
    0,
};

class ImGuiBackend final : public GuiBackend {
public:
    ImGuiBackend() : context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // nothing about the GUI is stored on disk
        io.LogFilename = nullptr;
        // The cursor belongs to the window's settings; the GUI does not change it.
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        std::error_code ec;
        if (std::filesystem::exists(wide_font, ec)) {
            io.Fonts->AddFontFromFileTTF(wide_font, 15.0f, nullptr, wide_ranges);
        } else {
            logger()->info("{} is not installed; the GUI uses its built-in font", wide_font);
            io.Fonts->AddFontDefault();
        }
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the atlas before the first frame
        painter_ = detail::make_gl_painter();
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
        painter_.reset();
        ImGui::DestroyContext(context_);
    }
    ImGuiBackend(const ImGuiBackend&) = delete;
    ImGuiBackend& operator=(const ImGuiBackend&) = delete;

    bool begin_frame(World& world) override {
        ImGui::SetCurrentContext(context_);
        frame_built_ = false;
        wants_ = {};
        const auto window = primary_window(world);
        void* handle = nullptr;
        if (window) {
            if (const auto* backend = world.get_resource<WindowBackend>(); backend && backend->windows) {
                platform_ = backend->windows;  // keeps SDL up while the GUI uses it
                handle = backend->windows->sdl_window(*window);
            }
        }
        if (!handle) return false;
        if (handle != sdl_window_) attach(static_cast<SDL_Window*>(handle), *window);
        place_overlay(world);
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const auto& io = ImGui::GetIO();
        wants_ = {io.WantCaptureMouse, io.WantCaptureKeyboard || io.WantTextInput};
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

    void paint(World& world) override {
        if (!frame_built_ || !painter_ || !SDL_GL_GetCurrentContext()) return;
        ImGui::SetCurrentContext(context_);
        if (!gl_ready_) {
            if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
                logger()->error("the GUI cannot draw: its OpenGL back end did not start");
                painter_.reset();
                return;
            }
            gl_ready_ = true;
        }
        ImGui_ImplOpenGL3_NewFrame();
        auto* images = world.get_resource<Assets<Image>>();
        const auto* backend = world.get_resource<WindowBackend>();
        if (!images || !backend || !backend->windows || !image_.is_valid()) return;
        const auto size = backend->windows->drawable_size(window_entity_);
        if (!size || size->x == 0 || size->y == 0) return;
        // Written (and so uploaded again) only when the picture changed.
        Image fresh = *images->get(image_);
        if (painter_->paint(ImGui::GetDrawData(), *size, fresh)) *images->get_mut(image_) = std::move(fresh);
    }

private:
    static int watch(void* self, SDL_Event* event) {
        auto* me = static_cast<ImGuiBackend*>(self);
        ImGui::SetCurrentContext(me->context_);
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

    void attach(SDL_Window* window, Entity entity) {
        if (sdl_ready_) {
            SDL_DelEventWatch(&ImGuiBackend::watch, this);
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
        SDL_AddEventWatch(&ImGuiBackend::watch, this);
        sdl_window_ = window;
        window_entity_ = entity;
        sdl_ready_ = true;
    }

    // Keeps a quad with the GUI's picture just in front of the near plane of the camera that
    // draws the primary window first, sized to fill its view.
    void place_overlay(World& world) {
        auto* materials = world.get_resource<Assets<detail::GuiOverlayMaterial>>();
        auto* meshes = world.get_resource<Assets<Mesh>>();
        auto* images = world.get_resource<Assets<Image>>();
        if (!materials || !meshes || !images) return;
        if (!image_.is_valid()) {
            image_ = images->add(Image::filled({1, 1}, TextureFormat::Rgba8Unorm, {0, 0, 0, 0}));
            material_ = materials->add(detail::GuiOverlayMaterial{image_});
            quad_ = meshes->add(Mesh::rectangle(1.0f, 1.0f));
        }
        std::optional<Entity> camera;
        int best_order = 0;
        Query<const Camera, const PerspectiveProjection> cameras(world, 0, world.change_tick());
        for (auto [e, cam, projection] : cameras) {
            if (!cam.is_active || (cam.target.window && *cam.target.window != window_entity_)) continue;
            if (!camera || cam.order < best_order) {
                camera = e;
                best_order = cam.order;
            }
        }
        if (overlay_ && (!world.contains(*overlay_) || !camera || world.get<Parent>(*overlay_)->entity != *camera)) {
            world.despawn(*overlay_);
            overlay_.reset();
        }
        if (!camera) return;
        if (!overlay_) {
            overlay_ = world.spawn(Mesh3d{quad_}, MeshMaterial3d<detail::GuiOverlayMaterial>{material_}, Transform{},
                                   NotPickable{}, NoFrustumCulling{});
            world.set_parent(*overlay_, *camera);
        }
        const auto& cam = *world.get<Camera>(*camera);
        const auto& projection = *world.get<PerspectiveProjection>(*camera);
        const float aspect = cam.viewport_size.y > 0
                                 ? static_cast<float>(cam.viewport_size.x) / static_cast<float>(cam.viewport_size.y)
                                 : projection.aspect_ratio;
        // Twice the near distance: in front of the whole scene, safely inside the frustum.
        const float d = projection.near_plane * 2.0f;
        const float h = 2.0f * d * std::tan(projection.fov_y * 0.5f);
        Transform t = Transform::from_xyz(0.0f, 0.0f, -d).with_scale({h * aspect, h, 1.0f});
        if (const auto* current = world.get<Transform>(*overlay_); current && !(*current == t)) world.insert(*overlay_, t);
    }

    ImGuiContext* context_;
    detail::ImGuiUi ui_;
    std::unique_ptr<detail::GuiPainter> painter_;
    std::shared_ptr<PlatformWindows> platform_;
    SDL_Window* sdl_window_ = nullptr;
    Entity window_entity_;
    bool sdl_ready_ = false;
    bool gl_ready_ = false;
    bool frame_built_ = false;
    GuiWants wants_;
    Handle<Image> image_;
    Handle<detail::GuiOverlayMaterial> material_;
    Handle<Mesh> quad_;
    std::optional<Entity> overlay_;
};

}  // namespace

std::shared_ptr<GuiBackend> make_imgui_backend() { return std::make_shared<ImGuiBackend>(); }

}  // namespace ostrel
