/*
 * Turns a source into a screen and keeps its picture up to date. `ScreenStore::create` makes the
 * assets and queues a capture, `spawn` makes the entity, and `start_pending_captures` later starts
 * what was queued, unless the screen's stop flag is already up or its image is gone. From then on
 * `update_video_texture` takes each new frame, swaps its buffer with the image's where the lengths
 * agree, and hands the spare buffer back through the same slot. The stop flag and the asset
 * handles are shared between the entity's components and the queue, so `stop` reaches a screen
 * whether or not its capture has begun.
 */
#include "tessary/ostrel_plugins/screen_entities.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/print.hpp"
#include "ostrel/render/render.hpp"
#include "tessary/data/failure_line.hpp"
#include "tessary/data/screen_mesh.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"
#include "tessary/ostrel_plugins/pointer_focus.hpp"
#include "trevolt/options.hpp"

namespace tessary {

namespace {

constexpr const char* image_label = "Video stream render target";
constexpr std::array<std::uint8_t, 4> grey_pixel{0x80, 0x80, 0x80, 0xFF};
constexpr float screen_reflectance = 0.02f;
// The picture of a screen nothing captures: one grey, so a few pixels show it as well as
// the source's size would (which may be anything the companion or a file says).
constexpr glm::uvec2 placeholder_size{16, 16};

ostrel::Image grey_picture(glm::uvec2 size) {
    auto image = ostrel::Image::filled(size, data::screen_texture_format, grey_pixel);
    image.label = image_label;
    return image;
}

}  // namespace

bool ScreenLimit::take() {
    // The count rises only when a place is given, so a refused source uses none up.
    if (shown_ >= max_live_screens) return false;
    ++shown_;
    return true;
}

void ScreenLimit::turn_away(const corvell::RenderingWindow& source) {
    common::print_line("Not showing {} ({}): at most {} screens are shown at once", source.friendly_name, source.id,
                       max_live_screens);
}

bool ScreenLimit::admit(const corvell::RenderingWindow& source) {
    if (take()) return true;
    turn_away(source);
    return false;
}

std::optional<corvell::RenderingWindow> within_side(const corvell::RenderingWindow& source, std::uint32_t max_side) {
    const std::uint32_t longer = std::max(source.width, source.height);
    if (longer <= max_side) return std::nullopt;
    // One scale for both sides keeps the shape: 20000 x 10000 with a limit of 16384 is scaled by
    // 0.8192 to 16384 x 8192. The clamp keeps a very thin source from rounding to 0, as 40000 x 1
    // would.
    const double scale = static_cast<double>(max_side) / longer;
    const auto side = [&](std::uint32_t v) {
        return std::clamp(static_cast<std::uint32_t>(std::lround(v * scale)), std::uint32_t{1}, max_side);
    };
    corvell::RenderingWindow bounded = source;
    bounded.width = side(source.width);
    bounded.height = side(source.height);
    return bounded;
}

ostrel::StandardMaterial screen_material(ostrel::Handle<ostrel::Image> image) {
    ostrel::StandardMaterial m;
    m.base_color_texture = image;
    m.unlit = true;
    m.double_sided = true;
    m.reflectance = screen_reflectance;
    return m;
}

std::uint32_t ScreenStore::max_side() const {
    return render_status_ ? render_status_->max_texture_size : ostrel::RenderStatus{}.max_texture_size;
}

NewScreen ScreenStore::create(const corvell::RenderingWindow& requested, float fov_degrees,
                              std::optional<float> curvature) {
    corvell::RenderingWindow source = requested;
    if (auto bounded = within_side(requested, max_side())) {
        common::print_line("Screen {} ({}) is {} x {}, more than the renderer holds ({} a side): shown as {} x {}",
                           requested.friendly_name, requested.id, requested.width, requested.height, max_side(),
                           bounded->width, bounded->height);
        source = std::move(*bounded);
    }
    // Taken after the bounding above, so the aspect ratio belongs to the size the screen is
    // recorded with. The height must not be 0, as it is divided by further down.
    const float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
    const auto target = data::find_capture_target(source, captures_->list_targets());
    glm::uvec2 picture = placeholder_size;
    if (target) {
        // The size the target had when it was listed (this frame): measuring it anew would
        // ask the X server once more for every screen a burst of requests makes.
        const auto options = data::capture_options(source, *target);
        const auto frame = trevolt::output_frame_size(trevolt::capture_area(options, target->info.size),
                                                      options.resolution);
        common::print_line("Output frame size: {} x {}, Rendering frame size: {} x {}", frame[0], frame[1], w, h);
        picture = {frame[0], frame[1]};
    } else {
        data::print_failure("tessary::ostrel_plugins::screen_entities", "Target not found for screen capture");
    }
    const glm::vec2 size = data::screen_size(source, fov_degrees);
    common::print_line("VideoDecoderSize: {} x {}", size.x, size.y);

    data::VideoRendererInfo info;
    info.rendering_window = source;
    // The image starts at the small placeholder size even when a target was found.
    // `start_pending_captures` replaces it with a grey picture of `picture`'s size, so a screen
    // removed in the same frame never needs the large one; the pixel sizes below already give the
    // final figures.
    info.image = images_->add(grey_picture(placeholder_size));
    info.pixel_width = picture.x;
    info.pixel_height = picture.y;
    info.width = size.x;
    info.height = size.y;
    info.curvature = curvature.value_or(0.0f);
    info.mesh = meshes_->add(data::curved_screen_mesh(info.width, info.height, info.curvature));
    data::VideoRenderer renderer;
    renderer.image = info.image;
    renderer.aspect_ratio = w / h;
    // Without a target nothing is captured: capturing something else in its place (the
    // primary display, say) could show what the user never chose to show.
    if (target) pending_->starts.push_back({renderer, source, *target, picture});
    // The queue took its copy of `renderer` before this move. Both copies point to one stop flag,
    // which is how a later `stop` also cancels a start still waiting.
    return {std::move(info), std::move(renderer)};
}

ostrel::Entity ScreenStore::spawn(ostrel::Commands& commands, const ostrel::Transform& transform, NewScreen screen) {
    const auto material = materials_->add(screen_material(screen.info.image));
    // Copied out first, because `screen.info` is moved from in the call below and the order in
    // which arguments are evaluated is not fixed.
    const auto mesh = screen.info.mesh;
    auto entity = commands.spawn(ostrel::Mesh3d{mesh}, ostrel::MeshMaterial3d<ostrel::StandardMaterial>{material},
                                 transform, InputControllableEntity{0.5f, glm::vec3(0.0f)}, std::move(screen.renderer),
                                 std::move(screen.info));
    // A press takes hold of the screen, a click reaches its source.
    entity.observe(ostrel::fn<pointer_click>).observe(ostrel::fn<pointer_down>);
    return entity.id();
}

void ScreenStore::stop(const data::VideoRendererInfo& info, const data::VideoRenderer& renderer,
                       std::optional<ostrel::Handle<ostrel::StandardMaterial>> material) {
    images_->remove(info.image);
    meshes_->remove(info.mesh);
    if (material) materials_->remove(*material);
    // The flag is also what `start_pending_captures` checks, so a screen stopped in the frame it
    // was made in never starts capturing.
    renderer.stop->store(true);
}

common::ByteBuffer copy_frame_into_image(ostrel::Image& image, data::CapturedFrame frame) {
    const glm::uvec2 size{frame.width, frame.height};
    if (image.size != size) {
        const glm::uvec2 old = image.size;
        const bool has_pixels = !image.data.empty();
        // Noted before the swap, after which `frame.data` holds the image's former pixels and its
        // length would be wrong in the line printed below.
        const std::size_t frame_len = frame.data.size();
        // Four bytes a pixel, multiplied as `std::size_t` so that a large frame does not wrap at
        // 32 bits: 3840 x 2160 needs 33177600 bytes.
        const std::size_t new_len = std::size_t{size.x} * size.y * 4;
        // The line gives each product as a 32-bit count.
        const auto bytes32 = [](glm::uvec2 s) { return s.x * s.y * 4u; };
        bool moved = false;
        if (has_pixels && frame_len == new_len) {
            // Resized and filled in one: the frame's buffer becomes the image's pixels.
            image.size = size;
            image.data.swap(frame.data);
            moved = true;
        } else {
            image.resize(size);
        }
        common::print_line(
            "Resized texture from {}x{} ({} bytes) to {}x{} ({} bytes) to match frame size (frame: {} bytes, "
            "expected: {} bytes)",
            old.x, old.y, bytes32(old), size.x, size.y, bytes32(size), frame_len, bytes32(size));
        // Nothing is left to copy: either the swap has filled the image, or it held no pixels
        // before and gets only its new size.
        if (!has_pixels || moved) return std::move(frame.data);
        const std::size_t m = std::min(image.data.size(), frame.data.size());
        // The shared length must be whole pixels. With an image of 400 bytes, a frame of 396 is
        // copied and reported as partial, while one of 398 is not copied at all.
        if (m > 0 && m % 4 == 0) {
            std::memcpy(image.data.data(), frame.data.data(), m);
            if (m < frame.data.size() || m < image.data.size()) {
                common::print_line("Partial copy: copied {} bytes (texture: {} bytes, frame: {} bytes)", m,
                                   image.data.size(), frame.data.size());
            }
        } else {
            common::print_line("Frame size mismatch: texture {}x{} = {} bytes, frame {} bytes", size.x, size.y,
                               image.data.size(), frame.data.size());
        }
        return std::move(frame.data);
    }
    // An image without pixels of its own has nothing to swap with, so the frame's buffer goes
    // straight back.
    if (image.data.empty()) return std::move(frame.data);
    if (image.data.size() == frame.data.size()) {
        // The usual path for a steady source: two buffers change places and no pixel is copied.
        // The caller gets the old one back to reuse.
        image.data.swap(frame.data);
        return std::move(frame.data);
    }
    // The size agrees but the length does not, so the frame is dropped and the image keeps its
    // former picture.
    common::print_line("Size mismatch: texture {}x{} = {} bytes, frame {} bytes", size.x, size.y, image.data.size(),
                       frame.data.size());
    return std::move(frame.data);
}

void follow_source_size(data::VideoRendererInfo& info, data::VideoRenderer& renderer, glm::uvec2 size,
                        ostrel::Assets<ostrel::Mesh>& meshes) {
    // A zero side would give a useless aspect ratio, so the screen stays as it was.
    if (size.x == 0 || size.y == 0) return;
    info.rendering_window.width = size.x;
    info.rendering_window.height = size.y;
    renderer.aspect_ratio = static_cast<float>(size.x) / static_cast<float>(size.y);
    const glm::vec2 shape = data::follow_source_shape({info.width, info.height}, size);
    // The record and the aspect ratio are already up to date here; only the mesh is spared when
    // the new pixel size leaves the screen's shape unchanged.
    if (shape == glm::vec2(info.width, info.height)) return;
    info.width = shape.x;
    info.height = shape.y;
    // Written through the existing handle, so the entity needs no change. If the mesh has been
    // removed, only the sizes are updated.
    if (auto* mesh = meshes.get_mut(info.mesh)) *mesh = data::curved_screen_mesh(shape.x, shape.y, info.curvature);
}

void update_video_texture(ostrel::Commands commands, ostrel::ResMut<ostrel::Assets<ostrel::Image>> images,
                          ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes,
                          ostrel::Query<data::VideoRenderer, ostrel::Opt<data::VideoRendererInfo>> screens) {
    for (auto [entity, renderer, info] : screens) {
        const auto& slot = renderer.read().latest_frame;
        auto frame = slot->take();
        // Without a new frame the image is left untouched and the screen goes on showing the last
        // one.
        if (!frame) continue;
        ostrel::Image* image = images->get_mut(renderer.read().image);
        if (image == nullptr) {
            commands.entity(entity).remove<data::VideoRendererInfo>();
            // The buffer goes back even though the frame could not be shown, so the capture can
            // still use it again.
            slot->give_back(std::move(frame->data));
            continue;
        }
        // Frames carry the source's own pixels (the capture's size class sizes only the grey
        // picture a screen starts with): one of another size than the picture says how large
        // the source is now.
        const glm::uvec2 size{frame->width, frame->height};
        // Must be worked out before the copy, which brings the image to the frame's size and would
        // hide the difference.
        const bool resized = image->size != size;
        slot->give_back(copy_frame_into_image(*image, std::move(*frame)));
        if (resized && info) follow_source_size(*info, *renderer, size, *meshes);
    }
}

void start_pending_captures(ostrel::ResMut<data::PendingCaptures> pending,
                            ostrel::ResMut<data::ScreenCaptures> captures,
                            ostrel::ResMut<ostrel::Assets<ostrel::Image>> images,
                            ostrel::MessageReader<ostrel::AppExit> exits) {
    // Stands before the early return below, so the list is dropped in every frame, including those
    // in which no screen was made.
    captures->forget_targets();
    // The app ends after this frame: nothing would be shown.
    const bool ending = !exits.is_empty();
    exits.clear();
    if (pending.read().starts.empty()) return;
    for (auto& start : pending->starts) {
        if (ending) break;
        // Removed again in the frame it was made in: nothing to show, nothing to capture.
        if (start.renderer.stop->load()) continue;
        ostrel::Image* image = images->get_mut(start.renderer.image);
        if (image == nullptr) continue;
        *image = grey_picture(start.picture);
        // Starts only after the grey picture is in place, so the image already has the capture's
        // expected size when the first frame arrives.
        captures->start_for(start.renderer, start.source, start.target);
    }
    // Clears the skipped starts too, so a screen passed over here is not tried again in a later
    // frame.
    pending->starts.clear();
}

}  // namespace tessary
