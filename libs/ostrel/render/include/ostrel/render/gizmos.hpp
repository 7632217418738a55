#pragma once
// Immediate lines: whatever a system draws into `Gizmos` shows in the next rendered frame
// and is gone after it. Colours are linear.

#include <span>
#include <vector>

#include <glm/glm.hpp>

namespace ostrel {

class Gizmos {
public:
    struct Vertex {
        glm::vec3 position;
        glm::vec4 color;
    };

    void line(glm::vec3 a, glm::vec3 b, glm::vec4 color) {
        vertices_.push_back({a, color});
        vertices_.push_back({b, color});
    }
    void line_gradient(glm::vec3 a, glm::vec3 b, glm::vec4 color_a, glm::vec4 color_b) {
        vertices_.push_back({a, color_a});
        vertices_.push_back({b, color_b});
    }
    // Connected segments through `points`.
    void linestrip(std::span<const glm::vec3> points, glm::vec4 color) {
        for (std::size_t i = 1; i < points.size(); ++i) line(points[i - 1], points[i], color);
    }

    // Line-list vertices drawn so far this frame.
    const std::vector<Vertex>& vertices() const { return vertices_; }
    void clear() { vertices_.clear(); }

private:
    std::vector<Vertex> vertices_;
};

}  // namespace ostrel
