#pragma once
// The shape of a virtual screen, flat or bent: what the mesh is built from, what the focus
// outline follows and what a click on the screen is mapped back through, so the three can
// never disagree about where a point of the picture is.
//
// The screen faces -Z, centred on its own origin. Bent, it is a circular arc about a centre
// `radius()` in front of it (at z = -radius, on the side it faces, so its edges come towards
// the viewer) whose length is the screen's width, so bending a screen never changes how much
// picture it shows. A picture position runs from (0, 0) to (1, 1):
// u left to right along the arc, v from the bottom row (local -y) up, which the screens'
// half turn about X shows as the picture's top-left to bottom-right. It is also the mesh's
// texture coordinate.

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tessary::data {

class CurvedScreen {
public:
    // `curvature` 0 is flat; 1 bends the screen into half a cylinder (pi radians). Values
    // outside 0..1 are held to it, and one that is not a number counts as flat.
    CurvedScreen(float width, float height, float curvature);

    float width() const { return width_; }
    float height() const { return height_; }
    // The curvature as held, 0..1.
    float curvature() const { return curvature_; }
    // The angle the arc spans, in radians.
    float arc() const { return arc_; }
    // The arc's radius; only meaningful when not flat.
    float radius() const { return radius_; }
    // Too little bent to tell from a plane: drawn and mapped as one.
    bool flat() const { return flat_; }

    // The mesh's cells across, one a tenth of a unit of width at full curvature (a flat
    // screen counting as 0.1 bent), from 4 to 64 so that a huge screen does not cost
    // thousands of triangles. The outline follows the same columns.
    std::uint32_t columns() const;
    // The mesh's cells down, a tenth of a unit each so tall screens bend smoothly too; at
    // least one.
    std::uint32_t rows() const;

    // The point of the screen, in its own space, that shows picture position `position`.
    glm::vec3 point(glm::vec2 position) const;
    // The screen's outward normal at picture column `u`.
    glm::vec3 normal(float u) const;

    // The picture position of `local`, a point in the screen's own space taken onto the
    // arc (by its angle about the arc's centre) or the plane, unbounded: off the picture it
    // lies outside 0..1.
    glm::vec2 position_of(glm::vec3 local) const;
    // The same, none off the picture or on a screen without width or height; points a
    // rounding step outside an edge (as a hit on the mesh's very edge may be) count as on it.
    std::optional<glm::vec2> picture_position(glm::vec3 local) const;

private:
    float width_;
    float height_;
    float curvature_;
    float arc_;
    float radius_;
    bool flat_;
};

}  // namespace tessary::data
