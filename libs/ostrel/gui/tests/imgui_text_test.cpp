// What Dear ImGui makes of the menus' texts, without a window: headers that share their
// path, titles that hold ImGui's own ID marks, and the icons of the labels.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "imgui_ui.hpp"

namespace {

using namespace ostrel;

constexpr char32_t laptop = U'\U0001F4BB';   // 💻
constexpr char32_t glasses = U'\U0001F453';  // 👓
constexpr char32_t door = U'\U0001F6AA';     // 🚪

// One ImGui context with the GUI's fonts, driven frame by frame with a scripted pointer.
// Building the fonts takes a while: one per test.
struct Headless {
    ImGuiContext* context = ImGui::CreateContext();
    detail::ImGuiUi ui;
    explicit Headless(std::vector<char32_t> pictographs = {}) {
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        ui = detail::ImGuiUi(detail::load_gui_fonts(io, pictographs));
    }
    ~Headless() { ImGui::DestroyContext(context); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // One frame of `body` in the window `title` at the top left, the pointer at `pointer`, the
    // left button `down` or not.
    template <class Body>
    void frame(Body&& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false, const char* title = "⚙") {
        auto& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ui.begin_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ui.begin_window(title, {});
        body();
        ui.end_window();
        ImGui::Render();
    }
    // A click held over a few frames, as at a low frame rate, then a frame to show what it
    // changed.
    template <class Body>
    void click(Body&& body, ImVec2 at) {
        for (int i = 0; i < 3; ++i) frame(body, at, true);
        frame(body, at, false);
        frame(body);
    }
};

// A point `dx`, `dy` in from the last item's top-left corner.
ImVec2 inside_last_item(float dx, float dy) {
    const ImVec2 corner = ImGui::GetItemRectMin();
    return ImVec2(corner.x + dx, corner.y + dy);
}

// The vertices a window's frame holds: its own parts, then four for each glyph drawn.
int drawn_vertices(const char* window_title) {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_title);
    return window != nullptr ? window->DrawList->VtxBuffer.Size : 0;
}

std::string utf8(char32_t c) {
    std::string out;
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return out;
}

TEST(ImGuiHeaders, HeadersOfOnePathShareTheirOpenStateAndEachTakesClicks) {
    Headless imgui;
    for (int clicked = 0; clicked < 3; ++clicked) {
        SCOPED_TRACE(clicked);
        // Three screens of one source: one title, each entry's own widgets in its scope. Each
        // case has a title of its own, so that it starts closed.
        const std::string title = "RIGHT (" + std::to_string(clicked) + ")";
        std::vector<bool> open(3, false);
        std::vector<ImVec2> header_at(3), button_at(3);
        int presses = 0;
        const auto body = [&] {
            for (std::size_t i = 0; i < 3; ++i) {
                open[i] = imgui.ui.collapsing_header(title);
                header_at[i] = inside_last_item(30, 4);
                if (!open[i]) continue;
                IdScope scope(imgui.ui, std::to_string(i));
                if (imgui.ui.button("Copy") && i == static_cast<std::size_t>(clicked)) ++presses;
                button_at[i] = inside_last_item(4, 4);
            }
        };
        imgui.frame(body);
        EXPECT_EQ(open, std::vector<bool>(3, false));
        imgui.click(body, header_at[static_cast<std::size_t>(clicked)]);
        EXPECT_EQ(open, std::vector<bool>(3, true)) << "opened together";
        EXPECT_EQ(imgui.ui.id_collisions(), std::vector<std::string>{}) << "no clash reported";
        imgui.click(body, button_at[static_cast<std::size_t>(clicked)]);
        EXPECT_EQ(presses, 1) << "the entry's own button works";
        imgui.click(body, header_at[static_cast<std::size_t>(clicked)]);
        EXPECT_EQ(open, std::vector<bool>(3, false)) << "closed together";
    }
}

TEST(ImGuiHeaders, AHeadersTitleIsShownWholeWhateverMarksItHolds) {
    // Each title against the same title with its marks turned into plain letters: as many
    // glyphs are drawn for both, where ImGui would hide what follows "##".
    struct Case {
        const char* title;
        const char* plain;
    };
    const Case cases[] = {
        {"C## tutorial (7)", "Cxx tutorial (7)"},
        {"build ### log (7)", "build xxx log (7)"},
        {"## (7)", "xx (7)"},
        {"notes.txt (7)", "notes.txt (7)"},
    };
    Headless imgui;
    for (const auto& c : cases) {
        int vertices[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::string window = "w" + std::to_string(i);
            imgui.frame([&] { imgui.ui.collapsing_header(i == 0 ? c.title : c.plain); }, ImVec2(-1, -1), false,
                        window.c_str());
            vertices[i] = drawn_vertices(window.c_str());
        }
        EXPECT_EQ(vertices[0], vertices[1]) << c.title;
    }
}

TEST(ImGuiFonts, TheLabelsIconsAreDrawnAndWhatNoFontHasIsLeftOut) {
    Headless imgui({laptop, glasses, door, laptop});  // named twice: still one glyph
    const ImFont* font = ImGui::GetIO().FontDefault;
    ASSERT_NE(font, nullptr);
    struct Case {
        std::string text;
        bool has_glyph;
        const char* why;
    };
    const Case cases[] = {
        {utf8(laptop), true, "a pictograph asked for at start"},
        {utf8(door), true, "another"},
        {"\u2699", true, "the gear of the window's title, from the text font"},
        {"\u274C", true, "the cross of Cancel, which the text font lacks"},
        {"\u2795", true, "the plus of Add Display, likewise"},
        {utf8(U'\U0001F600'), false, "a pictograph not asked for"},
        {"\uE800", false, "a private-use character no font has"},
    };
    for (const auto& c : cases) {
        const std::string drawable = detail::drawable_text(c.text);
        unsigned code = 0;
        ImTextCharFromUtf8(&code, drawable.c_str(), nullptr);
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(code));
        EXPECT_EQ(glyph != nullptr && glyph->Visible && glyph->AdvanceX > 0.0f, c.has_glyph) << c.why;
        if (glyph != nullptr && c.has_glyph) {
            EXPECT_GE(glyph->Y0, 0.0f) << c.why << ": within the line";
            EXPECT_LE(glyph->Y1, font->FontSize + 2.0f) << c.why << ": within the line";
        }
        // Drawn: as many glyphs as with any drawn letter in its place; left out: none at all
        // (no "?" in its place), as if the character were not there.
        const std::string with = c.text + " Display";
        const std::string instead = c.has_glyph ? "D Display" : " Display";
        int vertices[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::string window = "f" + std::to_string(i);
            imgui.frame([&] { imgui.ui.label(i == 0 ? with : instead); }, ImVec2(-1, -1), false, window.c_str());
            vertices[i] = drawn_vertices(window.c_str());
        }
        EXPECT_EQ(vertices[0], vertices[1]) << c.why;
    }
}

}  // namespace
