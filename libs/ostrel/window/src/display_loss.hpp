#pragma once
// The X server of the windows going away, from before SDL opens its connections to the
// process's end. Any connection of the process may find the loss first: SDL's, the monitor
// list's, a capture session's, the input hook's, or the GL driver's requests on SDL's. The
// one line "Lost the connection to the X display …: ending" is printed once for all of them,
// and from then on `lost()` holds, which ends the app in order and keeps SDL untouched; the
// process ends within a grace time all the same (display_loss.cpp).

#include <memory>

#include "xlink/connection.hpp"

struct SDL_Window;

namespace ostrel::detail {

class CrashGuard;

class DisplayLoss {
public:
    // Watches the server that $DISPLAY names (nothing when it names none).
    DisplayLoss();
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

    // SDL's connection, as soon as a window of SDL's shows it (SDL shows it no other way): a
    // loss found on it then ends the app in order too.
    void watch_window(SDL_Window* window);
    // SDL could not start: when the server does not answer either, it is gone.
    void sdl_did_not_start();
    // Before SDL closes its connection: the watch belongs to that connection.
    void forget_sdl();

    // Whether the server is gone. Asked before every use of SDL: a server that hung up since
    // is found here, on a connection of our own, rather than inside SDL.
    bool lost() const;

private:
    std::unique_ptr<xlink::ServerWatch> server_;
    std::unique_ptr<xlink::Connection> witness_;
    std::unique_ptr<xlink::WatchedDisplay> sdl_;
    std::unique_ptr<CrashGuard> crash_guard_;  // last: goes first, while what it reads is there
};

}  // namespace ostrel::detail
