// The GUI's fonts: DejaVu Sans for text, with Symbola's symbols and pictographs merged in,
// so that the icons of the menus' labels (⚙, ❌, 💻, 🔄, 🚪 ...) are drawn.
//
// This ImGui keeps characters in 16 bits: it reads every character beyond U+FFFF (the
// pictographs) as U+FFFD, and its font builder cannot take them either. So the pictographs
// get the private-use code points U+E000 onward (`drawable_text` rewrites the texts handed
// to ImGui), and the glyphs of those the program asks for are drawn from Symbola into the
// atlas here (each takes a while to draw, so not the whole of Symbola's thousands). A
// character that no font has is left out of the picture, where ImGui would draw "?".

#include <imgui.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "common/log.hpp"
#include "imgui_ui.hpp"

namespace ostrel::detail {

namespace {

auto logger() { return common::log::get("ostrel::gui"); }

constexpr const char* text_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* text_bold_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Monochrome, so it can be drawn into the atlas (colour emoji fonts are bitmaps).
constexpr const char* symbol_font = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

constexpr ImWchar text_ranges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x024F,  // Latin Extended
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // punctuation
    0x20A0, 0x20CF,  // currency
    0x2100, 0x21FF,  // letterlike symbols, arrows
    0x2300, 0x23FF,  // technical (the keyboard U+2328)
    0x2500, 0x25FF,  // box drawing, shapes
    0x2600, 0x27BF,  // symbols, dingbats (the gear U+2699)
    0,
};
// What DejaVu lacks of its symbol blocks (the cross U+274C, the plus U+2795) comes from
// Symbola.
constexpr ImWchar symbol_ranges[] = {
    0x2000,
    0x27BF,
    0,
};

// The pictograph blocks (U+1F000 to U+1FAFF: symbols and pictographs, emoticons, transport
// and map symbols and their supplements), laid onto the private-use area in the same order.
constexpr char32_t pictographs_first = 0x1F000;
constexpr char32_t pictographs_end = 0x1FB00;
constexpr char32_t private_use_first = 0xE000;
// DejaVu Sans's em as a share of the pixel size ImGui gives it (its ascent and descent span
// 1.164 em).
constexpr float text_em_share = 1.0f / 1.164f;

// Where a character goes in the atlas: a pictograph moves into the private-use area.
char32_t atlas_code_point(char32_t c) {
    return c >= pictographs_first && c < pictographs_end ? private_use_first + (c - pictographs_first) : c;
}

bool installed(const char* path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pictograph waiting for its place in the atlas.
struct PendingGlyph {
    int rect = 0;
    int glyph = 0;  // in the symbol font
    float scale = 0.0f;
    ImFont* font = nullptr;
    ImWchar code = 0;
};

// Symbola's pictographs, drawn into custom rectangles of the atlas for each font.
class Pictographs {
public:
    bool open(const char* path) {
        data_ = read_file(path);
        if (data_.empty()) return false;
        const int offset = stbtt_GetFontOffsetForIndex(data_.data(), 0);
        return offset >= 0 && stbtt_InitFont(&info_, data_.data(), offset) != 0;
    }

    // Reserves a rectangle per pictograph asked for that the font has, for a text font of
    // `size` pixels.
    void reserve(ImFontAtlas& atlas, ImFont* font, float size, std::span<const char32_t> wanted) {
        // On the text font's em rather than on Symbola's taller line, which would make them
        // smaller than the letters beside them.
        const float scale = stbtt_ScaleForMappingEmToPixels(&info_, size * text_em_share);
        std::set<char32_t> done;  // a character named twice gets one glyph
        for (const char32_t c : wanted) {
            if (c < pictographs_first || c >= pictographs_end || !done.insert(c).second) continue;
            const int glyph = stbtt_FindGlyphIndex(&info_, static_cast<int>(c));
            if (glyph == 0) continue;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, bearing = 0;
            stbtt_GetGlyphBitmapBox(&info_, glyph, scale, scale, &x0, &y0, &x1, &y1);
            stbtt_GetGlyphHMetrics(&info_, glyph, &advance, &bearing);
            const auto code = static_cast<ImWchar>(atlas_code_point(c));
            // The offset's y is from the baseline for now; the line's ascent is known once built.
            const int rect = atlas.AddCustomRectFontGlyph(font, code, std::max(x1 - x0, 1), std::max(y1 - y0, 1),
                                                          std::round(static_cast<float>(advance) * scale),
                                                          ImVec2(static_cast<float>(x0), static_cast<float>(y0)));
            pending_.push_back({rect, glyph, scale, font, code});
        }
    }

    // After the atlas is built: the glyphs' pixels, and their place below the line's top.
    void draw(ImFontAtlas& atlas) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        if (pixels == nullptr) return;
        for (const auto& p : pending_) {
            const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
            if (!r->IsPacked()) continue;
            stbtt_MakeGlyphBitmap(&info_, pixels + static_cast<std::ptrdiff_t>(r->Y) * width + r->X, r->Width,
                                  r->Height, width, p.scale, p.scale, p.glyph);
            if (auto* glyph = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.code))) {
                const float ascent = std::round(p.font->Ascent);
                glyph->Y0 += ascent;
                glyph->Y1 += ascent;
            }
        }
    }

