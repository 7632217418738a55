// The least a program can do to show a monitor in a window: grab it with MIT-SHM 60 times a
// second and draw it as one textured quad with OpenGL, nothing else. The yardstick for
// bench_windowed's capture-to-photon latency, run in the same Xvfb.
//
//     bench_grab_and_draw <source x> <source y> <width> <height> <window x> <window y>
//
// Runs until killed. On SIGUSR1 it writes the number of frames drawn so far to its standard
// output ("frames <n>"), so its CPU per frame can be set beside the program's.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <epoxy/gl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Two connections to the X server work side by side: a plain Xlib one that reads the root window
// into a shared memory segment, and SDL's, which owns the window and the GL context. Setup makes
// the segment, texture and shader once at a fixed size, and the loop then refills them in place.
// Each pass answers a pending count request, drains SDL's events, grabs, uploads, draws, swaps and
// sleeps until the next deadline. The signal handler and the loop share only this flag.
volatile sig_atomic_t frames_asked = 0;

void ask_frames(int) { frames_asked = 1; }

// The quad needs no vertex buffer, as the corners come from the vertex number. Vertex 2 gives
// corner (0, 1), so it lands at the top left (-1, 1) with v_uv (0, 0), the image's first row;
// without the flip the picture would stand upside down.
constexpr const char* kVertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    v_uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 frag_color;
void main() { frag_color = texture(u_texture, v_uv); }
)";

GLuint program() {
    const auto stage = [](GLenum kind, const char* source) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint p = glCreateProgram();
    glAttachShader(p, stage(GL_VERTEX_SHADER, kVertex));
    glAttachShader(p, stage(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(p);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s source-x source-y width height window-x window-y\n", argv[0]);
        return 2;
    }
    const int sx = std::atoi(argv[1]), sy = std::atoi(argv[2]), wx = std::atoi(argv[5]), wy = std::atoi(argv[6]);
    const auto width = static_cast<unsigned>(std::atoi(argv[3])), height = static_cast<unsigned>(std::atoi(argv[4]));

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    XShmSegmentInfo info{};
    // With null data this only works out the layout; bytes_per_line is needed to size the segment
    // below.
    XImage* image = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, nullptr, &info, width, height);
    info.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // On Linux a segment marked for removal can still be attached by its id and lasts until the
    // last detach, so killing the program leaves none behind.
    shmctl(info.shmid, IPC_RMID, nullptr);
    XShmAttach(d, &info);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("grab and draw", wx, wy, static_cast<int>(width), static_cast<int>(height),
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (window == nullptr) return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return 1;
    glUseProgram(program());
    GLuint vao = 0, texture = 0;
    glGenVertexArrays(1, &vao);
    // A core profile refuses to draw without a bound vertex array, even one with no attributes.
    glBindVertexArray(vao);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));

    struct sigaction on_usr1 {};
    on_usr1.sa_handler = ask_frames;
    sigaction(SIGUSR1, &on_usr1, nullptr);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = std::chrono::steady_clock::now();
    for (unsigned long frames = 0;; ++frames) {
        // Cleared before printing, so a signal that lands during the print is answered on the next
        // pass.
        if (frames_asked != 0) {
            frames_asked = 0;
            std::printf("frames %lu\n", frames);
            std::fflush(stdout);
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return 0;
        }
        XShmGetImage(d, DefaultRootWindow(d), image, sx, sy, AllPlanes);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                        GL_UNSIGNED_BYTE, image->data);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        SDL_GL_SwapWindow(window);
        next += period;
        const auto now = std::chrono::steady_clock::now();
        // After an overrun the schedule restarts from now, so missed frames are dropped instead of
        // drawn in a burst.
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
    }
}
