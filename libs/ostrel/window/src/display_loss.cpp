#include "display_loss.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
// status 0) rather than with a core. Any other crash, and a crash signal sent from outside,
// ends the process by that signal as it would have without the guard: through the handler
// there was before (a sanitizer's, which reports it), then the signal's default action.
// Only async-signal-safe calls in here.
class CrashGuard {
public:
    // `witness_fd`: a connection to the server that asks for nothing (none: -1).
    CrashGuard(xlink::ServerWatch& watch, int witness_fd) : watch_(watch) {
        const auto text = xlink::ServerWatch::lost_line(watch.name()) + "\n";
        line_size_ = std::min(text.size(), line_.size());
        std::copy_n(text.begin(), line_size_, line_.begin());
        // Every connection of the process to the server has the witness's peer address.
        if (witness_fd < 0 || ::getpeername(witness_fd, reinterpret_cast<sockaddr*>(&server_), &server_size_) != 0) {
            server_size_ = 0;
        }
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            fd_limit_ = static_cast<int>(std::min<rlim_t>(files.rlim_cur, kMostFds));
        }
        ended_.store(false);
        active_.store(this);
        struct sigaction action {};
        action.sa_sigaction = on_crash;
        // On the thread's alternate stack where it has one (a sanitizer's): a stack that ran
        // over is reported too.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            struct sigaction before {};
            ::sigaction(kSignals[i], &action, &before);
            // An earlier guard's handler, left in place after its server was lost, stands for
            // what was there before it.
            if (!((before.sa_flags & SA_SIGINFO) && before.sa_sigaction == on_crash)) previous_[i] = before;
        }
    }
    ~CrashGuard() {
        active_.store(nullptr);
        if (watch_.lost()) {
            // The process is ending (within the grace time): a crash on its way out, in a
            // driver's exit handlers or on a thread still on a lost connection, is the
            // loss's too, whose line is out.
            ended_.store(true);
            return;
        }
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;

private:
    static constexpr std::array<int, 3> kSignals{SIGSEGV, SIGBUS, SIGABRT};
    // Beyond this many descriptors the search for the server's connections stops.
    static constexpr rlim_t kMostFds = 65536;

    // The server hung up: one of the process's connections to it is at its end. When the
    // server goes, its ends of the connections close one by one, and on a loaded machine the
    // last of them may close a tenth of a second after the first; the crash comes from the
    // connection that found the end, which may be any of them.
    bool server_gone() const {
        if (watch_.lost()) return true;
        if (server_size_ == 0) return false;
        std::array<pollfd, 64> batch{};
        for (int first = 0; first < fd_limit_; first += static_cast<int>(batch.size())) {
            const int n = std::min(fd_limit_ - first, static_cast<int>(batch.size()));
            for (int k = 0; k < n; ++k) batch[static_cast<std::size_t>(k)] = {first + k, POLLIN | POLLRDHUP, 0};
            if (::poll(batch.data(), static_cast<nfds_t>(n), 0) <= 0) continue;
            for (int k = 0; k < n; ++k) {
                const auto& fd = batch[static_cast<std::size_t>(k)];
                if ((fd.revents & POLLNVAL) || !(fd.revents & (POLLHUP | POLLRDHUP | POLLERR))) continue;
                if (to_the_server(fd.fd)) return true;
            }
        }
        return false;
    }

    bool to_the_server(int fd) const {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && size == server_size_ &&
               std::memcmp(&peer, &server_, size) == 0;
    }

    static void on_crash(int signo, siginfo_t* info, void* context) {
        if (ended_.load()) ::_exit(0);
        CrashGuard* guard = active_.load();
        if (guard && guard->server_gone()) {
            if (guard->watch_.found_gone_in_crash()) {
                (void)!::write(STDOUT_FILENO, guard->line_.data(), guard->line_size_);
            } else {
                // Told already, or being told on the thread that found it: let its line out.
                const timespec moment{0, 100'000'000};
                ::nanosleep(&moment, nullptr);
            }
            ::_exit(0);
        }
        pass_on(signo, info, context);
    }

    // As without the guard: the handler there was before, then the default action, which
    // ends the process by the signal (a handler that returns does not make a signal sent by
    // `kill` come again, and the default in place does not see a fault that comes again).
    static void pass_on(int signo, siginfo_t* info, void* context) {
        std::size_t i = 0;
        while (i + 1 < kSignals.size() && kSignals[i] != signo) ++i;
        const struct sigaction before = previous_[i];
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signo, &fallback, nullptr);
        if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
            before.sa_sigaction(signo, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
            before.sa_handler(signo);
        }
        ::sigaction(signo, &fallback, nullptr);
        sigset_t only{};
        sigemptyset(&only);
        sigaddset(&only, signo);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signo);
    }

    static inline std::atomic<CrashGuard*> active_{nullptr};
    // The server was lost and its guard is gone: every crash from here on is the loss's.
    static inline std::atomic<bool> ended_{false};
    // The actions before the first guard, in the order of kSignals.
    static inline std::array<struct sigaction, kSignals.size()> previous_{};
    xlink::ServerWatch& watch_;
    std::array<char, 256> line_{};
    std::size_t line_size_ = 0;
    sockaddr_storage server_{};
    socklen_t server_size_ = sizeof server_;
    int fd_limit_ = 1024;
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
