// ThreadSanitizer cannot follow memory fences, and GCC warns wherever asio's are inlined. Those
// fences only order completion handlers that an io_context runs; none is ever run here, every
// socket call is a blocking one.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include "tessary/ar_server_plugins/server_websocket_handler.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "common/fatal.hpp"
#include "common/log.hpp"
#include "common/repeat_limit.hpp"
#include "tessary/ar_server_plugins/server_udp_handler.hpp"
#include "tessary/ar_server_plugins/server_websocket_client_frames.hpp"
#include "tessary/ar_server_plugins/server_websocket_handshakes.hpp"
#include "tessary/ar_server_plugins/server_websocket_limits.hpp"

namespace tessary {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Client = beast::websocket::stream<tcp::socket>;
using Clock = std::chrono::steady_clock;
using server_websocket_handler::ClientFrames;
using server_websocket_handler::ClientSaid;
using server_websocket_handler::ConnectionLimits;
using server_websocket_handler::HandshakeTable;

constexpr std::string_view log_target = "tessary::ar_server_plugins::server_websocket_handler";

// After a failed accept (out of descriptors, say) the listener stays readable; pausing keeps
// the loop from spinning on the same error.
constexpr std::chrono::milliseconds accept_retry_pause{100};

// The accept loop wakes at least this often while a summary of repeated lines is due.
constexpr std::chrono::seconds summary_interval{1};

// While every socket the output may hold is open, the accept loop looks again this often: the
// ones being let go close within moments.
constexpr std::chrono::milliseconds full_pause{10};

// What the watch thread reads of a seated client at once. A client sends nothing the output
// uses, so it is read only to see a Close or the end of the connection; one that sends more
// than `input_allowance` within `input_window` is not read again until the window is over,
// so that a flood costs a bounded share of the thread and the kernel's flow control holds
// the sender back.
constexpr std::size_t read_chunk = 16 * 1024;
constexpr std::size_t input_allowance = 256 * 1024;
constexpr std::chrono::milliseconds input_window{100};

// One repeated line said from several threads: the first at once, then a count at most once
// a second, so that a peer looping connect and close cannot flood the log.
class SharedRepeats {
public:
    template <class Say>
    void occurred(const std::string& line, Say&& say) {
        std::lock_guard lock(mutex_);
        limiter_.occurred(line, say);
    }
    template <class Say>
    void tick(Say&& say) {
        std::lock_guard lock(mutex_);
        limiter_.tick(say);
    }
    bool unsaid() const {
        std::lock_guard lock(mutex_);
        return limiter_.unsaid() > 0;
    }

private:
    mutable std::mutex mutex_;
    common::RepeatLimiter limiter_{summary_interval};
};

// One socket of the output, counted in `open` for as long as it is open: its owner declares
// the lease before the socket, so that the count goes down only once the socket has closed.
class SocketLease {
public:
    explicit SocketLease(std::atomic<std::size_t>& open) : open_(&open) { ++*open_; }
    SocketLease(SocketLease&& other) noexcept : open_(std::exchange(other.open_, nullptr)) {}
    SocketLease(const SocketLease&) = delete;
    SocketLease& operator=(const SocketLease&) = delete;
    SocketLease& operator=(SocketLease&&) = delete;
    ~SocketLease() {
        if (open_ != nullptr) --*open_;
    }

private:
    std::atomic<std::size_t>* open_;
};

// A connection from its accept until its handshake ends.
struct Accepted {
    SocketLease lease;
    tcp::socket socket;
};

struct Connected {
    SocketLease lease;
    std::unique_ptr<Client> client;
};

// A descriptor closed by its destructor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// What the threads share.
struct ServerState {
    explicit ServerState(std::uint64_t open_file_limit)
        : descriptor_limit(open_file_limit),
          limits(server_websocket_handler::connection_limits(open_file_limit)),
          watch_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          handshakes(limits.handshakes) {}

    // A seat for a client whose handshake is about to be answered; none when every seat is
    // taken, by clients or by handshakes that took one before.
    bool take_seat() {
        std::lock_guard lock(mutex);
        if (clients.size() + seats_taken >= limits.clients) return false;
        ++seats_taken;
        return true;
    }
    void leave_seat() {
        std::lock_guard lock(mutex);
        --seats_taken;
    }
    // Tells the watch thread that clients came or went.
    void registry_changed() {
        const std::uint64_t one = 1;
        // Full only with wake-ups unread, which are as good as this one.
        (void)!::write(watch_wake.get(), &one, sizeof one);
    }

