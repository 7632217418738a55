// The OpenGL 3.3 core device, through libepoxy on an SDL window.
#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "common/log.hpp"
#include "ostrel/render/device.hpp"

namespace ostrel {

namespace {

// How one TextureFormat maps onto a texture upload: the first three fields go straight into
// glTexImage2D and glTexSubImage2D, and the flag tells whether the texture also needs the swapped
// swizzle.
struct GlFormat {
    GLint internal;
    GLenum format;
    GLenum type;
    bool red_blue_swapped;  // stored as sent, read through a swizzle that swaps red and blue
};

GlFormat gl_format(TextureFormat f) {
    // Every four-byte format goes up as RGBA bytes, which drivers store with a plain copy;
    // asked for BGRA, a driver may rearrange every pixel on the CPU (Mesa's software
    // renderer: ten times the cost of the copy for a captured frame). BGRA images are
    // therefore stored with their bytes unchanged, blue in the red channel, and read back in
    // the right order by the texture's swizzle, which costs nothing per pixel. sRGB decoding
    // works per channel, so it is the same either way.
    switch (f) {
        case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
        case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
        case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
    }
    // Reached only by a value outside the listed formats, which is then treated as plain linear
    // RGBA bytes.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
}

// Works on whichever texture is bound to GL_TEXTURE_2D, so the caller binds first. With the swap
// on, a BGRA pixel sent as 10, 20, 30, 255 is stored with 10 in red and 30 in blue; a shader
// sampling it gets red 30, green 20, blue 10.
void set_red_blue_swizzle(bool swapped) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swapped ? GL_BLUE : GL_RED);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swapped ? GL_RED : GL_BLUE);
}

// Triangle lists leave the switch and take the final return, as would any value not listed.
GLenum gl_topology(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::LineList: return GL_LINES;
        case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
        case PrimitiveTopology::TriangleList: break;
    }
    return GL_TRIANGLES;
}

std::string shader_log(GLuint object, bool program) {
    GLint len = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    }
    // At least one character is kept even when the driver reports no log, so the buffer handed to
    // GL is never empty.
    std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
    if (program) {
        glGetProgramInfoLog(object, len, nullptr, log.data());
    } else {
        glGetShaderInfoLog(object, len, nullptr, log.data());
    }
    return log;
}

// A linked program with the location of its u_model uniform, looked up once at creation. The
// location stays -1 when the shader does not use that uniform, and draw then skips setting it.
struct Program {
    GLuint id = 0;
    GLint model = -1;
};

// The size and format describe the storage last allocated for the texture; write_texture compares
// against them to choose between overwriting and reallocating.
struct Texture {
    GLuint id = 0;
    glm::uvec2 size{0};
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
};

// An offscreen frame: a framebuffer with its sRGB colour texture and its depth renderbuffer. The
// three are created together in create_target and deleted together in release.
struct Target {
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint depth = 0;
};

