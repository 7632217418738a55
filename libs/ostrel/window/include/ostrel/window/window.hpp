#pragma once
// Windows and monitors as entities, driven by SDL2.
//
// A window is an entity with a `Window` component: change the component and the platform
// window follows at the end of the frame; despawn the entity and the window closes. A close
// request from the user (the title bar's button, the window manager) arrives as a
// `WindowCloseRequested` message and the window is closed, but the app never ends because
// of it: it ends when one of its systems writes AppExit.
//
// Monitors are entities with a `Monitor` component (and `PrimaryMonitor` on the primary
// one), spawned and despawned as displays come and go.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <glm/vec2.hpp>

#include "ostrel/app.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/schedule.hpp"
#include "ostrel/window/input.hpp"

namespace ostrel {

// ---- monitors -----------------------------------------------------------------------------

struct Monitor {
    std::optional<std::string> name;
    glm::ivec2 physical_position{0};  // top-left corner on the desktop, in pixels
    glm::uvec2 physical_size{0};
    double scale_factor = 1.0;
    std::optional<std::uint32_t> refresh_rate_millihertz;
    bool primary = false;

    friend bool operator==(const Monitor&, const Monitor&) = default;
};

struct PrimaryMonitor {};

// Which monitor a window setting refers to.
struct MonitorSelection {
    enum class Kind : std::uint8_t { Current, Primary, Index, Entity };
    Kind kind = Kind::Current;
    std::size_t index = 0;
    ostrel::Entity entity;

    static MonitorSelection current() { return {}; }
    static MonitorSelection primary() { return {Kind::Primary, 0, {}}; }
    static MonitorSelection at_index(std::size_t i) { return {Kind::Index, i, {}}; }
    static MonitorSelection of(ostrel::Entity e) { return {Kind::Entity, 0, e}; }
    friend bool operator==(const MonitorSelection&, const MonitorSelection&) = default;
};

// ---- windows ------------------------------------------------------------------------------

struct WindowPosition {
    enum class Kind : std::uint8_t { Automatic, Centered, At };
    Kind kind = Kind::Automatic;
    MonitorSelection monitor;
    glm::ivec2 position{0};

    static WindowPosition automatic() { return {}; }
    static WindowPosition centered(MonitorSelection m) { return {Kind::Centered, m, {}}; }
    static WindowPosition at(glm::ivec2 p) { return {Kind::At, {}, p}; }
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

struct WindowMode {
    enum class Kind : std::uint8_t { Windowed, BorderlessFullscreen };
    Kind kind = Kind::Windowed;
    MonitorSelection monitor;

    static WindowMode windowed() { return {}; }
    static WindowMode borderless_fullscreen(MonitorSelection m) { return {Kind::BorderlessFullscreen, m}; }
    friend bool operator==(const WindowMode&, const WindowMode&) = default;
};

enum class WindowLevel : std::uint8_t { Normal, AlwaysOnTop };
enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync };

enum class CursorIcon : std::uint8_t {
    Default,  // the arrow
    Pointer,  // the hand shown over links
    Move,     // the four-way arrow
};

struct Cursor {
    CursorIcon icon = CursorIcon::Default;
    bool visible = true;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Window {
    std::string title = "ostrel";
    WindowPosition position;
    glm::uvec2 resolution{1280, 720};  // logical size of the drawable area
    bool resizable = true;
    bool decorations = true;
    WindowLevel window_level = WindowLevel::Normal;
    WindowMode mode;
    PresentMode present_mode = PresentMode::AutoVsync;
    Cursor cursor;
    bool visible = true;

    // Kept current by the platform: where the cursor is over this window, if it is.
    std::optional<glm::vec2> cursor_position;
    bool focused = false;

    // Moves the system cursor to `p` (logical pixels of this window) at the end of the frame.
    void set_cursor_position(glm::vec2 p) {
        pending_warp = p;
        cursor_position = p;
    }
    glm::vec2 size() const { return glm::vec2(resolution); }

    std::optional<glm::vec2> pending_warp;  // consumed by the platform
};

struct PrimaryWindow {};

// Written once the platform window of an entity exists.
struct WindowCreated {
    Entity window;
};
// The user asked to close the window; it is closed right after.
struct WindowCloseRequested {
    Entity window;
};
struct WindowClosed {
    Entity window;
};
struct WindowResized {
    Entity window;
    glm::vec2 size{0.0f};
};

// The frame schedule the runner runs after Last, once per frame: drawing and presenting.
inline constexpr ScheduleLabel Render{"Render"};

// ---- the platform seam for monitors -------------------------------------------------------

// Lists the desktop's monitors. The X11 source reads RandR monitors (which include virtual
// ones a test or a user defines); the SDL source is the fall-back where there is no X.
class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    virtual std::vector<Monitor> list() = 0;
};

std::unique_ptr<MonitorSource> make_x11_monitor_source();  // nullptr without an X display
std::unique_ptr<MonitorSource> make_sdl_monitor_source();

// ---- plugins ------------------------------------------------------------------------------

struct WindowPlugin {
    // A window to open at start-up (marked PrimaryWindow); none by default: the program
    // decides where its window goes once it knows the monitors.
    std::optional<Window> primary_window;
    // How often the monitor list is read again to notice displays that come and go.
    Duration monitor_poll_interval = std::chrono::milliseconds(500);
    // Overrides where monitors come from (tests, other platforms).
    std::function<std::unique_ptr<MonitorSource>()> monitor_source;

    void build(App& app);
};

// Runs frames with platform events pumped first and the Render schedule after Last, until
// an exit is requested. With a vsync window the frame rate is capped at its monitor's
// refresh rate (60 Hz when unknown), so a driver that does not block in the swap still
// gives steady frames.
AppExit run_windowed(App& app);

// ---- what the renderer needs of the platform ----------------------------------------------

// The platform windows by entity; the renderer draws into them.
class PlatformWindows {
public:
    virtual ~PlatformWindows() = default;
    // The SDL_Window* of the entity's window, or nullptr.
    virtual void* sdl_window(Entity window) const = 0;
    // Size of the drawable area in physical pixels.
    virtual std::optional<glm::uvec2> drawable_size(Entity window) const = 0;
    virtual bool vsync(Entity window) const = 0;
    virtual std::vector<Entity> entities() const = 0;
    // Whether the window's shown pixels were lost (uncovered, say) since the last call: it
    // needs its frame drawn again even when nothing in it changed.
    virtual bool take_exposed(Entity window) { return (void)window, false; }
};

// A resource holding the platform side; present once WindowPlugin is built.
struct WindowBackend {
    std::shared_ptr<PlatformWindows> windows;
};

}  // namespace ostrel
