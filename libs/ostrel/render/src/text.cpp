/*
 * Turns UTF-8 text into positioned quads over a shared glyph atlas. Both measure and layout split
 * the text into lines and ask glyph for each character; glyph renders it with FreeType on first
 * use, packs it into shelves and marks the image dirty for upload. FreeType's pixel size is state
 * of the face, so it is set before metrics or glyphs are read. Without a font, measuring gives
 * zero and layout adds nothing.
 */
#include "text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <cstring>

#include "common/log.hpp"

namespace ostrel::detail {

namespace {

constexpr unsigned atlas_size = 1024;

// The default font: DejaVu Sans ships with the fonts package the project installs; the
// others are where other distributions keep a sans font.
constexpr std::array font_paths = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

// The lead byte tells how many bytes follow. A bad lead byte or a sequence cut off by the end
// becomes U+FFFD and moves on one byte.
std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload, and each following byte adds six bits: C3 A9
        // gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// There is one more line than there are newlines, so empty text has one line and "a\n" has two.
std::vector<std::vector<char32_t>> split_lines(std::string_view text) {
    std::vector<std::vector<char32_t>> lines(1);
    for (const char32_t c : decode_utf8(text)) {
        if (c == U'\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

// The corner texel: glyphs start one texel in, so it is never theirs.
void mark_solid_texel(Image& image) { image.data[0] = 255; }

}  // namespace

GlyphAtlas::GlyphAtlas() {
    image_ = Image::filled({atlas_size, atlas_size}, TextureFormat::R8Unorm, {0, 0, 0, 0});
    image_.label = "glyph atlas";
    mark_solid_texel(image_);
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        common::log::get("ostrel::render")->error("FreeType could not start; UI text is not drawn");
        return;
    }
    library_ = lib;
    // The first font that opens wins. If none does, face_ stays null.
    for (const char* path : font_paths) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, path, 0, &face) == 0) {
            face_ = face;
            return;
        }
    }
    common::log::get("ostrel::render")->error("no font found (install fonts-dejavu-core); UI text is not drawn");
}

// The face belongs to the library, so it goes first.
GlyphAtlas::~GlyphAtlas() {
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// The centre of texel (0, 0): 0.5 / 1024.
glm::vec2 GlyphAtlas::solid_uv() const { return glm::vec2(0.5f / static_cast<float>(atlas_size)); }

void GlyphAtlas::set_size(unsigned px) {
    if (px == current_px_) return;
    FT_Set_Pixel_Sizes(static_cast<FT_Face>(face_), 0, px);
    current_px_ = px;
}

// FreeType gives metrics in 1/64 pixel, so 1216 means 19. The face is used unchecked; callers test
// face_ first.
float GlyphAtlas::line_height(unsigned px) {
    set_size(px);
    return static_cast<float>(static_cast<FT_Face>(face_)->size->metrics.height) / 64.0f;
}

float GlyphAtlas::ascender(unsigned px) {
    set_size(px);
    return static_cast<float>(static_cast<FT_Face>(face_)->size->metrics.ascender) / 64.0f;
}

// The pointer is good until a later call restarts the atlas and clears the map, so use it before
// asking for another glyph. A character that fails to load returns null and is not cached.
const GlyphAtlas::Glyph* GlyphAtlas::glyph(char32_t c, unsigned px) {
    const auto key = std::make_pair(c, px);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
    set_size(px);
    auto face = static_cast<FT_Face>(face_);
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) return nullptr;
    const FT_Bitmap& bmp = face->glyph->bitmap;
    // Opens a new shelf below the tallest glyph of this one: at x = 1010, a width of 14 gives
    // 1025, which no longer fits in 1024.
    if (cursor_.x + bmp.width + 1 >= atlas_size) {
        cursor_ = {1, cursor_.y + shelf_height_ + 1};
        shelf_height_ = 0;
    }
    if (cursor_.y + bmp.rows + 1 >= atlas_size) {
        // Full: start over. Text drawn this frame asks for its glyphs again.
        glyphs_.clear();
        std::fill(image_.data.begin(), image_.data.end(), std::uint8_t{0});
        mark_solid_texel(image_);
        cursor_ = {1, 1};
        shelf_height_ = 0;
    }
    for (unsigned row = 0; row < bmp.rows; ++row) {
        // Rows are copied one at a time because the bitmap's pitch may differ from its width.
        std::memcpy(image_.data.data() + (std::size_t{cursor_.y} + row) * atlas_size + cursor_.x,
                    bmp.buffer + static_cast<std::ptrdiff_t>(row) * bmp.pitch, bmp.width);
    }
    Glyph g;
    g.size = {static_cast<float>(bmp.width), static_cast<float>(bmp.rows)};
    g.bearing = {static_cast<float>(face->glyph->bitmap_left), static_cast<float>(face->glyph->bitmap_top)};
    g.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
    g.uv0 = glm::vec2(cursor_) / static_cast<float>(atlas_size);
    g.uv1 = (glm::vec2(cursor_) + g.size) / static_cast<float>(atlas_size);
    cursor_.x += bmp.width + 1;
    shelf_height_ = std::max(shelf_height_, bmp.rows);
    dirty_ = true;
    return &glyphs_.emplace(key, g).first->second;
}

glm::vec2 GlyphAtlas::measure(std::string_view text, float font_size) {
    if (!face_) return {0.0f, 0.0f};
    // Rounded to whole pixels, at least 1, just as in layout, so the measured box matches the
    // placed text: 15.6 becomes 16.
    const auto px = static_cast<unsigned>(std::max(1.0f, std::round(font_size)));
    float width = 0.0f;
    const auto lines = split_lines(text);
    for (const auto& line : lines) {
        float w = 0.0f;
        for (const char32_t c : line) {
            if (const auto* g = glyph(c, px)) w += g->advance;
        }
        width = std::max(width, w);
    }
    return {width, line_height(px) * static_cast<float>(lines.size())};
}

void GlyphAtlas::layout(const Text& text, glm::vec2 origin, glm::vec2 box_size, std::vector<GlyphQuad>& out) {
    if (!face_) return;
    const auto px = static_cast<unsigned>(std::max(1.0f, std::round(text.font_size)));
    const float lh = line_height(px);
    float baseline = origin.y + ascender(px);
    for (const auto& line : split_lines(text.text)) {
        float w = 0.0f;
        for (const char32_t c : line) {
            if (const auto* g = glyph(c, px)) w += g->advance;
        }
        float pen = origin.x;
        if (text.justify == Justify::Center) pen += (box_size.x - w) * 0.5f;
        if (text.justify == Justify::Right) pen += box_size.x - w;
        for (const char32_t c : line) {
            const auto* g = glyph(c, px);
            if (!g) continue;
            // A space has no bitmap, so it adds no quad but still moves the pen.
            if (g->size.x > 0.0f && g->size.y > 0.0f) {
                // The bearing's y points up from the baseline while the screen's y points down,
                // hence the minus. Rounding puts the quad on whole pixels, one texel to each.
                const glm::vec2 p0{std::round(pen + g->bearing.x), std::round(baseline - g->bearing.y)};
                out.push_back({p0, p0 + g->size, g->uv0, g->uv1});
            }
            pen += g->advance;
        }
        baseline += lh;
    }
}

}  // namespace ostrel::detail
