#include "tessary/ostrel_plugins/screen_entities.hpp"

#include <algorithm>
#include <cstring>

#include "common/print.hpp"
#include "tessary/data/screen_mesh.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"
#include "tessary/ostrel_plugins/pointer_focus.hpp"
#include "trevolt/options.hpp"

namespace tessary {

namespace {

constexpr const char* image_label = "Video stream render target";
constexpr std::array<std::uint8_t, 4> grey_pixel{0x80, 0x80, 0x80, 0xFF};
constexpr float screen_reflectance = 0.02f;

// Truncated, and saturating at 0 and at the largest 32-bit count.
std::uint32_t pixels(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

ostrel::StandardMaterial screen_material(ostrel::Handle<ostrel::Image> image) {
    ostrel::StandardMaterial m;
    m.base_color_texture = image;
    m.unlit = true;
    m.double_sided = true;
    m.reflectance = screen_reflectance;
    return m;
}

NewScreen ScreenStore::create(const corvell::RenderingWindow& source, float fov_degrees,
                              std::optional<float> curvature) {
    const float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
    const auto target = data::find_capture_target(source, captures_->list_targets());
    glm::uvec2 picture{pixels(w), pixels(h)};
    if (target) {
        const auto frame = trevolt::output_frame_size(data::capture_options(source, *target));
        common::print_line("Output frame size: {} x {}, Rendering frame size: {} x {}", frame[0], frame[1], w, h);
        picture = {frame[0], frame[1]};
    } else {
        common::print_line("Target not found for screen capture");
    }
    const glm::vec2 size = data::screen_size(source, fov_degrees);
    common::print_line("VideoDecoderSize: {} x {}", size.x, size.y);

    auto image = ostrel::Image::filled(picture, data::screen_texture_format, grey_pixel);
    image.label = image_label;
    data::VideoRendererInfo info;
    info.rendering_window = source;
    info.image = images_->add(std::move(image));
    info.pixel_width = picture.x;
    info.pixel_height = picture.y;
    info.width = size.x;
    info.height = size.y;
    info.curvature = curvature.value_or(0.0f);
    info.mesh = meshes_->add(data::curved_screen_mesh(info.width, info.height, info.curvature));
    auto renderer = captures_->start(info.image, source, target);
    return {std::move(info), std::move(renderer)};
}

ostrel::Entity ScreenStore::spawn(ostrel::Commands& commands, const ostrel::Transform& transform, NewScreen screen) {
    const auto material = materials_->add(screen_material(screen.info.image));
    const auto mesh = screen.info.mesh;
    auto entity = commands.spawn(ostrel::Mesh3d{mesh}, ostrel::MeshMaterial3d<ostrel::StandardMaterial>{material},
                                 transform, InputControllableEntity{0.5f, glm::vec3(0.0f)},
                                 std::move(screen.renderer), std::move(screen.info));
    // A press takes hold of the screen, a click reaches its source.
    entity.observe(pointer_click).observe(pointer_down);
    return entity.id();
}

void ScreenStore::stop(const data::VideoRendererInfo& info, const data::VideoRenderer& renderer,
                       std::optional<ostrel::Handle<ostrel::StandardMaterial>> material) {
    images_->remove(info.image);
    meshes_->remove(info.mesh);
    if (material) materials_->remove(*material);
    renderer.stop->store(true);
}

common::ByteBuffer copy_frame_into_image(ostrel::Image& image, data::CapturedFrame frame) {
    const glm::uvec2 size{frame.width, frame.height};
    if (image.size != size) {
        const glm::uvec2 old = image.size;
        const bool has_pixels = !image.data.empty();
        const std::size_t frame_len = frame.data.size();
        const std::size_t new_len = std::size_t{size.x} * size.y * 4;
        // The products as a 32-bit count, which is how the line has always shown them.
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
        if (!has_pixels || moved) return std::move(frame.data);
        const std::size_t m = std::min(image.data.size(), frame.data.size());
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
    if (image.data.empty()) return std::move(frame.data);
    if (image.data.size() == frame.data.size()) {
        image.data.swap(frame.data);
        return std::move(frame.data);
    }
    common::print_line("Size mismatch: texture {}x{} = {} bytes, frame {} bytes", size.x, size.y, image.data.size(),
                       frame.data.size());
    return std::move(frame.data);
}

void update_video_texture(ostrel::Commands commands, ostrel::ResMut<ostrel::Assets<ostrel::Image>> images,
                          ostrel::Query<const data::VideoRenderer> screens) {
    for (auto [entity, renderer] : screens) {
        auto frame = renderer.latest_frame->take();
        if (!frame) continue;
        ostrel::Image* image = images->get_mut(renderer.image);
        if (image == nullptr) {
            commands.entity(entity).remove<data::VideoRendererInfo>();
            renderer.latest_frame->give_back(std::move(frame->data));
            continue;
        }
        renderer.latest_frame->give_back(copy_frame_into_image(*image, std::move(*frame)));
    }
}

std::optional<ostrel::Entity> find_screen_entity(ostrel::World& world, ostrel::Entity entity) {
    for (std::optional<ostrel::Entity> at = entity; at && world.contains(*at);) {
        if (world.has<data::VideoRenderer>(*at)) return at;
        const auto* parent = world.get<ostrel::Parent>(*at);
        at = parent ? std::optional(parent->entity) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tessary

std::optional<std::string> ostrel::Param<tessary::ScreenStore>::missing(World& w, State&) {
    if (!w.contains_resource<Assets<Image>>()) return type_name<Assets<Image>>();
    if (!w.contains_resource<Assets<Mesh>>()) return type_name<Assets<Mesh>>();
    if (!w.contains_resource<Assets<StandardMaterial>>()) return type_name<Assets<StandardMaterial>>();
    if (!w.contains_resource<tessary::data::ScreenCaptures>()) return type_name<tessary::data::ScreenCaptures>();
    return std::nullopt;
}

tessary::ScreenStore ostrel::Param<tessary::ScreenStore>::fetch(World& w, State&, const SystemMeta& m, CommandQueue&) {
    const auto mut = [&]<class T>(std::type_identity<T>) {
        return Mut<T>(w.get_resource<T>(), w.resource_ticks<T>(), m.last_run, m.this_run);
    };
    return tessary::ScreenStore(mut(std::type_identity<Assets<Image>>{}), mut(std::type_identity<Assets<Mesh>>{}),
                                mut(std::type_identity<Assets<StandardMaterial>>{}),
                                mut(std::type_identity<tessary::data::ScreenCaptures>{}));
}
