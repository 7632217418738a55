#pragma once
// Screen entities: how one is made from a source (image, mesh, material, capture thread),
// spawned, torn down, and how the newest captured frame reaches its image each frame.
//
// Asset handles in this engine are not counted: whoever removes a screen removes its image,
// mesh and material too, or the stores would grow with every screen ever shown.

#include <optional>
#include <utility>

#include "corvell/records/rendering_window.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/image.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/render/render.hpp"
#include "tessary/data/video_renderer.hpp"
#include "tessary/data/video_renderer_info.hpp"

namespace tessary {

// Screens shown at once, at most. Each costs two threads, a connection to the X server and a
// few frames of its source's size (8 MB a frame at 1080p, 33 MB at 4K); sixteen fill a 4 x 4
// grid, more than the glasses show at once.
inline constexpr std::size_t max_live_screens = 16;

// Lets new screens in while fewer than `max_live_screens` are shown; each source turned away
// gets a line.
class ScreenLimit {
public:
    explicit ScreenLimit(std::size_t shown) : shown_(shown) {}
    // A place for one more screen; false, with the line for `source`, when there is none.
    bool admit(const corvell::RenderingWindow& source);
    // The same without the line, for a caller that prints it in its own order (`turn_away`).
    bool take();
    static void turn_away(const corvell::RenderingWindow& source);

private:
    std::size_t shown_;
};

// `source` with its size brought within `max_side` pixels a side, its shape kept (no side
// below 1); none when it fits as it is.
std::optional<corvell::RenderingWindow> within_side(const corvell::RenderingWindow& source, std::uint32_t max_side);

// A screen's two components, made together.
struct NewScreen {
    data::VideoRendererInfo info;
    data::VideoRenderer renderer;
};

// Everything a screen is made of and torn down with, as one system parameter: the image,
// mesh and material stores, the capture threads, and the renderer's limit on a picture's size.
class ScreenStore {
public:
    ScreenStore(ostrel::ResMut<ostrel::Assets<ostrel::Image>> images,
                ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes,
                ostrel::ResMut<ostrel::Assets<ostrel::StandardMaterial>> materials,
                ostrel::ResMut<data::ScreenCaptures> captures, ostrel::ResMut<data::PendingCaptures> pending,
                ostrel::OptRes<ostrel::RenderStatus> render_status)
        : images_(std::move(images)),
          meshes_(std::move(meshes)),
          materials_(std::move(materials)),
          captures_(std::move(captures)),
          pending_(std::move(pending)),
          render_status_(std::move(render_status)) {}

    // The image (grey until the first frame) and the mesh of a screen of `source`, sized for
    // `fov_degrees`, with its capture started at the end of the frame (`start_pending_captures`)
    // if the screen is still there then. Prints the sizes it settles on, or "Target not found
    // for screen capture" when the source is not among the capture targets: the screen then
    // shows a small grey picture, whatever the source's size. A source larger than the
    // renderer holds (`max_side` a side, its longest texture) is shown at that size, with a
    // line. A source without a size (`has_screen_size`) is for the caller to leave out.
    NewScreen create(const corvell::RenderingWindow& source, float fov_degrees, std::optional<float> curvature);

    // Queues the screen entity placed by `transform`; its material is added now.
    ostrel::Entity spawn(ostrel::Commands& commands, const ostrel::Transform& transform, NewScreen screen);

    // Removes the screen's image, mesh and material (those already gone are skipped) and
    // raises its capture thread's stop flag; queues nothing. Its entity is the caller's.
    void stop(const data::VideoRendererInfo& info, const data::VideoRenderer& renderer,
              std::optional<ostrel::Handle<ostrel::StandardMaterial>> material);

private:
    // The longest side of a picture the renderer holds; without a renderer (tests of the
    // screens alone) the limit before any device is known.
    std::uint32_t max_side() const;

    ostrel::ResMut<ostrel::Assets<ostrel::Image>> images_;
    ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes_;
    ostrel::ResMut<ostrel::Assets<ostrel::StandardMaterial>> materials_;
    ostrel::ResMut<data::ScreenCaptures> captures_;
    ostrel::ResMut<data::PendingCaptures> pending_;
    ostrel::OptRes<ostrel::RenderStatus> render_status_;

public:
    static constexpr auto system_param =
        ostrel::fields<&ScreenStore::images_, &ScreenStore::meshes_, &ScreenStore::materials_, &ScreenStore::captures_,
                       &ScreenStore::pending_, &ScreenStore::render_status_>;
};

// The material of every screen: the picture as it is (unlit), both faces drawn.
ostrel::StandardMaterial screen_material(ostrel::Handle<ostrel::Image> image);

// Puts `frame` into `image`. A frame of another size resizes the image first (with a line
// saying so). Lengths that agree move the frame's buffer into the image whole, so a frame
// is never copied on the way from the capture to the texture; lengths that do not agree
// copy the whole pixels they share, or nothing, with a line each. Returns the bytes left
// over: the image's former pixels when the frame's buffer took their place, else the
// frame's own.
common::ByteBuffer copy_frame_into_image(ostrel::Image& image, data::CapturedFrame frame);

// A screen whose source now measures `size` pixels (a monitor given another mode, a window
// resized): the record takes that size, so that the field of view, "Reset Displays" and a
// saved setup go on from it, and the screen takes the source's shape, its longer side as
// long as before and its curvature kept (`data::follow_source_shape`). The mesh is rebuilt
// in place; the outline and the click mapping read the new size.
void follow_source_size(data::VideoRendererInfo& info, data::VideoRenderer& renderer, glm::uvec2 size,
                        ostrel::Assets<ostrel::Mesh>& meshes);

// Per frame: the newest frame of each screen into its image, which the renderer then
// uploads once; the bytes left over go back to the screen's capture thread to be grabbed
// into again. A frame of another size than the picture is the source's new size, which the
// screen follows (`follow_source_size`). A screen whose image is gone loses its
// `VideoRendererInfo`.
void update_video_texture(ostrel::Commands commands, ostrel::ResMut<ostrel::Assets<ostrel::Image>> images,
                          ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes,
                          ostrel::Query<data::VideoRenderer, ostrel::Opt<data::VideoRendererInfo>> screens);

// Last in every frame: the captures of the screens made in this frame and still there start,
// each with its grey picture at the capture's size, unless the app ends after this frame; the
// desktop's targets are listed afresh next frame.
void start_pending_captures(ostrel::ResMut<data::PendingCaptures> pending,
                            ostrel::ResMut<data::ScreenCaptures> captures,
                            ostrel::ResMut<ostrel::Assets<ostrel::Image>> images,
                            ostrel::MessageReader<ostrel::AppExit> exits);

}  // namespace tessary
