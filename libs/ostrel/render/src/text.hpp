#pragma once
// Glyphs for UI text: FreeType renders them into one single-channel atlas image, laid out
// line by line.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "ostrel/render/image.hpp"
#include "ostrel/render/text.hpp"

namespace ostrel::detail {

struct GlyphQuad {
    glm::vec2 p0, p1;  // pixels, top-left and bottom-right
    glm::vec2 uv0, uv1;
};

class GlyphAtlas {
public:
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    bool has_font() const { return face_ != nullptr; }

    // Size of the text's box in pixels.
    glm::vec2 measure(std::string_view text, float font_size);
    // Quads for the text placed in the box at `origin` of `box_size`, lines justified.
    void layout(const Text& text, glm::vec2 origin, glm::vec2 box_size, std::vector<GlyphQuad>& out);

    const Image& image() const { return image_; }
    // A texel that is always fully covered: boxes filled with one colour sample it.
    glm::vec2 solid_uv() const;
    // True once after glyphs were added (the texture must be uploaded again).
    bool take_dirty() {
        const bool d = dirty_;
        dirty_ = false;
        return d;
    }

private:
    struct Glyph {
        glm::vec2 uv0{0.0f}, uv1{0.0f};
        glm::vec2 size{0.0f};
        glm::vec2 bearing{0.0f};
        float advance = 0.0f;
    };
    const Glyph* glyph(char32_t c, unsigned px);
    float line_height(unsigned px);
    float ascender(unsigned px);
    void set_size(unsigned px);

    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    unsigned current_px_ = 0;
    Image image_;
    glm::uvec2 cursor_{1, 1};
    unsigned shelf_height_ = 0;
    std::map<std::pair<char32_t, unsigned>, Glyph> glyphs_;
    bool dirty_ = true;
};

}  // namespace ostrel::detail
