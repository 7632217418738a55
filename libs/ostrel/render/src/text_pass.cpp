// The UI text of a frame: text nodes laid out into quads over the glyph atlas, one batch per
// colour, drawn over the scene without depth.

#include "frame_state.hpp"
#include "ostrel/query.hpp"
#include "ui_layout.hpp"

namespace ostrel::detail {

// Lays out the UI and uploads its triangles to the two text buffers in state. The batches returned
// are ranges into those buffers, so draw_text has to run before another call rewrites them.
// Without nodes or a font it returns early and adds nothing to print.
std::vector<TextBatch> build_text(World& world, RendererState& state, glm::vec2 window_size, Fingerprint& print) {
    std::vector<TextBatch> batches;
    auto* nodes = world.storage<Node>();
    if (!nodes || !state.glyphs || !state.glyphs->has_font()) return batches;
    const auto draws = layout_ui(world, *state.glyphs, window_size);
    std::vector<GlyphQuad> quads;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    const auto add_quads = [&](glm::vec4 color) {
        // Taken before the quads are appended, so the count below is the growth since then. A box
        // followed by five glyphs gives {first 0, count 6} and {first 6, count 30}.
        TextBatch batch{color, static_cast<std::uint32_t>(positions.size()), 0};
        for (const auto& q : quads) {
            const glm::vec3 a{q.p0.x, q.p0.y, 0}, b{q.p1.x, q.p0.y, 0}, c{q.p1.x, q.p1.y, 0}, d{q.p0.x, q.p1.y, 0};
            // Two triangles per quad. The uvs on the next line follow the same corner order a, d,
            // c, a, c, b, and the two lists must stay in step.
            positions.insert(positions.end(), {a, d, c, a, c, b});
            uvs.insert(uvs.end(), {q.uv0, {q.uv0.x, q.uv1.y}, q.uv1, q.uv0, q.uv1, {q.uv1.x, q.uv0.y}});
        }
        batch.count = static_cast<std::uint32_t>(positions.size()) - batch.first;
        if (batch.count) batches.push_back(batch);
    };
    for (const auto& d : draws) {
        if (d.background) {
            // The atlas's one solid texel stretched over the box, in the backing's colour.
            const glm::vec2 solid = state.glyphs->solid_uv();
            quads.assign(1, GlyphQuad{d.origin, d.origin + d.size, solid, solid});
            add_quads(*d.background);
        }
        if (!d.text) continue;
        // layout_ui sets d.text only where it found a Text, so the pointer is not null here.
        const auto& text = *world.get<Text>(d.entity);
        quads.clear();
        state.glyphs->layout(text, d.text_origin, d.text_size, quads);
        add_quads(text.color);
    }
    auto& dev = *state.device;
    // Comes after the layout calls above, so that glyphs they add to the image reach the texture
    // in the same frame. take_dirty stands first in the condition so that it is called even when
    // there is no atlas yet.
    if (state.glyphs->take_dirty() || !state.atlas) {
        const auto& img = state.glyphs->image();
        if (state.atlas) {
            dev.write_texture(state.atlas, img.format, img.size, img.data);
        } else {
            state.atlas = dev.create_texture(img.format, img.size, img.data);
        }
    }
    print.add_all(std::span<const glm::vec3>(positions)).add_all(std::span<const glm::vec2>(uvs));
    // Recolouring a text leaves positions and uvs as they were, so the change shows in the
    // fingerprint through the batches alone.
    for (const auto& b : batches) print.add(b.color).add(b.first).add(b.count);
    // The buffers keep their old contents here, but batches is empty too, so draw_text issues no
    // draw from them.
    if (positions.empty()) return batches;
    if (!state.text_buffers[0]) {
        state.text_buffers[0] = dev.create_buffer(BufferUsage::Vertex, bytes_of(positions));
        state.text_buffers[1] = dev.create_buffer(BufferUsage::Vertex, bytes_of(uvs));
    } else {
        dev.write_buffer(state.text_buffers[0], bytes_of(positions));
        dev.write_buffer(state.text_buffers[1], bytes_of(uvs));
    }
    return batches;
}

void draw_text(RenderDevice& dev, RendererState& state, const std::vector<TextBatch>& batches, glm::vec2 size) {
    if (!state.text_shader) return;
    for (const auto& b : batches) {
        std::vector<std::byte> block;
        push_std140(block, b.color);
        // The window size is widened to a vec4 to fill a whole 16-byte slot after the colour.
        push_std140(block, glm::vec4(size, 0.0f, 0.0f));
        DrawCall call;
        call.shader = state.text_shader;
        call.vertex_buffers = {state.text_buffers[0], 0, state.text_buffers[1], 0};
        call.count = b.count;
        call.first = b.first;
        call.material = block;
        call.texture = state.atlas;
        call.blend = Blend::Alpha;
        // Without a depth test the order of the batches alone decides what covers what: a backing
        // before its text, a parent before its children.
        call.depth_test = false;
        call.depth_write = false;
        call.cull_back_faces = false;
        dev.draw(call);
    }
}

}  // namespace ostrel::detail