private:
    std::vector<unsigned char> data_;
    stbtt_fontinfo info_{};
    std::vector<PendingGlyph> pending_;
};

constexpr ImWchar replacement_character = 0xFFFD;

// A blank glyph of no width for U+FFFD, which ImGui then takes as its fallback: a character
// no font has (or text that is not UTF-8) is left out instead of drawn as "?".
void leave_out_missing(ImFontAtlas& atlas, ImFont* font) {
    atlas.AddCustomRectFontGlyph(font, replacement_character, 1, 1, 0.0f);
}

// Once built: the blank glyph draws nothing at all, not even an empty quad.
void hide_missing(ImFont* font) {
    if (auto* glyph = const_cast<ImFontGlyph*>(font->FindGlyphNoFallback(replacement_character))) glyph->Visible = 0;
}

ImFont* add_font(ImFontAtlas& atlas, const char* path, float size, bool symbols) {
    ImFont* font = nullptr;
    if (path != nullptr) {
        font = atlas.AddFontFromFileTTF(path, size, nullptr, text_ranges);
    } else {
        ImFontConfig config;
        config.SizePixels = size;
        font = atlas.AddFontDefault(&config);
    }
    if (symbols) {
        ImFontConfig merge;
        merge.MergeMode = true;  // after the text font: only what it lacks
        merge.OversampleH = 1;   // symbols need no sub-pixel placement, and build three times faster
        atlas.AddFontFromFileTTF(symbol_font, size, &merge, symbol_ranges);
    }
    leave_out_missing(atlas, font);
    return font;
}

}  // namespace

void append_drawable(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only four-byte sequences can name a pictograph; everything else goes as it is.
        if ((lead & 0xF8) != 0xF0 || i + 4 > text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        char32_t c = lead & 0x07;
        bool valid = true;
        for (std::size_t k = 1; k < 4; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t mapped = valid ? atlas_code_point(c) : c;
        if (!valid || mapped == c) {
            out.append(text.substr(i, 4));
        } else {
            out.push_back(static_cast<char>(0xE0 | (mapped >> 12)));
            out.push_back(static_cast<char>(0x80 | ((mapped >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (mapped & 0x3F)));
        }
        i += 4;
    }
}

std::string drawable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_drawable(out, text);
    return out;
}

GuiFonts load_gui_fonts(ImGuiIO& io, std::span<const char32_t> pictographs_wanted) {
    GuiFonts fonts;
    ImFontAtlas& atlas = *io.Fonts;
    const bool text = installed(text_font);
    const bool bold = installed(text_bold_font);
    const bool symbols = installed(symbol_font);
    if (!text) logger()->info("{} is not installed; the GUI uses its built-in font", text_font);
    if (!symbols) logger()->info("{} is not installed; the GUI's icons are left out", symbol_font);
    fonts.regular = add_font(atlas, text ? text_font : nullptr, fonts.body_size, symbols);
    fonts.small = add_font(atlas, text ? text_font : nullptr, fonts.small_size, symbols);
    fonts.strong = bold ? add_font(atlas, text_bold_font, fonts.body_size, symbols) : fonts.regular;
    fonts.strong_small = bold ? add_font(atlas, text_bold_font, fonts.small_size, symbols) : fonts.small;
    io.FontDefault = fonts.regular;

    std::optional<Pictographs> pictographs;
    if (pictographs_wanted.empty()) {
        pictographs.reset();
    } else if (symbols && pictographs.emplace().open(symbol_font)) {
        pictographs->reserve(atlas, fonts.regular, fonts.body_size, pictographs_wanted);
        pictographs->reserve(atlas, fonts.small, fonts.small_size, pictographs_wanted);
        if (fonts.strong != fonts.regular)
            pictographs->reserve(atlas, fonts.strong, fonts.body_size, pictographs_wanted);
        if (fonts.strong_small != fonts.small) {
            pictographs->reserve(atlas, fonts.strong_small, fonts.small_size, pictographs_wanted);
        }
    } else if (symbols) {
        logger()->warn("{} could not be read; the GUI's pictographs are left out", symbol_font);
        pictographs.reset();
    }
    atlas.Build();
    for (ImFont* font : atlas.Fonts) hide_missing(font);
    if (pictographs) pictographs->draw(atlas);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);  // the atlas as the GPU takes it, before the first frame
    return fonts;
}

}  // namespace ostrel::detail
