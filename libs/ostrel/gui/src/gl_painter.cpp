/*
 * Renders ImGui draw data into an off-screen texture and reads the pixels back into an image in
 * main memory, rows top to bottom. Each `paint` first compares a digest of the draw data and size
 * with that of the last painted frame, and on a match leaves without touching OpenGL or the image.
 * Otherwise it fits the target to the size, draws, reads back and turns the rows over. It needs a
 * current OpenGL context and ImGui's OpenGL 3 back end already set up.
 */
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <backends/imgui_impl_opengl3.h>

#include <cstring>
#include <functional>

#include "imgui_backend.hpp"

namespace ostrel::detail {

namespace {

// A digest of everything that decides the picture, so an unchanged GUI costs no read-back.
std::size_t digest(ImDrawData* data, glm::uvec2 size) {
    std::size_t h = std::hash<unsigned>{}(size.x) ^ (std::hash<unsigned>{}(size.y) << 1);
    // Folds n raw bytes into `h`. The running value is shifted into each step, so the order of the
    // pieces counts as well as their content.
    auto mix = [&](const void* p, std::size_t n) {
        h ^= std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(p), n)) + 0x9e3779b97f4a7c15ULL +
             (h << 6) + (h >> 2);
    };
    // Without draw data the size alone is the digest, so an empty picture is painted once per
    // size.
    if (!data) return h;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const auto& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return h;
}

class GlPainter final : public GuiPainter {
public:
    ~GlPainter() override {
        // Only with the renderer's context still there; else it took our objects with it.
        if (fbo_ && SDL_GL_GetCurrentContext()) {
            glDeleteFramebuffers(1, &fbo_);
            glDeleteTextures(1, &color_);
        }
    }

    // False means `into` was left as it was, so the caller has to keep the image from the earlier
    // call. `painted_` forces the first paint, whatever the digest's value.
    bool paint(ImDrawData* data, glm::uvec2 size, Image& into) override {
        const auto d = digest(data, size);
        if (painted_ && d == last_digest_) return false;
        ensure_target(size);
        GLint previous_draw = 0, previous_read = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous_read);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        const GLboolean srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
        // Clears to transparent, so pixels no widget covers come back with alpha 0.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
        into.format = TextureFormat::Rgba8Unorm;
        into.size = size;
        // Widened before multiplying, so the product is not cut to 32 bits: 1920 x 1080 takes
        // 8294400 bytes.
        into.data.resize(std::size_t{size.x} * size.y * 4);
        // Rows are packed without padding, as the flip below assumes; an alignment of 8 would
        // stretch a 3-pixel row from 12 bytes to 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE,
                     into.data.data());
        // GL counts rows from the bottom; images from the top.
        const std::size_t row = std::size_t{size.x} * 4;
        std::vector<std::uint8_t> tmp(row);
        // Swaps rows from the outside in. With 5 rows, 0 trades with 4 and 1 with 3, while row 2
        // stays put.
        for (std::size_t y = 0; y < size.y / 2; ++y) {
            auto* a = into.data.data() + y * row;
            auto* b = into.data.data() + (size.y - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
        if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous_read));
        painted_ = true;
        last_digest_ = d;
        return true;
    }

private:
    // Both names are made once; a new size only gives the same texture new storage, whose content
    // is undefined until `paint` clears it.
    void ensure_target(glm::uvec2 size) {
        if (fbo_ && size == size_) return;
        if (!fbo_) {
            glGenFramebuffers(1, &fbo_);
            glGenTextures(1, &color_);
        }
        GLint previous_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        size_ = size;
    }

    GLuint fbo_ = 0, color_ = 0;
    glm::uvec2 size_{0};
    bool painted_ = false;
    std::size_t last_digest_ = 0;
};

}  // namespace

std::unique_ptr<GuiPainter> make_gl_painter() { return std::make_unique<GlPainter>(); }

}  // namespace ostrel::detail