    const std::uint64_t descriptor_limit;
    const ConnectionLimits limits;
    // Sockets need a context; only blocking calls are made on them, so it never runs.
    net::io_context io;
    std::atomic<std::size_t> open_sockets{0};  // every socket the output holds, by `SocketLease`
    std::mutex mutex;
    // Guarded by `mutex`; the watch thread holds the seated ones too, so a connection closes
    // once neither has it any more.
    std::map<std::size_t, std::shared_ptr<Connected>> clients;
    std::size_t seats_taken = 0;     // by handshakes not registered yet; guarded by `mutex`
    std::size_t next_client_id = 0;  // guarded by `mutex`
    Fd watch_wake;                   // an eventfd: `registry_changed`
    HandshakeTable handshakes;
    SharedRepeats failed_handshakes;
    SharedRepeats refused;
};

enum class Wait { Ready, Stopped, TimedOut };

// Waits until `fd` is readable, the stop pipe's write end is closed, or the deadline passes.
Wait wait_readable(int fd, int stop_fd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int timeout_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Wait::TimedOut;
            timeout_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout_ms);
        if (n < 0 && errno != EINTR) return Wait::Stopped;  // poll itself broke: nothing left to wait for
        if (n <= 0) continue;
        if (fds[1].revents != 0) return Wait::Stopped;
        if (fds[0].revents != 0) return Wait::Ready;
    }
}

// The accepted socket as the HTTP reader sees it: every read waits at most until the
// handshake's deadline, and gives up when the output is stopped. It tells the handshake's
// entry what the peer sent, which decides who keeps a place in a full handshake table.
class DeadlineReader {
public:
    DeadlineReader(tcp::socket& socket, int stop_fd, Clock::time_point deadline, HandshakeTable::Entry& entry)
        : socket_(socket), stop_fd_(stop_fd), deadline_(deadline), entry_(entry) {}

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        switch (wait_readable(socket_.native_handle(), stop_fd_, deadline_)) {
            case Wait::Ready: {
                entry_.begin_read();
                const std::size_t n = socket_.read_some(buffers, ec);
                std::size_t left = n;
                for (auto at = net::buffer_sequence_begin(buffers); left > 0 && at != net::buffer_sequence_end(buffers);
                     ++at) {
                    const net::mutable_buffer part = *at;
                    const std::size_t taken = std::min(left, part.size());
                    entry_.count_read({static_cast<const char*>(part.data()), taken});
                    left -= taken;
                }
                entry_.end_read();
                return n;
            }
            case Wait::TimedOut: ec = beast::error::timeout; return 0;
            case Wait::Stopped:
                stopped_ = true;
                ec = net::error::operation_aborted;
                return 0;
        }
        return 0;
    }
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    bool stopped() const { return stopped_; }

private:
    tcp::socket& socket_;
    int stop_fd_;
    Clock::time_point deadline_;
    HandshakeTable::Entry& entry_;
    bool stopped_ = false;
};

using Request = beast::http::request<beast::http::empty_body>;

// The opening handshake's request, read under the deadline.
void read_request(tcp::socket& socket, int stop_fd, std::chrono::milliseconds timeout, HandshakeTable::Entry& entry,
                  Request& request, bool& stopped, boost::system::error_code& ec) {
    DeadlineReader reader(socket, stop_fd, Clock::now() + timeout, entry);
    beast::flat_buffer buffer;
    beast::http::read(reader, buffer, request, ec);
    stopped = reader.stopped();
}

// Answers a client that found every seat taken, and says so.
void refuse(ServerState& state, tcp::socket& socket, const std::string& peer) {
    namespace http = beast::http;
    http::response<http::string_body> answer{http::status::service_unavailable, 11};
    answer.keep_alive(false);
    answer.set(http::field::content_type, "text/plain");
    answer.body() = "Too many WebSocket clients\r\n";
    answer.prepare_payload();
    boost::system::error_code ec;
    // A few bytes into a socket nothing was written to yet: this never waits.
    http::write(socket, answer, ec);
    auto log = common::log::get(log_target);
    state.refused.occurred("Refused WebSocket client from " + peer + ": " + std::to_string(state.limits.clients) +
                               " clients connected, the most at once",
                           [&](const std::string& line) { log->warn("{}", line); });
}

