#pragma once
// Pieces of the ImGui back end shared between its files.

#include <memory>

#include <glm/vec2.hpp>

#include "ostrel/gui/gui.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/image.hpp"

struct ImDrawData;

namespace ostrel::detail {

// Renders ImGui's draw data with its OpenGL 3 back end into a texture of our own and reads
// the picture back into an image: the renderer owns the window's frame from clearing to
// presenting, so the GUI reaches the screen as an image the renderer draws over the scene.
class GuiPainter {
public:
    virtual ~GuiPainter() = default;
    // Needs the renderer's OpenGL context to be current. False when nothing could be drawn.
    virtual bool paint(ImDrawData* data, glm::uvec2 size, Image& into) = 0;
};

std::unique_ptr<GuiPainter> make_gl_painter();

}  // namespace ostrel::detail
