#pragma once
// Device input as resources and messages.
//
// Button state (keys by their W3C code, mouse buttons) lives in `ButtonInput` resources:
// `pressed` for as long as the button is down, `just_pressed` / `just_released` only in
// the frame in which it changed. `ButtonInput<KeyCode>` knows named keys only;
// `ButtonInput<Key>` holds every key, an unnamed one with the platform's code for it, so two
// unnamed keys stay apart. Motion, wheel and gestures arrive as messages, and the
// motion and wheel of one frame are also summed up in two resources for systems that only
// want the total. A mouse button change that follows motion is left for the next frame, so
// all of a frame's motion was made with the buttons as `ButtonInput<MouseButton>` has them.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "ostrel/entity.hpp"
#include "ostrel/input_codes.hpp"

namespace ostrel {

template <class T>
class ButtonInput {
public:
    void press(T button) {
        if (contains(pressed_, button)) return;
        pressed_.push_back(button);
        just_pressed_.push_back(button);
    }
    void release(T button) {
        const auto it = std::find(pressed_.begin(), pressed_.end(), button);
        if (it == pressed_.end()) return;
        pressed_.erase(it);
        just_released_.push_back(button);
    }
    // Releases everything, e.g. when the window loses the keyboard.
    void release_all() {
        for (const auto& b : pressed_) just_released_.push_back(b);
        pressed_.clear();
    }

    bool pressed(T button) const { return contains(pressed_, button); }
    bool just_pressed(T button) const { return contains(just_pressed_, button); }
    bool just_released(T button) const { return contains(just_released_, button); }
    template <class Range>
    bool any_pressed(const Range& buttons) const {
        return std::any_of(std::begin(buttons), std::end(buttons), [&](const T& b) { return pressed(b); });
    }
    template <class Range>
    bool any_just_pressed(const Range& buttons) const {
        return std::any_of(std::begin(buttons), std::end(buttons), [&](const T& b) { return just_pressed(b); });
    }
    template <class Range>
    bool any_just_released(const Range& buttons) const {
        return std::any_of(std::begin(buttons), std::end(buttons), [&](const T& b) { return just_released(b); });
    }
    template <class Range>
    bool all_pressed(const Range& buttons) const {
        return std::all_of(std::begin(buttons), std::end(buttons), [&](const T& b) { return pressed(b); });
    }

    // In the order they went down.
    const std::vector<T>& get_pressed() const { return pressed_; }
    const std::vector<T>& get_just_pressed() const { return just_pressed_; }
    const std::vector<T>& get_just_released() const { return just_released_; }

    // Forgets the changes of the frame that ended; the input runner calls it before it
    // reads the platform's events.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }

private:
    static bool contains(const std::vector<T>& list, const T& b) {
        return std::find(list.begin(), list.end(), b) != list.end();
    }
    std::vector<T> pressed_;
    std::vector<T> just_pressed_;
    std::vector<T> just_released_;
};

enum class ButtonState : std::uint8_t { Pressed, Released };

// One change of a key, as it came from the platform.
struct KeyboardInput {
    KeyCode key_code = KeyCode::Unidentified;
    Key logical_key = KeyCode::Unidentified;  // the code again, or the native code when unnamed
    ButtonState state = ButtonState::Pressed;
    bool repeat = false;
    Entity window;
};

struct MouseButtonInput {
    MouseButton button = MouseButtonKind::Left;
    ButtonState state = ButtonState::Pressed;
    Entity window;
    // When the button changed, in milliseconds of the platform's input clock (the X server's
    // time on X11), which wraps around after 2^32 ms: only differences between two changes
    // mean anything. Frames may hold several changes or lag behind them; this does not.
    std::uint32_t timestamp_ms = 0;
};

// Milliseconds from `earlier` to `later` of two `timestamp_ms`, across a wrap-around.
constexpr std::uint32_t elapsed_ms(std::uint32_t earlier, std::uint32_t later) { return later - earlier; }

// Raw motion of the mouse in pixels, independent of the cursor (also while it is hidden or
// stuck at a screen edge).
struct MouseMotion {
    glm::vec2 delta{0.0f};
};

enum class MouseScrollUnit : std::uint8_t { Line, Pixel };

struct MouseWheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0.0f;
    float y = 0.0f;
    Entity window;
};

// Two-finger pinch on a touch surface: positive delta spreads the fingers.
struct PinchGesture {
    float delta = 0.0f;
};

// Where the cursor went, in logical pixels of the window, top-left origin.
struct CursorMoved {
    Entity window;
    glm::vec2 position{0.0f};
};

// Sum of this frame's MouseMotion messages.
struct AccumulatedMouseMotion {
    glm::vec2 delta{0.0f};
};

// Sum of this frame's MouseWheel messages. Mixed units in one frame are reported in lines.
struct AccumulatedMouseScroll {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    glm::vec2 delta{0.0f};
};

}  // namespace ostrel