bool listen_on(tcp::acceptor& acceptor, const tcp::endpoint& address, boost::system::error_code& ec) {
    acceptor.open(address.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(address, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    return !ec;
}

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// The rest of one connection's start, on its own thread: the handshake under its deadline,
// then the client takes a seat and joins the registry, or is refused when every seat is
// taken. The socket stays open until the handshake has left the table, whose descriptor
// names it until then.
void serve_handshake(const std::shared_ptr<ServerState>& state, Accepted accepted, const HandshakeTable::Ticket& ticket,
                     const std::shared_ptr<Fd>& stop, std::chrono::milliseconds timeout) {
    auto log = common::log::get(log_target);
    bool stopped = false;
    boost::system::error_code ec;
    Request request;
    read_request(accepted.socket, stop->get(), timeout, *ticket, request, stopped, ec);
    state->handshakes.finish(ticket);
    // Stopped with the output, or closed to make room (the accept thread said so): no more to say.
    if (stopped || ticket->dropped) return;
    // Only a request the handshake would answer takes a seat; anything else fails below.
    bool seated = false;
    if (!ec && beast::websocket::is_upgrade(request)) {
        if (!state->take_seat()) {
            refuse(*state, accepted.socket, ticket->peer);
            return;
        }
        seated = true;
    }
    std::unique_ptr<Client> client;
    if (!ec) {
        client = std::make_unique<Client>(std::move(accepted.socket));
        client->accept(request, ec);
    }
    if (ec) {
        if (seated) state->leave_seat();
        state->failed_handshakes.occurred("WebSocket handshake failed: " + ec.message(),
                                          [&](const std::string& line) { log->error("{}", line); });
        return;  // the connection closes with its socket
    }
    client->binary(true);
    // The broadcast thread must never wait on one client: a client whose socket buffer is
    // full (it stopped reading long ago) fails its send at once and is dropped, instead of
    // stalling every other client while the engine's frames pile up.
    client->next_layer().non_blocking(true, ec);
    std::size_t id = 0;
    {
        std::lock_guard lock(state->mutex);
        // Ids count successful handshakes only, in the order they complete.
        id = state->next_client_id++;
        --state->seats_taken;
        state->clients.emplace(id,
                               std::make_shared<Connected>(Connected{std::move(accepted.lease), std::move(client)}));
    }
    state->registry_changed();
    // Logged once registered, so a client named here gets every frame broadcast afterwards.
    log->info("WebSocket client {} connected from {}", id, ticket->peer);
}

// A peer that closed its connection without sending anything: its handshake failed at the
// end of the stream.
void report_ended_unheard(ServerState& state) {
    auto log = common::log::get(log_target);
    const boost::system::error_code ended = beast::http::error::end_of_stream;
    state.failed_handshakes.occurred("WebSocket handshake failed: " + ended.message(),
                                     [&](const std::string& line) { log->error("{}", line); });
}

// Says why a handshake left the table early. A peer that closed without a word failed its
// handshake like any other that reaches the end of the stream; only one still open had to
// make room.
void report_dropped(ServerState& state, const HandshakeTable::Dropped& dropped, common::RepeatLimiter& made_room) {
    using Peer = HandshakeTable::Peer;
    auto log = common::log::get(log_target);
    if (dropped.was == Peer::Closed) {
        report_ended_unheard(state);
        return;
    }
    made_room.occurred("Too many WebSocket handshakes under way (" + std::to_string(state.handshakes.places()) +
                           "): closed the " +
                           (dropped.was == Peer::Silent ? "oldest silent one" : "one that had sent the least") +
                           ", from " + dropped.peer,
                       [&](const std::string& line) { log->warn("{}", line); });
}

// Starts the handshake of an accepted connection on a thread of its own, in a place of the
// handshake table.
void start_handshake(const std::shared_ptr<ServerState>& state, Accepted accepted, std::string peer_text,
                     const std::shared_ptr<Fd>& stop, std::chrono::milliseconds timeout,
                     common::RepeatLimiter& made_room) {
    // Gone already, as from a peer looping connect and close: no thread is worth starting.
    if (HandshakeTable::peer_of(accepted.socket.native_handle()) == HandshakeTable::Peer::Closed) {
        report_ended_unheard(*state);
        return;
    }
    auto log = common::log::get(log_target);
    std::optional<HandshakeTable::Dropped> dropped;
    auto ticket = state->handshakes.admit(accepted.socket.native_handle(), std::move(peer_text), dropped);
    if (dropped) report_dropped(*state, *dropped, made_room);
    try {
        std::thread([state, stop, timeout, ticket, accepted = std::move(accepted)]() mutable {
            name_this_thread("ws-handshake");
            serve_handshake(state, std::move(accepted), ticket, stop, timeout);
        }).detach();
    } catch (const std::system_error& error) {
        // The socket closed with the thread's body. Only this thread drops handshakes, so
        // nothing reached the descriptor in between.
        state->handshakes.finish(ticket);
        state->failed_handshakes.occurred(std::string("WebSocket handshake failed: ") + error.what(),
                                          [&](const std::string& line) { log->error("{}", line); });
    }
}

void websocket_accept_loop(tcp::endpoint address, std::shared_ptr<ServerState> state, std::shared_ptr<Fd> stop,
                           std::chrono::milliseconds handshake_timeout) {
    name_this_thread("ws-accept");
    auto log = common::log::get(log_target);
    tcp::acceptor acceptor(state->io);
    boost::system::error_code ec;
    if (!listen_on(acceptor, address, ec)) {
        log->error("Failed to bind WebSocket server to {}: {}", endpoint_text(address.address(), address.port()),
                   ec.message());
        return;
    }
    // The port actually bound: with port 0 the system chose one, and clients need to know it.
    const auto bound = acceptor.local_endpoint(ec);
    const auto shown = ec ? address : bound;
    log->info("WebSocket server listening on {}", endpoint_text(shown.address(), shown.port()));
    log->info("WebSocket server takes at most {} clients at once and {} handshakes under way (open file limit {})",
              state->limits.clients, state->handshakes.places(), state->descriptor_limit);
    // Readiness comes from poll, so accept itself must never block: a connection reset between
    // the two would otherwise leave the thread stuck.
    acceptor.non_blocking(true, ec);
    common::RepeatLimiter made_room{summary_interval};
    common::RepeatLimiter failed_accepts{summary_interval};
    const auto warn = [&](const std::string& line) { log->warn("{}", line); };
    const auto error = [&](const std::string& line) { log->error("{}", line); };
    for (;;) {
        // Counts still unsaid when the repeats stop are said within the interval.
        const bool summary_due = made_room.unsaid() > 0 || failed_accepts.unsaid() > 0 ||
                                 state->failed_handshakes.unsaid() || state->refused.unsaid();
        const auto deadline = summary_due ? std::optional(Clock::now() + summary_interval) : std::nullopt;
        const Wait waited = wait_readable(acceptor.native_handle(), stop->get(), deadline);
        made_room.tick(warn);
        failed_accepts.tick(error);
        state->failed_handshakes.tick(error);
        state->refused.tick(warn);
        if (waited == Wait::Stopped) return;
        if (waited == Wait::TimedOut) continue;
        // Every socket the output may hold is open: the newcomer waits in the listener's queue
        // until one of those being let go has closed, and the program's own files stay free.
        if (state->open_sockets.load() >= state->limits.sockets) {
            if (wait_readable(stop->get(), stop->get(), Clock::now() + full_pause) != Wait::TimedOut) return;
            continue;
        }
        Accepted accepted{SocketLease(state->open_sockets), tcp::socket(state->io)};
        acceptor.accept(accepted.socket, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) continue;
        if (ec) {
            failed_accepts.occurred("Failed to accept TCP connection: " + ec.message(), error);
            if (wait_readable(stop->get(), stop->get(), Clock::now() + accept_retry_pause) != Wait::TimedOut) return;
            continue;
        }
        const auto peer = accepted.socket.remote_endpoint(ec);
        std::string peer_text = ec ? "None" : "Some(" + endpoint_text(peer.address(), peer.port()) + ")";
        start_handshake(state, std::move(accepted), std::move(peer_text), stop, handshake_timeout, made_room);
    }
}

void websocket_broadcast_loop(common::Receiver<WebSocketFrame> frames, std::shared_ptr<ServerState> state) {
    name_this_thread("ws-broadcast");
    auto log = common::log::get(log_target);
    for (;;) {
        auto frame = frames.recv();
        if (!frame) return;  // the engine side is gone
        std::lock_guard lock(state->mutex);
        std::vector<std::size_t> gone;
        for (auto& [id, connected] : state->clients) {
            boost::system::error_code ec;
            connected->client->write(net::buffer(*frame), ec);
            if (ec) gone.push_back(id);
        }
        for (const std::size_t id : gone) {
            // The connection closes without a closing handshake, once the watch thread has
            // let it go too: the client is gone or wedged.
            state->clients.erase(id);
            log->info("WebSocket client {} disconnected", id);
        }
        if (!gone.empty()) state->registry_changed();
    }
}

// A seated client as the watch thread sees it.
struct Watched {
    // Keeps the connection open, so that its descriptor names it for as long as it is watched.
    std::shared_ptr<Connected> connected;
    int fd = -1;
    ClientFrames frames;
    Clock::time_point window_start{};
    std::size_t window_read = 0;

    bool resting(Clock::time_point now) const {
        return window_read >= input_allowance && now < window_start + input_window;
    }
};

// The watched clients become the seated ones: newcomers are added, those the broadcast let
// go are dropped (their connections close here, if not before).
void follow_registry(ServerState& state, std::map<std::size_t, Watched>& watched) {
    std::uint64_t wakes = 0;
    (void)!::read(state.watch_wake.get(), &wakes, sizeof wakes);
    std::map<std::size_t, Watched> now;
    std::lock_guard lock(state.mutex);
    for (const auto& [id, connected] : state.clients) {
        const auto was = watched.find(id);
        if (was != watched.end()) {
            now.emplace(id, std::move(was->second));
        } else {
            Watched added;
            added.connected = connected;
            added.fd = connected->client->next_layer().native_handle();
            now.emplace(id, std::move(added));
        }
    }
    watched.swap(now);
}

// Lets a client go that hung up, sent a Close (answered with `answer`) or broke the protocol
// (likewise), unless the broadcast found it gone first and said so.
void let_go(ServerState& state, std::size_t id, const Watched& watched, const std::vector<std::uint8_t>& answer) {
    {
        std::lock_guard lock(state.mutex);
        const auto seated = state.clients.find(id);
        if (seated == state.clients.end() || seated->second != watched.connected) return;
        if (!answer.empty()) {
            // Written under the registry's lock, which the broadcast holds for each frame it
            // writes: the Close never lands inside a frame, and no frame follows it. The
            // socket never waits; one too full to take the answer is closed without it.
            auto& socket = seated->second->client->next_layer();
            boost::system::error_code ec;
            net::write(socket, net::buffer(answer), ec);
            if (!ec) socket.shutdown(net::socket_base::shutdown_send, ec);
        }
        state.clients.erase(seated);
    }
    common::log::get(log_target)->info("WebSocket client {} disconnected", id);
}

// Reads what one client sent: one chunk while it is sending, or, once it has hung up, all it
// left (the peer can add nothing more), so that a Close just before its end is answered.
// True once the client has been let go.
bool read_client(ServerState& state, std::size_t id, Watched& watched, bool hung_up,
                 std::array<std::uint8_t, read_chunk>& chunk) {
    for (;;) {
        const auto got = ::recv(watched.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        if (got <= 0) {
            let_go(state, id, watched, {});
            return true;
        }
        const auto now = Clock::now();
        if (now >= watched.window_start + input_window) {
            watched.window_start = now;
            watched.window_read = 0;
        }
        watched.window_read += static_cast<std::size_t>(got);
        if (watched.frames.take(std::span(chunk.data(), static_cast<std::size_t>(got))) != ClientSaid::Nothing) {
            let_go(state, id, watched, watched.frames.answer());
            return true;
        }
        if (!hung_up) return false;
    }
}

// Watches every seated client for its end, so that a client that leaves frees its seat at
// once, frames flowing or not. Nothing a client sends but a Close is acted on.
void websocket_watch_loop(std::shared_ptr<ServerState> state, std::shared_ptr<Fd> stop) {
    name_this_thread("ws-watch");
    std::map<std::size_t, Watched> watched;
    std::vector<pollfd> fds;
    std::vector<std::size_t> ids;
    std::array<std::uint8_t, read_chunk> chunk{};
    for (bool changed = true;;) {
        if (changed) follow_registry(*state, watched);
        const auto now = Clock::now();
        fds.assign({{stop->get(), POLLIN, 0}, {state->watch_wake.get(), POLLIN, 0}});
        ids.clear();
        std::optional<Clock::time_point> rested;
        for (const auto& [id, client] : watched) {
            // A client at its allowance is watched only for its hang-up until its window ends.
            const bool resting = client.resting(now);
            fds.push_back({client.fd, static_cast<short>(resting ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
            ids.push_back(id);
            if (resting) {
                const auto until = client.window_start + input_window;
                rested = rested ? std::min(*rested, until) : until;
            }
        }
        const int timeout = rested
                                ? std::max(0, static_cast<int>(
                                                  std::chrono::ceil<std::chrono::milliseconds>(*rested - now).count()))
                                : -1;
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) return;  // poll itself broke: nothing left to watch with
        if (fds[0].revents != 0) return;          // the output is stopped
        changed = fds[1].revents != 0;
        for (std::size_t k = 2; k < fds.size(); ++k) {
            const short events = fds[k].revents;
            if (events == 0) continue;
            const auto client = watched.find(ids[k - 2]);
            const bool hung_up = (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
            if (read_client(*state, client->first, client->second, hung_up, chunk)) watched.erase(client);
        }
    }
}

template <class F>
void spawn(F&& body) {
    try {
        // Detached: each ends on its own once the output's resource is gone.
        std::thread(std::forward<F>(body)).detach();
    } catch (const std::system_error&) {
        common::fatal("failed to spawn thread");
    }
}

void put_le_double(std::uint8_t* out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

namespace server_websocket_handler {

StopHandle::~StopHandle() {
    if (fd_ >= 0) ::close(fd_);
}

WebSocketFrame websocket_frame(const glm::quat& orientation) {
    WebSocketFrame frame(32);
    put_le_double(frame.data(), static_cast<double>(orientation.x));
    put_le_double(frame.data() + 8, static_cast<double>(orientation.y));
    put_le_double(frame.data() + 16, static_cast<double>(orientation.z));
    put_le_double(frame.data() + 24, static_cast<double>(orientation.w));
    return frame;
}

void web_socket_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                                    ostrel::ResMut<WebSocketBroadcast> broadcast) {
    for (const ketterin::FusionEvent& event : events.read()) {
        const auto* update = std::get_if<ketterin::fusion_event::UpdateImu>(&event);
        if (update == nullptr) continue;
        // A full channel (the broadcast thread is behind) or a gone thread drops the frame:
        // the engine never waits for the network.
        (void)broadcast.bypass_change_detection().frame_sender.try_send(websocket_frame(update->orientation));
    }
}

}  // namespace server_websocket_handler

void ServerWebSocketHandler::build(ostrel::App& app) {
    auto address = parse_host_address(host);
    if (!address) common::fatal("Invalid host address: " + address.error());
    const tcp::endpoint listen_address(address.value(), port);

    auto [sender, receiver] = common::channel<WebSocketFrame>(websocket_frame_capacity);
    auto state = std::make_shared<ServerState>(
        descriptor_limit.value_or(server_websocket_handler::process_descriptor_limit()));
    int stop_pipe[2];
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) common::fatal("failed to spawn thread");
    auto stop = std::make_shared<Fd>(stop_pipe[0]);
    auto accept_stop = std::make_shared<server_websocket_handler::StopHandle>(stop_pipe[1]);

    if (state->watch_wake.get() < 0) common::fatal("failed to spawn thread");

    spawn([frames = std::move(receiver), state]() mutable { websocket_broadcast_loop(std::move(frames), state); });
    spawn([state, stop] { websocket_watch_loop(state, stop); });
    spawn([listen_address, state, stop, timeout = handshake_timeout]() {
        websocket_accept_loop(listen_address, state, stop, timeout);
    });

    app.insert_resource(WebSocketBroadcast{std::move(sender), std::move(accept_stop)});
    app.add_systems(ostrel::FixedPreUpdate, ostrel::fn<server_websocket_handler::web_socket_server_event_system>);
}

}  // namespace tessary
