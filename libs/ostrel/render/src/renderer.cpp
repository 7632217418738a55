/*
 * Draws the world into the open windows once per run of render_frame, the system that RenderPlugin
 * registers. A run first brings the GPU copies in RendererState up to date with the assets, then
 * gathers draws, cameras, gizmo lines and overlays into one FrameDraws that the windows share.
 * Each window then gets its camera passes, UI text and overlays, in that order, unless its
 * fingerprint shows that nothing changed. The device is created late, on the first window, so code
 * that touches state.device may run only after ensure_device has returned true.
 */
#include <algorithm>
#include <map>
#include <set>

#include "common/log.hpp"
#include "frame_state.hpp"
#include "internal.hpp"
#include "ostrel/ostrel.hpp"
#include "shaders.hpp"

namespace ostrel {

namespace detail {

// Builds the uniform data for one camera pass. The bytes go to the GPU as they are, so the fields
// must keep the order and layout of the View block in view_block. Positions carry w = 1 and
// directions w = 0, while the colour vectors use w for intensity or brightness.
ViewData view_data(World& world, const PerspectiveProjection& projection, const GlobalTransform& camera) {
    ViewData v{};
    v.view = glm::inverse(camera.matrix);
    v.view_proj = projection.matrix() * v.view;
    v.camera_position = glm::vec4(camera.translation(), 1.0f);
    // Without a directional light these values stay: a direction straight down and a black colour
    // of intensity 0, so the shaders still read defined numbers.
    v.light_direction = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
    v.light_color = glm::vec4(0.0f);
    auto lights = world.query<const DirectionalLight, const GlobalTransform>();
    for (auto [e, light, transform] : lights) {
        v.light_direction = glm::vec4(transform.forward(), 0.0f);
        v.light_color = glm::vec4(light.color, light.intensity);
        break;  // one sun
    }
    const auto& ambient = world.resource<AmbientLight>();
    v.ambient = glm::vec4(ambient.color, ambient.brightness);
    return v;
}

}  // namespace detail

namespace {

using namespace detail;

auto logger() { return common::log::get("ostrel::render"); }

// Destroys the buffers that exist and resets the whole struct, version included. A caller that
// refills the mesh has to set the version afterwards.
void release_mesh(RenderDevice& dev, GpuMesh& m) {
    for (auto b : m.buffers) {
        if (b) dev.destroy_buffer(b);
    }
    if (m.index) dev.destroy_buffer(m.index);
    m = {};
}

// Works in two passes: first drop GPU meshes whose asset is gone, then upload those whose version
// differs. A changed mesh is rebuilt from nothing, because its buffer sizes and even the set of
// attributes may have changed.
void sync_meshes(RenderDevice& dev, RendererState& state, const Assets<Mesh>& meshes) {
    for (auto it = state.meshes.begin(); it != state.meshes.end();) {
        if (meshes.entries().count(it->first)) {
            ++it;
            continue;
        }
        release_mesh(dev, it->second);
        it = state.meshes.erase(it);
    }
    for (const auto& [id, entry] : meshes.entries()) {
        auto& gpu = state.meshes[id];
        if (gpu.version == entry.version) continue;
        release_mesh(dev, gpu);
        const Mesh& m = entry.value;
        // Recorded before the empty check, so a mesh without positions is not looked at again
        // until its asset changes. It owns no buffers, and draw_one skips a mesh whose count is 0.
        gpu.version = entry.version;
        gpu.topology = m.topology;
        if (m.positions.empty()) continue;
        gpu.buffers[0] = dev.create_buffer(BufferUsage::Vertex, bytes_of(m.positions));
        // Normals and UVs are uploaded only when there is one per position; otherwise the slot
        // stays 0. A shorter array would let the draw read past the end of its buffer. Slots are
        // fixed: 0 position, 1 normal, 2 UV, and 3 is the colour that gizmos use.
        if (m.normals.size() == m.positions.size())
            gpu.buffers[1] = dev.create_buffer(BufferUsage::Vertex, bytes_of(m.normals));
        if (m.uvs.size() == m.positions.size())
            gpu.buffers[2] = dev.create_buffer(BufferUsage::Vertex, bytes_of(m.uvs));
        if (!m.indices.empty()) {
            gpu.index = dev.create_buffer(BufferUsage::Index, bytes_of(m.indices));
            // The count means indices for an indexed mesh and vertices otherwise. A quad with 4
            // positions and 6 indices gets 6; the same 4 positions without indices get 4.
            gpu.count = static_cast<std::uint32_t>(m.indices.size());
        } else {
            gpu.count = static_cast<std::uint32_t>(m.positions.size());
        }
    }
}

// Same two passes as sync_meshes, but a changed image is written into the texture it already has,
// so the texture id stays the same across versions.
void sync_images(RenderDevice& dev, RendererState& state, const Assets<Image>& images) {
    for (auto it = state.images.begin(); it != state.images.end();) {
        if (images.entries().count(it->first)) {
            ++it;
            continue;
        }
        dev.destroy_texture(it->second.texture);
        it = state.images.erase(it);
    }
    for (const auto& [id, entry] : images.entries()) {
        auto& gpu = state.images[id];
        if (gpu.version == entry.version) continue;  // unchanged: no upload
        const Image& img = entry.value;
        if (gpu.texture) {
            dev.write_texture(gpu.texture, img.format, img.size, img.data);
        } else {
            gpu.texture = dev.create_texture(img.format, img.size, img.data);
        }
        gpu.version = entry.version;
    }
}

// Kinds are built in index order and the loop resumes at the number already built, so a kind
// registered later is picked up on the next frame and the earlier ones are not rebuilt.
void compile_shaders(RenderDevice& dev, RendererState& state, const MaterialKinds& kinds) {
    const auto vertex = detail::with_version({detail::view_block, detail::mesh_vertex_body});
    while (state.kind_shaders.size() < kinds.kinds.size()) {
        const auto& kind = kinds.kinds[state.kind_shaders.size()];
        auto result = dev.create_shader(
            vertex, detail::with_version({detail::view_block, detail::fragment_prelude, kind.fragment_shader}));
        if (!result.id) logger()->error("shader of material {} does not build: {}", kind.name, result.error);
        // The id is stored even when it is 0. That keeps the vector index equal to the kind index,
        // and it keeps a broken shader from being compiled again each frame; draw_items leaves out
        // items of such a kind.
        state.kind_shaders.push_back(result.id);
        ShaderId unlit = 0;
        if (!kind.unlit_fragment_shader.empty()) {
            auto built = dev.create_shader(
                detail::with_version({detail::view_block, detail::unlit_vertex_body}),
                detail::with_version({detail::unlit_fragment_prelude, kind.unlit_fragment_shader}));
            if (!built.id) logger()->error("unlit shader of material {} does not build: {}", kind.name, built.error);
            unlit = built.id;
        }
        // Pushed once per kind, with 0 for a kind that has no unlit shader or whose unlit shader
        // failed, so both vectors stay the same length. draw_one falls back to the lit shader on
        // 0.
        state.unlit_kind_shaders.push_back(unlit);
    }
    if (!state.gizmo_shader) {
        auto r = dev.create_shader(detail::with_version({detail::view_block, detail::gizmo_vertex_body}),
                                   detail::with_version({detail::view_block, detail::gizmo_fragment_body}));
        if (!r.id) logger()->error("gizmo shader does not build: {}", r.error);
        state.gizmo_shader = r.id;
    }
    if (!state.text_shader) {
        auto r = dev.create_shader(detail::text_vertex, detail::text_fragment);
        if (!r.id) logger()->error("text shader does not build: {}", r.error);
        state.text_shader = r.id;
    }
}

// ---- drawing ------------------------------------------------------------------------------

void draw_items(RenderDevice& dev, RendererState& state, const CameraView& cam, const std::vector<DrawItem>& items,
                World& world) {
    // The caller has already fitted the projection to the window's aspect ratio. With the camera's
    // own ratio, the frustum would differ from the matrix the shaders use and could cull things
    // that are on screen.
    const auto view_proj = cam.projection.matrix() * glm::inverse(cam.transform.matrix);
    const auto frustum = detail::Frustum::from(view_proj);
    const auto eye = cam.transform.translation();
    std::vector<const DrawItem*> opaque, blended;
    for (const auto& item : items) {
        if (!cam.layers.intersects(item.layers)) continue;
        if (item.kind >= state.kind_shaders.size() || !state.kind_shaders[item.kind]) continue;
        if (item.frustum_culled) {
            // Culling needs bounds: an entity without an Aabb is drawn wherever it is.
            if (const auto* aabb = world.get<Aabb>(item.entity); aabb && !frustum.intersects(*aabb, item.model))
                continue;
        }
        (item.material.alpha_mode.kind == AlphaMode::Kind::Blend ? blended : opaque).push_back(&item);
    }
    // Transparent surfaces far to near, so nearer ones blend over farther ones.
    std::sort(blended.begin(), blended.end(), [&](const DrawItem* a, const DrawItem* b) {
        // Distance is measured to the model's origin, the fourth column of its matrix, not to its
        // nearest surface. With origins 2 and 9 units from the eye, the one at 9 is drawn first.
        return glm::distance(glm::vec3(a->model[3]), eye) > glm::distance(glm::vec3(b->model[3]), eye);
    });
    // Issues one draw call. An item whose mesh has no GPU copy or no vertices is skipped without
    // an error.
    auto draw_one = [&](const DrawItem& item, bool blend) {
        auto it = state.meshes.find(item.mesh.id);
        if (it == state.meshes.end() || it->second.count == 0) return;
        const auto& mesh = it->second;
        DrawCall call;
        const ShaderId unlit = item.material.unlit ? state.unlit_kind_shaders[item.kind] : 0;
        call.shader = unlit ? unlit : state.kind_shaders[item.kind];
        call.vertex_buffers = mesh.buffers;
        call.index_buffer = mesh.index;
        call.count = mesh.count;
        call.topology = mesh.topology;
        call.model = item.model;
        call.material = item.material.uniform;
        if (item.material.texture) {
            // A texture that is not among the uploaded images leaves call.texture at its default,
            // and the item is still drawn.
            if (auto img = state.images.find(item.material.texture->id); img != state.images.end()) {
                call.texture = img->second.texture;
            }
        }
        call.blend = blend ? Blend::Alpha : Blend::None;
        // Blended surfaces do not write depth, so one of them cannot hide another drawn after it.
        // They come after the opaque ones, whose depth is complete by then.
        call.depth_write = !blend;
        // Only a triangle list is culled; lines and points have no back face, and the other
        // topologies are drawn from both sides.
        call.cull_back_faces = !item.material.double_sided && mesh.topology == PrimitiveTopology::TriangleList;
        dev.draw(call);
    };
    for (const auto* item : opaque) draw_one(*item, false);
    for (const auto* item : blended) draw_one(*item, true);
}

void draw_gizmos(RenderDevice& dev, RendererState& state, std::uint32_t count) {
    if (!count || !state.gizmo_shader) return;
    DrawCall call;
    call.shader = state.gizmo_shader;
    // Positions go in slot 0 and colours in slot 3; the normal and UV slots stay empty, since the
    // gizmo shader reads neither.
    call.vertex_buffers = {state.gizmo_buffers[0], 0, 0, state.gizmo_buffers[1]};
    call.count = count;
    call.topology = PrimitiveTopology::LineList;
    call.blend = Blend::Alpha;
    call.cull_back_faces = false;
    dev.draw(call);
}

// ---- one frame ------------------------------------------------------------------------------

// Starts the device on the first window the first time there is one. False when the renderer
// cannot draw (it failed once and stays off).
bool ensure_device(RendererState& state, RenderStatus& status, const WindowBackend& backend, Entity first_window) {
    if (state.device) return true;
    std::string error;
    state.platform = backend.windows;
    state.device = create_gl_device(backend.windows->sdl_window(first_window), error);
    if (!state.device) {
        logger()->error("the renderer cannot start: {}", error);
        // Remembered across frames: render_frame then treats the window list as empty, so creation
        // is not tried and logged again each frame.
        state.failed = true;
        return false;
    }
    status.device = state.device->describe();
    // A size that is not positive leaves the value already in the status.
    if (const auto side = state.device->max_texture_size(); side > 0) status.max_texture_size = side;
    logger()->info("rendering with {}", status.device);
    state.glyphs = std::make_unique<detail::GlyphAtlas>();
    return true;
}

// Brings shaders, meshes and images on the GPU up to the assets' versions.
void sync_assets(World& world, RendererState& state) {
    auto& dev = *state.device;
    compile_shaders(dev, state, world.resource<MaterialKinds>());
    sync_meshes(dev, state, world.resource<Assets<Mesh>>());
    sync_images(dev, state, world.resource<Assets<Image>>());
}

// Each kind gets its own index k to put into its items. That index later selects the shader in
// kind_shaders, so both must follow the order of MaterialKinds.
std::vector<DrawItem> collect_draws(World& world) {
    const auto& kinds = world.resource<MaterialKinds>();
    std::vector<DrawItem> items;
    for (std::size_t k = 0; k < kinds.kinds.size(); ++k) kinds.kinds[k].collect(world, k, items);
    return items;
}

// The active cameras that draw into a window, in their drawing order.
std::vector<CameraView> collect_cameras(World& world) {
    std::vector<CameraView> cameras;
    auto camera_query =
        world.query<const Camera, const PerspectiveProjection, const GlobalTransform, Opt<const RenderLayers>>();
    for (auto [e, camera, projection, transform, layers] : camera_query) {
        if (!camera.is_active) continue;
        if (auto w = detail::target_window(world, camera)) {
            // A camera without RenderLayers gets the default set. One whose target window cannot
            // be found is left out.
            cameras.push_back({e, camera, projection, transform, layers ? *layers : RenderLayers{}, *w});
        }
    }
    // Stable, so cameras of equal order keep the order in which the query gave them. Orders 1, 0,
    // 0 become 0, 0, 1 with the two zeros unswapped.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const CameraView& a, const CameraView& b) { return a.camera.order < b.camera.order; });
    return cameras;
}

// Uploads this frame's gizmo lines; returns how many vertices they have.
std::uint32_t upload_gizmos(RenderDevice& dev, RendererState& state, const Gizmos& gizmos) {
    const auto& vertices = gizmos.vertices();
    // The buffers keep their old contents here; the returned 0 makes draw_gizmos skip them.
    if (vertices.empty()) return 0;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec4> colors;
    for (const auto& v : vertices) {
        positions.push_back(v.position);
        colors.push_back(v.color);
    }
    // Both buffers are created together, so testing the first is enough. Later frames rewrite them
    // in place.
    if (!state.gizmo_buffers[0]) {
        state.gizmo_buffers[0] = dev.create_buffer(BufferUsage::Vertex, bytes_of(positions));
        state.gizmo_buffers[1] = dev.create_buffer(BufferUsage::Vertex, bytes_of(colors));
    } else {
        dev.write_buffer(state.gizmo_buffers[0], bytes_of(positions));
        dev.write_buffer(state.gizmo_buffers[1], bytes_of(colors));
    }
    return static_cast<std::uint32_t>(vertices.size());
}

// Where the window's frames are drawn: the window itself when its framebuffer stores sRGB
// with depth (no offscreen pixels, no copy), else an offscreen target copied over when the
// frame is shown. Decided again when the window's size changes. The window is bound.
WindowTarget& window_target(RenderDevice& dev, RendererState& state, Entity window, glm::uvec2 size) {
    auto& target = state.targets[window];
    if (target.size != size) {
        // Whatever id the entry holds is passed on, which includes kWindowTarget and the id of a
        // new entry. The assignment below replaces the whole record, so its last two fields are
        // reset along with the size.
        dev.destroy_target(target.id);
        target = {dev.window_is_target() ? RenderDevice::kWindowTarget : dev.create_target(size), size, {}, 0};
    }
    return target;
}

// Whether the camera's pass keeps depth: only surfaces can hide one another (or themselves);
// lines and text over nothing else need none.
bool pass_needs_depth(const RendererState& state, const CameraView& cam, const std::vector<DrawItem>& items) {
    // Uses the layer and shader tests of draw_items but not the frustum test. An item that is
    // culled later can therefore still ask for depth, which costs memory or time but never loses
    // it where it is needed.
    return std::any_of(items.begin(), items.end(), [&](const DrawItem& item) {
        return cam.layers.intersects(item.layers) && item.kind < state.kind_shaders.size() &&
               state.kind_shaders[item.kind] != 0;
    });
}

// One pass per camera that draws into the window; the first clears the target. A window no
// camera draws into is still cleared.
void draw_camera_passes(World& world, RendererState& state, const FrameDraws& frame, Entity window,
                        const WindowTarget& target) {
    auto& dev = *state.device;
    const auto size = target.size;
    bool cleared = false;
    const auto clear_default = world.resource<ClearColor>().color;
    for (const auto& cam : frame.cameras) {
        if (cam.window != window) continue;
        // Left empty, the pass draws over what is already in the target. A second camera keeps the
        // first one's picture only with Kind::None; with Default or Custom it clears again.
        std::optional<glm::vec4> clear;
        switch (cam.camera.clear_color.kind) {
            case ClearColorConfig::Kind::Default: clear = clear_default; break;
            case ClearColorConfig::Kind::Custom: clear = cam.camera.clear_color.color; break;
            case ClearColorConfig::Kind::None: break;
        }
        if (!cleared && !clear) clear = clear_default;  // never show last frame's garbage
        cleared = true;
        auto projection = cam.projection;
        // The camera's stored aspect ratio is replaced for this window: 1920 by 1080 gives about
        // 1.78. The casts come before the division, as whole numbers would give 1. The height is
        // not 0, because render_window turns such sizes away.
        projection.aspect_ratio = static_cast<float>(size.x) / static_cast<float>(size.y);
        const auto view = view_data(world, projection, cam.transform);
        dev.begin_pass(target.id, size, clear, pass_needs_depth(state, cam, frame.items),
                       std::as_bytes(std::span<const ViewData>(&view, 1)));
        // draw_items has to see the same projection that went into the View block, so it gets a
        // copy of the camera with the fitted one.
        CameraView fitted = cam;
        fitted.projection = projection;
        draw_items(dev, state, fitted, frame.items, world);
        draw_gizmos(dev, state, frame.gizmo_count);
    }
    if (!cleared) {
        // Nothing is drawn in this pass; the zeroed view only fills the uniform argument.
        const ViewData none{};
        dev.begin_pass(target.id, size, clear_default, false, std::as_bytes(std::span<const ViewData>(&none, 1)));
    }
}

// What the plug-ins draw over the finished scene and UI (the GUI, for one).
void draw_overlays(World& world, RenderDevice& dev, const FrameDraws& frame, Entity window,
                   const WindowTarget& target) {
    if (frame.overlays.empty()) return;
    dev.begin_overlay(target.id, target.size);
    for (const auto& overlay : frame.overlays) overlay.draw(world, FrameOverlay{window, target.size});
}

// Hands a requested screenshot its pixels, then shows the frame.
void present(World& world, RenderDevice& dev, const PlatformWindows& platform, Entity window,
             const WindowTarget& target) {
    auto& screenshots = world.resource<Screenshots>();
    // The pixels are read before the frame is shown, because the target may be the window itself
    // and its back buffer is undefined after a swap. One request for this window is answered and
    // removed per shown frame.
    if (auto it = std::find(screenshots.requested.begin(), screenshots.requested.end(), window);
        it != screenshots.requested.end()) {
        screenshots.captured[window] = {target.size, dev.read_target(target.id, target.size)};
        screenshots.requested.erase(it);
    }
    dev.present(target.id, target.size, platform.sdl_window(window), platform.vsync(window));
}

// Draws and shows the window's frame; false when the window keeps the one it shows.
bool render_window(World& world, RendererState& state, PlatformWindows& platform, const FrameDraws& frame,
                   Entity window) {
    const auto size = platform.drawable_size(window);
    // A minimised window may report no size or a zero one. Stopping here also keeps the aspect
    // ratio from dividing by zero.
    if (!size || size->x == 0 || size->y == 0) return false;
    auto& dev = *state.device;
    // Must come before window_target, which asks the device whether the bound window can serve as
    // the target.
    dev.bind_window(platform.sdl_window(window));
    auto& target = window_target(dev, state, window, *size);
    detail::Fingerprint print;
    std::vector<TextBatch> text;
    // The text is laid out before the frame is judged, since build_text receives the fingerprint
    // that frame_fingerprint then continues. It goes only to the UI window; others keep an empty
    // list.
    if (frame.ui_window == window) text = build_text(world, state, glm::vec2(*size), print);
    if (frame_unchanged(world, platform, target, window,
                        frame_fingerprint(world, state, frame, window, *size, print))) {
        return false;
    }
    draw_camera_passes(world, state, frame, window, target);
    if (frame.ui_window == window) draw_text(dev, state, text, glm::vec2(*size));
    draw_overlays(world, dev, frame, window, target);
    present(world, dev, platform, window, target);
    return true;
}

// Drops the targets of windows that are no longer open. The GPU target is destroyed before its
// entry is erased, as the entry holds the only id used to reach it here.
void release_closed_targets(RendererState& state, const std::vector<Entity>& windows) {
    for (auto it = state.targets.begin(); it != state.targets.end();) {
        if (std::find(windows.begin(), windows.end(), it->first) != windows.end()) {
            ++it;
            continue;
        }
        state.device->destroy_target(it->second.id);
        it = state.targets.erase(it);
    }
}

// Runs one frame. With no window, or after the device has failed, it only clears the gizmos, so
// lines queued each frame do not pile up while nothing is drawn.
void render_frame(World& world) {
    auto& state = world.resource<RendererState>();
    auto& status = world.resource<RenderStatus>();
    auto& gizmos = world.resource<Gizmos>();
    const auto* backend = world.get_resource<WindowBackend>();
    const auto windows = backend && backend->windows && !state.failed ? backend->windows->entities()
                                                                      : std::vector<Entity>{};
    if (windows.empty() || !ensure_device(state, status, *backend, windows.front())) {
        gizmos.clear();
        return;
    }
    auto& platform = *backend->windows;
    // Uploads need a current context, and no window has been bound yet in this frame; the first
    // one serves for the shared resources.
    state.device->bind_window(platform.sdl_window(windows.front()));
    sync_assets(world, state);

    FrameDraws frame;
    frame.items = collect_draws(world);
    frame.cameras = collect_cameras(world);
    frame.gizmo_count = upload_gizmos(*state.device, state, gizmos);
    // UI goes to the window the first camera draws into, else the primary one.
    const Camera ui_probe{};
    frame.ui_window = frame.cameras.empty() ? detail::target_window(world, ui_probe) : frame.cameras.front().window;
    // A copy: an overlay may add another while it draws.
    frame.overlays = world.resource<RenderOverlays>().entries;

    bool drawn = false;
    // The call stands left of the ||, so it runs for each window. The other way round, the first
    // window drawn would keep the rest from being rendered.
    for (const auto w : windows) drawn = render_window(world, state, platform, frame, w) || drawn;
    // Counts frames in which no window was drawn, including those where the windows had no
    // drawable size.
    if (!drawn) ++status.frames_unchanged;
    release_closed_targets(state, windows);
    // Counted after the closed windows are released, so only targets of open windows are included.
    status.offscreen_windows = static_cast<std::size_t>(
        std::count_if(state.targets.begin(), state.targets.end(),
                      [](const auto& t) { return t.second.id != RenderDevice::kWindowTarget; }));
    gizmos.clear();
    // Unlit shaders are not part of this: a kind whose unlit shader failed is still drawn with its
    // lit one.
    status.pipelines_ready = state.gizmo_shader && state.text_shader &&
                             std::all_of(state.kind_shaders.begin(), state.kind_shaders.end(),
                                         [](ShaderId s) { return s != 0; });
}

}  // namespace

const char* backend_name(Backend backend) {
    switch (backend) {
        case Backend::Dx12: return "DirectX 12";
        case Backend::Vulkan: return "Vulkan";
        case Backend::Metal: return "Metal";
        case Backend::OpenGl: return "OpenGL";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new back end is missing from the switch.
    return "?";
}

// A request for another back end only logs a warning; the settings are stored as given and the
// device is still the OpenGL one.
void RenderPlugin::build(App& app) {
    if (settings.backend != Backend::OpenGl) {
        logger()->warn("the {} back end is not available on this platform: rendering with OpenGL",
                       backend_name(settings.backend));
    }
    if (!app.is_plugin_added<TransformPlugin>()) app.add_plugins(TransformPlugin{});
    app.insert_resource(settings)
        .init_resource<Assets<Mesh>>()
        .init_resource<Assets<Image>>()
        .init_resource<Gizmos>()
        .init_resource<ClearColor>()
        .init_resource<AmbientLight>()
        .init_resource<RenderStatus>()
        .init_resource<Screenshots>()
        .init_resource<RenderOverlays>()
        .init_resource<MaterialKinds>()
        .insert_resource(RendererState{})
        .add_plugins(MaterialPlugin<StandardMaterial>{})
        .add_systems(Last, chain(fn<calculate_bounds>, fn<propagate_visibility>, fn<check_visibility>))
        .add_systems(Render, fn<render_frame>);
}

}  // namespace ostrel
