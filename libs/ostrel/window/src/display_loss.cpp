#include "display_loss.hpp"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/print.hpp"
#include "x11_display.hpp"

namespace ostrel::detail {

namespace {

// How long the app has to end in order once the X server of its windows is gone. The request
// that finds the loss may be the driver's, inside a buffer swap, and Mesa's software
// rasterizer does not always come back from a drawable it can no longer measure; a loss that
// SDL finds on its connection before a window showed it to us stops the engine's thread for
// good (Xlib would end the process on the way back). Then the process ends when this has
// passed. Its settings are whole either way (each save replaces its file at once).
constexpr auto display_loss_grace = std::chrono::seconds(3);

// Runs inside Xlib's handler on the thread whose request found the server gone, once for the
// process.
void on_display_lost(const std::string& name) {
    common::print_line("Lost the connection to the X display {}: ending", name);
}

// The connection has something to read: a server that went away leaves its end of every
// connection readable (and at its end) at once.
bool readable(const xlink::Connection& connection) {
    pollfd ready{connection.fd(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

}  // namespace

DisplayLoss::DisplayLoss() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return;
    server_ = xlink::ServerWatch::watch(name, display_loss_grace, on_display_lost);
    // Asks for no events: it is readable only when the server goes away (or, rarely, tells
    // every client of a new keyboard map).
    witness_ = xlink::Connection::open(name);
}

DisplayLoss::~DisplayLoss() = default;

void DisplayLoss::watch_window(SDL_Window* window) {
    if (!sdl_) sdl_ = watch_window_display(window);
}

void DisplayLoss::sdl_did_not_start() {
    if (!server_) return;
    if (witness_) (void)witness_->sync_errors();
    if (!witness_ || witness_->lost()) server_->found_gone();
}

void DisplayLoss::forget_sdl() { sdl_.reset(); }

bool DisplayLoss::lost() const {
    if (server_ && !server_->lost() && witness_ && readable(*witness_)) (void)witness_->sync_errors();
    return (server_ && server_->lost()) || (sdl_ && sdl_->lost());
}

}  // namespace ostrel::detail
