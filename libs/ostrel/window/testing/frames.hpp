#pragma once
// Drives an app frame by frame the way the windowed runner does, waiting for something the
// X server does on its own time (a window mapped, an injected key delivered).

#include <chrono>
#include <thread>

#include "ostrel/app.hpp"
#include "ostrel/window/window.hpp"

namespace ostrel::testing {

inline void frame(App& app) {
    app.update();
    app.run_schedule(Render);
}

// Runs frames until `done()` holds; false after `max_frames` frames without it. The short
// sleep hands the CPU to Xvfb, which runs beside the test.
template <class F>
bool frames_until(App& app, F&& done, int max_frames = 400) {
    for (int i = 0; i < max_frames; ++i) {
        frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace ostrel::testing