// Hands out its own ids and maps them to GL object names. A frame goes through bind_window,
// begin_pass, its draws, optionally begin_overlay, and present. GL state outlives each call, so
// begin_pass and draw set what they depend on again instead of trusting what the previous call
// left. The calls act on the current context, which has to be this device's own.
class GlDevice final : public RenderDevice {
public:
    // Takes over the context, which the destructor deletes. It must be made current before the
    // first GL call below.
    GlDevice(SDL_Window* window, SDL_GLContext context) : context_(context) {
        SDL_GL_MakeCurrent(window, context_);
        glGenVertexArrays(1, &vao_);
        // Core profile refuses to draw without a vertex array object. This single one stays bound
        // for the device's life, and draw rewrites its attributes for each call.
        glBindVertexArray(vao_);
        glGenBuffers(1, &view_ubo_);
        glGenBuffers(1, &material_ubo_);
        // Rows are tightly packed in both directions. With GL's default alignment of 4, a one-byte
        // format 3 pixels wide would be read as 4 bytes per row, and each row after the first
        // would be shifted.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        description_ = std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
                       reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        GLint max_side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        max_texture_size_ = static_cast<std::uint32_t>(std::max(max_side, 0));
    }
    ~GlDevice() override {
        // Closing the last window drops the context from the thread; its objects went with it.
        if (SDL_GL_GetCurrentContext() != context_) {
            SDL_GL_DeleteContext(context_);
            return;
        }
        for (auto& [id, b] : buffers_) glDeleteBuffers(1, &b);
        for (auto& [id, t] : textures_) glDeleteTextures(1, &t.id);
        for (auto& [id, p] : programs_) glDeleteProgram(p.id);
        for (auto& [id, t] : targets_) release(t);
        glDeleteBuffers(1, &view_ubo_);
        glDeleteBuffers(1, &material_ubo_);
        glDeleteVertexArrays(1, &vao_);
        SDL_GL_DeleteContext(context_);
    }
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // The GL name and the binding target are recorded before write_buffer runs, because it looks
    // both up by id.
    BufferId create_buffer(BufferUsage usage, std::span<const std::byte> data) override {
        GLuint b = 0;
        glGenBuffers(1, &b);
        const auto id = next_++;
        buffers_[id] = b;
        usage_[id] = usage == BufferUsage::Index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        write_buffer(id, data);
        return id;
    }
    void write_buffer(BufferId id, std::span<const std::byte> data) override {
        const GLenum target = usage_[id];
        glBindBuffer(target, buffers_[id]);
        // Replaces the whole storage, so a later write may be larger or smaller than the one
        // before it.
        glBufferData(target, static_cast<GLsizeiptr>(data.size()), data.data(), GL_DYNAMIC_DRAW);
    }
    void destroy_buffer(BufferId id) override {
        if (auto it = buffers_.find(id); it != buffers_.end()) {
            glDeleteBuffers(1, &it->second);
            buffers_.erase(it);
            usage_.erase(id);
        }
    }

