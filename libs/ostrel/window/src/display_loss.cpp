#include "display_loss.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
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
void on_display_lost(const std::string& name) { common::print_line(xlink::ServerWatch::lost_line(name)); }

// The connection has something to read: a server that went away leaves its end of every
// connection readable (and at its end) at once.
bool readable(const xlink::Connection& connection) {
    pollfd ready{connection.fd(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

}  // namespace

// A library that meets the lost server inside itself, below Xlib, goes on with the replies
// it did not get and crashes: the GL driver's GLX requests go through XCB, whose failures no
// Xlib handler hears, and a window made in the moment the server went away brings the driver
// down. Such a crash is the server's going, not a fault of the program's, so when the server
// is found gone at that moment the process ends as a lost server ends it (the one line,
// status 0) rather than with a core. Any other crash goes on as it would have (to the
// handler there was before, a sanitizer's say). Only async-signal-safe calls in here.
class CrashGuard {
public:
    // `witness_fd`: a connection to the server that asks for nothing (none: -1).
    CrashGuard(const xlink::ServerWatch& watch, int witness_fd) : watch_(watch), witness_fd_(witness_fd) {
        const auto text = xlink::ServerWatch::lost_line(watch.name()) + "\n";
        line_size_ = std::min(text.size(), line_.size());
        std::copy_n(text.begin(), line_size_, line_.begin());
        active_.store(this);
        struct sigaction action {};
        action.sa_sigaction = on_crash;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~CrashGuard() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
        active_.store(nullptr);
    }
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;

private:
    static constexpr std::array<int, 3> kSignals{SIGSEGV, SIGBUS, SIGABRT};

    // The server hung up: the witness, which asks for nothing, is at its end.
    bool server_gone() const {
        if (watch_.lost()) return true;
        if (witness_fd_ < 0) return false;
        pollfd ready{witness_fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1) return false;
        if (ready.revents & (POLLHUP | POLLERR)) return true;
        char byte = 0;
        return ::recv(witness_fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    static void on_crash(int signo, siginfo_t* info, void* context) {
        CrashGuard* guard = active_.load();
        if (guard && guard->server_gone()) {
            if (guard->watch_.lost()) {
                // Told already, or being told on the thread that found it: let its line out.
                const timespec moment{0, 100'000'000};
                ::nanosleep(&moment, nullptr);
            } else {
                (void)!::write(STDOUT_FILENO, guard->line_.data(), guard->line_size_);
            }
            ::_exit(0);
        }
        std::size_t i = 0;
        while (i + 1 < kSignals.size() && kSignals[i] != signo) ++i;
        struct sigaction before {};
        if (guard) before = guard->previous_[i];
        ::sigaction(signo, &before, nullptr);
        if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
            before.sa_sigaction(signo, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
            before.sa_handler(signo);
        }
        // With the default back in place, the faulting instruction faults again (or abort
        // raises again) and ends the process as it would have.
    }

    static inline std::atomic<CrashGuard*> active_{nullptr};
    const xlink::ServerWatch& watch_;
    int witness_fd_;
    std::array<char, 256> line_{};
    std::size_t line_size_ = 0;
    std::array<struct sigaction, kSignals.size()> previous_{};
};

DisplayLoss::DisplayLoss() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return;
    server_ = xlink::ServerWatch::watch(name, display_loss_grace, on_display_lost);
    // Asks for no events: it is readable only when the server goes away (or, rarely, tells
    // every client of a new keyboard map).
    witness_ = xlink::Connection::open(name);
    if (server_) crash_guard_ = std::make_unique<CrashGuard>(*server_, witness_ ? witness_->fd() : -1);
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
