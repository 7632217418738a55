#pragma once
// The mesh of a virtual screen: a grid of cells on its shape, flat or bent into a circular
// arc, facing -Z and centred on its own origin. The shape, the grid's density and how
// curvature is held are `CurvedScreen`'s (tessary/data/curved_screen.hpp), which the focus
// outline and the click mapping share.

#include "ostrel/render/mesh.hpp"

namespace tessary::data {

// `curvature` 0 is flat; 1 bends the screen into half a cylinder (pi radians). Values
// outside 0..1 are held to it, and one that is not a number counts as flat. Texture
// coordinates cover the picture once, v = 0 on the bottom row (the screens are turned a
// half turn about X, which puts it at the top).
ostrel::Mesh curved_screen_mesh(float width, float height, float curvature);

}  // namespace tessary::data
