#pragma once
// Text laid over the scene (popups, the system-information corner, the calibration's
// progress) sits on a translucent dark backing, so that its light letters read over any
// picture, a white page included.

#include "ostrel/render/text.hpp"

namespace tessary {

// Between the backing's edges and the text.
inline constexpr float overlay_padding_px = 6.0f;

// A node with the overlay's padding; the caller places it by its edges.
inline ostrel::Node overlay_node() {
    ostrel::Node node;
    node.padding = ostrel::Val::px(overlay_padding_px);
    return node;
}

// Black at 75 %: white text on white keeps a clear contrast, and the scene still shows through.
inline ostrel::BackgroundColor overlay_backing() { return {{0.0f, 0.0f, 0.0f, 0.75f}}; }

}  // namespace tessary
