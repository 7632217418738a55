/*
 * Translates one SDL event at a time into the world's terms. `handle_event` switches on the event
 * type and resolves SDL's numeric window id to an entity through the platform; events about a
 * window itself go on to `handle_window_event`, which needs that entity's `Window`. Keys, buttons,
 * motion and scrolling each leave two traces: a resource holding the state or sum for systems that
 * poll, and a message for systems that follow single events. Exposure and display changes are only
 * noted on the platform.
 */
#include "sdl_events.hpp"

#include "ostrel/ostrel.hpp"
#include "sdl_keys.hpp"
#include "sdl_platform.hpp"

namespace ostrel::detail {

namespace {

// Any further button keeps SDL's own number, so button 6 becomes `other(6)` and stays distinct
// from button 7.
MouseButton mouse_button_of(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return MouseButtonKind::Left;
        case SDL_BUTTON_MIDDLE: return MouseButtonKind::Middle;
        case SDL_BUTTON_RIGHT: return MouseButtonKind::Right;
        case SDL_BUTTON_X1: return MouseButtonKind::Back;
        case SDL_BUTTON_X2: return MouseButtonKind::Forward;
        default: return MouseButton::other(sdl_button);
    }
}

void handle_window_event(World& world, const SDL_WindowEvent& ev, Entity e) {
    auto* window = world.get<Window>(e);
    if (!window) return;
    switch (ev.event) {
        case SDL_WINDOWEVENT_CLOSE: world.write_message(WindowCloseRequested{e}); break;
        // SDL sends this for a resize by the program as well as by the user, so handling
        // SDL_WINDOWEVENT_RESIZED too would report a user's resize twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Written without marking the window changed: it reports what the platform did.
            window->resolution = {static_cast<unsigned>(ev.data1), static_cast<unsigned>(ev.data2)};
            world.write_message(WindowResized{e, glm::vec2(window->resolution)});
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED: window->focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window->focused = false;
            // Keys released while another window has the keyboard never reach us.
            world.resource<ButtonInput<KeyCode>>().release_all();
            // `handle_event` presses keys in both resources, so both are emptied; otherwise a key
            // would stay held in one of them.
            world.resource<ButtonInput<Key>>().release_all();
            break;
        case SDL_WINDOWEVENT_LEAVE: window->cursor_position.reset(); break;
        default: break;
    }
}

}  // namespace

void handle_event(World& world, SdlPlatform& p, const SDL_Event& ev) {
    // An id with no entity gives the placeholder, so input is still reported, whereas a window
    // event with such an id is dropped.
    auto window_of = [&](std::uint32_t id) { return p.entity_of(id).value_or(Entity::placeholder()); };
    switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (auto e = p.entity_of(ev.window.windowID)) {
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) p.exposed_.insert(*e);
                handle_window_event(world, ev.window, *e);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const Key key = key_from_scancode(ev.key.keysym.scancode);
            const bool down = ev.type == SDL_KEYDOWN;
            auto& keys = world.resource<ButtonInput<KeyCode>>();
            // Keys without a code would share the one Unidentified entry, and releasing one would
            // release another still held.
            if (key.code() != KeyCode::Unidentified) {
                if (down) {
                    keys.press(key.code());
                } else {
                    keys.release(key.code());
                }
            }
            auto& all_keys = world.resource<ButtonInput<Key>>();
            if (down) {
                all_keys.press(key);
            } else {
                all_keys.release(key);
            }
            // Auto-repeat arrives as further key-down events, so a held key writes many Pressed
            // messages, told apart by the repeat flag.
            world.write_message(KeyboardInput{key.code(), key, down ? ButtonState::Pressed : ButtonState::Released,
                                              ev.key.repeat != 0, window_of(ev.key.windowID)});
            break;
        }
        case SDL_MOUSEMOTION: {
            const glm::vec2 delta{static_cast<float>(ev.motion.xrel), static_cast<float>(ev.motion.yrel)};
            world.write_message(MouseMotion{delta});
            // Summed, as a frame may take several motions: (3, 0) then (2, -1) leaves (5, -1).
            world.resource<AccumulatedMouseMotion>().delta += delta;
            const auto e = window_of(ev.motion.windowID);
            const glm::vec2 pos{static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)};
            // Assigned directly: `set_cursor_position` would also request a warp and push the
            // system cursor back here at the frame's end.
            if (auto* w = world.get<Window>(e)) w->cursor_position = pos;
            world.write_message(CursorMoved{e, pos});
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = mouse_button_of(ev.button.button);
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            auto& buttons = world.resource<ButtonInput<MouseButton>>();
            if (down) {
                buttons.press(button);
            } else {
                buttons.release(button);
            }
            world.write_message(MouseButtonInput{button, down ? ButtonState::Pressed : ButtonState::Released,
                                                 window_of(ev.button.windowID), p.input_time(ev.button.timestamp)});
            break;
        }
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports reversed signs; -1 turns them back, so a flipped y of -2
            // counts as 2.
            const float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            const MouseWheel wheel{MouseScrollUnit::Line, ev.wheel.preciseX * flip, ev.wheel.preciseY * flip,
                                   window_of(ev.wheel.windowID)};
            world.write_message(wheel);
            auto& acc = world.resource<AccumulatedMouseScroll>();
            acc.unit = MouseScrollUnit::Line;
            acc.delta += glm::vec2(wheel.x, wheel.y);
            break;
        }
        case SDL_MULTIGESTURE: world.write_message(PinchGesture{ev.mgesture.dDist}); break;
        case SDL_SYSWMEVENT: p.note_platform_event(ev); break;
        // Only a mark, so a burst of display events does not read the monitor list here each time.
        case SDL_DISPLAYEVENT: p.monitors_dirty = true; break;
        default: break;  // SDL_QUIT included: closing the last window does not end the app
    }
}

}  // namespace ostrel::detail