    // The entry starts with size 0x0 so that the first write of a real size allocates storage. It
    // already carries the requested format, so write_texture sees no change of channel order; that
    // is why the swizzle is set here.
    TextureId create_texture(TextureFormat format, glm::uvec2 size, std::span<const std::uint8_t> pixels) override {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        // Only level 0 is ever uploaded. GL's default minifying filter expects mipmaps, and
        // without this line the texture would count as incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const auto id = next_++;
        textures_[id] = {t, {0, 0}, format};
        set_red_blue_swizzle(gl_format(format).red_blue_swapped);
        write_texture(id, format, size, pixels);
        return id;
    }
    void write_texture(TextureId id, TextureFormat format, glm::uvec2 size,
                       std::span<const std::uint8_t> pixels) override {
        const auto f = gl_format(format);
        auto& texture = textures_[id];
        glBindTexture(GL_TEXTURE_2D, texture.id);
        // Too few bytes for the size count as no data, so GL never reads past the span. A 4x2
        // image in a four-byte format needs 32 bytes; given 31, the pointer is null and the
        // storage is allocated with undefined contents.
        const void* data = pixels.size() >= std::size_t{size.x} * size.y * bytes_per_pixel(format) ? pixels.data()
                                                                                                   : nullptr;
        const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);
        // Same size and format: overwrite the storage in place rather than reallocating it.
        if (texture.size == size && texture.format == format && data) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f.format, f.type, data);
            return;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, f.internal, w, h, 0, f.format, f.type, data);
        // The swizzle belongs to the texture and survives reallocation, so it is touched only when
        // the channel order changes. This has to compare before the old format is overwritten
        // below.
        if (gl_format(texture.format).red_blue_swapped != f.red_blue_swapped) set_red_blue_swizzle(f.red_blue_swapped);
        texture.size = size;
        texture.format = format;
    }
    void destroy_texture(TextureId id) override {
        if (auto it = textures_.find(id); it != textures_.end()) {
            glDeleteTextures(1, &it->second.id);
            textures_.erase(it);
        }
    }

    // On failure the result carries the driver's log in its error, and no id is assigned from
    // next_. Shaders and programs made up to that point are deleted on each early return.
    ShaderResult create_shader(std::string_view vertex, std::string_view fragment) override {
        auto compile = [](GLenum kind, std::string_view src, std::string& error) -> GLuint {
            GLuint s = glCreateShader(kind);
            const char* text = src.data();
            // A string_view need not end in a null character, so its length is passed explicitly.
            const auto len = static_cast<GLint>(src.size());
            glShaderSource(s, 1, &text, &len);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                error = shader_log(s, false);
                glDeleteShader(s);
                return 0;
            }
            return s;
        };
        ShaderResult out;
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex, out.error);
        if (!vs) return out;
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, out.error);
        if (!fs) {
            glDeleteShader(vs);
            return out;
        }
        GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        // Attribute locations take effect at link time, so they are bound before glLinkProgram.
        // They match the slot numbers draw uses: 0 position, 1 normal, 2 uv, 3 colour.
        glBindAttribLocation(p, 0, "a_position");
        glBindAttribLocation(p, 1, "a_normal");
        glBindAttribLocation(p, 2, "a_uv");
        glBindAttribLocation(p, 3, "a_color");
        glLinkProgram(p);
        // The linked program no longer needs its shader objects. Deleting them while attached only
        // marks them, and GL frees them together with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            out.error = shader_log(p, true);
            glDeleteProgram(p);
            return out;
        }
        // Block bindings are fixed once per program: View reads binding point 0, filled by
        // begin_pass, and Material reads point 1, filled by draw. A block the shader does not use
        // has no index and is skipped.
        if (const auto view = glGetUniformBlockIndex(p, "View"); view != GL_INVALID_INDEX)
            glUniformBlockBinding(p, view, 0);
        if (const auto mat = glGetUniformBlockIndex(p, "Material"); mat != GL_INVALID_INDEX)
            glUniformBlockBinding(p, mat, 1);
        // glUniform1i writes to the program in use, so it is made current first. The sampler then
        // stays on texture unit 0, the unit draw binds to.
        glUseProgram(p);
        if (const auto tex = glGetUniformLocation(p, "u_texture"); tex >= 0) glUniform1i(tex, 0);
        out.id = next_++;
        programs_[out.id] = Program{p, glGetUniformLocation(p, "u_model")};
        return out;
    }

    // Tells whether frames can be drawn straight into the window: its back buffer must be
    // sRGB-encoded and have at least 16 bits of depth. An sRGB window with 24 depth bits passes,
    // while a linear one fails whatever its depth. Framebuffer 0 is left bound.
    bool window_is_target() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint encoding = GL_LINEAR, depth_type = GL_NONE, depth_bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                              &encoding);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &depth_type);
        // Asking for the size of an attachment that does not exist is a GL error, which would be
        // mistaken below for a driver that cannot answer. Without a depth buffer the bits stay 0.
        if (depth_type != GL_NONE) {
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                                  &depth_bits);
        }
        // A driver that cannot answer for its window counts as one that cannot take frames.
        const bool answered = glGetError() == GL_NO_ERROR;
        return answered && encoding == GL_SRGB && depth_bits >= 16;
    }

    TargetId create_target(glm::uvec2 size) override {
        Target t;
        glGenFramebuffers(1, &t.fbo);
        glGenTextures(1, &t.color);
        glGenRenderbuffers(1, &t.depth);
        glBindTexture(GL_TEXTURE_2D, t.color);
        // The frame is stored sRGB-encoded: shaders write linear colour, blending happens in
        // linear space, and the bytes that reach the window are already display-ready.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(size.x),
                              static_cast<GLsizei>(size.y));
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        // An incomplete target is only logged; it is still registered and its id returned.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            common::log::get("ostrel::render")->error("frame target {}x{} is incomplete", size.x, size.y);
        }
        const auto id = next_++;
        targets_[id] = t;
        return id;
    }
    void destroy_target(TargetId id) override {
        if (auto it = targets_.find(id); it != targets_.end()) {
            release(it->second);
            targets_.erase(it);
        }
    }

    bool bind_window(void* window) override {
        auto* w = static_cast<SDL_Window*>(window);
        // Asked of SDL, not remembered: a closed window's address may come back for a new one.
        if (SDL_GL_GetCurrentWindow() == w && SDL_GL_GetCurrentContext() == context_) return true;
        // Returns false when SDL cannot make the context current on this window.
        return SDL_GL_MakeCurrent(w, context_) == 0;
    }

    // Starts a pass over a target: clears what was asked for and uploads the view block that the
    // draws after it share. Without a clear colour the existing pixels stay, so a later pass can
    // draw over an earlier one.
    void begin_pass(TargetId target, glm::uvec2 size, std::optional<glm::vec4> clear_color, bool depth,
                    std::span<const std::byte> view_block) override {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_of(target));
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
        // Turned on again for each pass because begin_overlay and present switch it off.
        glEnable(GL_FRAMEBUFFER_SRGB);
        // glClear obeys the depth mask, and the last draw may have turned depth writes off.
        // Without this the depth buffer would keep its old values.
        glDepthMask(GL_TRUE);
        // Remembered for the draws of this pass: in a pass without depth, draw neither tests nor
        // writes depth, whatever the call asks for.
        pass_has_depth_ = depth;
        GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : 0;
        if (clear_color) {
            glClearColor(clear_color->r, clear_color->g, clear_color->b, clear_color->a);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (mask) glClear(mask);
        glBindBuffer(GL_UNIFORM_BUFFER, view_ubo_);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(view_block.size()), view_block.data(), GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo_);
    }

    // Sets up program, uniforms, attributes and fixed state from the call alone, so draws within a
    // pass do not depend on each other's blend, depth or culling settings. It relies on begin_pass
    // for the target, the viewport and the view block.
    void draw(const DrawCall& call) override {
        const auto& program = programs_[call.shader];
        glUseProgram(program.id);
        // glm stores matrices by column, as GL expects, so no transpose is asked for.
        if (program.model >= 0) glUniformMatrix4fv(program.model, 1, GL_FALSE, &call.model[0][0]);
        // An empty material uploads nothing and leaves binding point 1 as the previous draw set
        // it.
        if (!call.material.empty()) {
            glBindBuffer(GL_UNIFORM_BUFFER, material_ubo_);
            glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(call.material.size()), call.material.data(),
                         GL_STREAM_DRAW);
            glBindBufferBase(GL_UNIFORM_BUFFER, 1, material_ubo_);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, call.texture ? textures_[call.texture].id : 0);

        static constexpr GLint components[4] = {3, 3, 2, 4};
        // What a vertex reads when the mesh lacks that attribute: the origin, a normal along +z,
        // uv 0,0 and opaque white. A mesh without colours therefore keeps its material's colour
        // when the shader multiplies the two.
        static constexpr float defaults[4][4] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
        for (GLuint slot = 0; slot < 4; ++slot) {
            const auto buffer = call.vertex_buffers[slot];
            if (buffer) {
                glBindBuffer(GL_ARRAY_BUFFER, buffers_[buffer]);
                glEnableVertexAttribArray(slot);
                // Each attribute has its own tightly packed buffer, hence stride 0 and offset 0.
                // The call captures the buffer bound to GL_ARRAY_BUFFER at that moment, so the
                // bind has to come first.
                glVertexAttribPointer(slot, components[slot], GL_FLOAT, GL_FALSE, 0, nullptr);
            } else {
                glDisableVertexAttribArray(slot);
                glVertexAttrib4fv(slot, defaults[slot]);
            }
        }
        if (call.blend == Blend::Alpha) {
            glEnable(GL_BLEND);
            // Alpha has its own factors so that coverage adds up. Source alpha 0.5 over an opaque
            // pixel gives 0.5 + 1 * 0.5 = 1, where the colour factors would give 0.5 * 0.5 + 0.5 =
            // 0.75 and leave the target partly transparent.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        if (call.depth_test && pass_has_depth_) {
            glEnable(GL_DEPTH_TEST);
            // Equal depth passes, so geometry drawn again at the same depth still shows.
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(call.depth_write && pass_has_depth_ ? GL_TRUE : GL_FALSE);
        if (call.cull_back_faces) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        const GLenum mode = gl_topology(call.topology);
        if (call.index_buffer) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[call.index_buffer]);
            // With an index buffer bound, the pointer argument is a byte offset into it. The
            // indices are 32-bit, so a first index of 6 becomes offset 24.
            glDrawElements(mode, static_cast<GLsizei>(call.count), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(std::uintptr_t{call.first} * sizeof(std::uint32_t)));
        } else {
            glDrawArrays(mode, static_cast<GLint>(call.first), static_cast<GLsizei>(call.count));
        }
    }

    void begin_overlay(TargetId target, glm::uvec2 size) override {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_of(target));
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
        // Writes and blending on the stored bytes, as into a plain window.
        glDisable(GL_FRAMEBUFFER_SRGB);
    }

    // Returns the pixels as RGBA bytes, four per pixel, top row first. The bytes come as stored,
    // still sRGB-encoded.
    std::vector<std::uint8_t> read_target(TargetId target, glm::uvec2 size) override {
        std::vector<std::uint8_t> out(std::size_t{size.x} * size.y * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_of(target));
        // The window's own pixels are in its back buffer until the frame is shown.
        glReadBuffer(target == kWindowTarget ? GL_BACK : GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE,
                     out.data());
        // GL counts rows from the bottom; images count from the top.
        const std::size_t row = std::size_t{size.x} * 4;
        std::vector<std::uint8_t> tmp(row);
        // Swaps rows from both ends towards the middle. With 5 rows, 0 trades with 4 and 1 with 3,
        // and row 2 stays; a height of 0 or 1 needs no swap.
        for (std::size_t y = 0; y < size.y / 2; ++y) {
            auto* a = out.data() + y * row;
            auto* b = out.data() + (size.y - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
        return out;
    }

    void present(TargetId target, glm::uvec2 size, void* window, bool vsync) override {
        auto* w = static_cast<SDL_Window*>(window);
        // Framebuffer 0 means the back buffer of whichever window is current, so the window is
        // bound before the copy and the swap.
        bind_window(w);
        if (target != kWindowTarget) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_of(target));
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // A raw copy: the bytes are sRGB already.
            glDisable(GL_FRAMEBUFFER_SRGB);
            const auto sw = static_cast<GLint>(size.x), sh = static_cast<GLint>(size.y);
            glBlitFramebuffer(0, 0, sw, sh, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        const int interval = vsync ? 1 : 0;
        // The interval is set only when it changes. It starts at -1, which neither choice equals,
        // so the first present always sets it.
        if (interval != swap_interval_) {
            SDL_GL_SetSwapInterval(interval);
            swap_interval_ = interval;
        }
        SDL_GL_SwapWindow(w);
    }

    std::string describe() const override { return description_; }
    std::uint32_t max_texture_size() const override { return max_texture_size_; }

private:
    // Framebuffer 0 is the window's own. An id that is not in the map also gives 0.
    GLuint fbo_of(TargetId target) {
        if (target == kWindowTarget) return 0;
        const auto it = targets_.find(target);
        return it == targets_.end() ? 0 : it->second.fbo;
    }

    static void release(Target& t) {
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.color);
        glDeleteRenderbuffers(1, &t.depth);
    }

    SDL_GLContext context_;
    GLuint vao_ = 0, view_ubo_ = 0, material_ubo_ = 0;
    // One counter serves buffers, textures, shaders and targets, so an id is not shared between
    // kinds. It starts at 1 because draw reads 0 as no buffer or no texture.
    std::uint32_t next_ = 1;
    int swap_interval_ = -1;
    bool pass_has_depth_ = true;
    std::map<BufferId, GLuint> buffers_;
    std::map<BufferId, GLenum> usage_;
    std::map<TextureId, Texture> textures_;
    std::map<ShaderId, Program> programs_;
    std::map<TargetId, Target> targets_;
    std::string description_;
    std::uint32_t max_texture_size_ = 0;
};

}  // namespace

// Creates the context, checks its version and hands it to the device, which then owns it. On
// failure it returns null with the reason in error, and a context that was created is deleted here
// since no device took it.
std::unique_ptr<RenderDevice> create_gl_device(void* sdl_window, std::string& error) {
    auto* window = static_cast<SDL_Window*>(sdl_window);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    // epoxy needs a current context to answer, and SDL makes a new one current on creation. The
    // version comes as major times ten plus minor, so 3.3 is 33 and 3.2, as 32, is refused.
    if (epoxy_gl_version() < 33) {
        error = "OpenGL " + std::to_string(epoxy_gl_version()) + " is below 3.3";
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return std::make_unique<GlDevice>(window, context);
}

}  // namespace ostrel
