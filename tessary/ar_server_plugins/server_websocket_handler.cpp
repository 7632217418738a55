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
#include <unistd.h>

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
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "common/log.hpp"
#include "common/fatal.hpp"
#include "common/repeat_limit.hpp"
#include "tessary/ar_server_plugins/server_udp_handler.hpp"

namespace tessary {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Client = beast::websocket::stream<tcp::socket>;
using Clock = std::chrono::steady_clock;

constexpr std::string_view log_target = "tessary::ar_server_plugins::server_websocket_handler";

// After a failed accept (out of descriptors, say) the listener stays readable; pausing keeps
// the loop from spinning on the same error.
constexpr std::chrono::milliseconds accept_retry_pause{100};

// Handshakes read at the same time, each on a thread of its own with its own deadline, so
// that silent peers cannot keep a good client waiting. Beyond this many at once, connections
// are closed at once: a flood of idle peers must not cost a thread each without end.
constexpr int max_concurrent_handshakes = 64;

// What the threads share.
struct ServerState {
    // Sockets need a context; only blocking calls are made on them, so it never runs.
    net::io_context io;
    std::mutex mutex;
    std::map<std::size_t, std::unique_ptr<Client>> clients;  // guarded by `mutex`
    std::size_t next_client_id = 0;                          // guarded by `mutex`
    std::atomic<int> handshakes{0};                          // under way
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
// handshake's deadline, and gives up when the output is stopped.
class DeadlineReader {
public:
    DeadlineReader(tcp::socket& socket, int stop_fd, Clock::time_point deadline)
        : socket_(socket), stop_fd_(stop_fd), deadline_(deadline) {}

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        switch (wait_readable(socket_.native_handle(), stop_fd_, deadline_)) {
            case Wait::Ready: return socket_.read_some(buffers, ec);
            case Wait::TimedOut: ec = beast::error::timeout; return 0;
            case Wait::Stopped: stopped_ = true; ec = net::error::operation_aborted; return 0;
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
    bool stopped_ = false;
};

// The server side of the opening handshake; the request is read under the deadline, the short
// answer is written at once.
std::unique_ptr<Client> handshake(tcp::socket socket, int stop_fd, std::chrono::milliseconds timeout, bool& stopped,
                                  boost::system::error_code& ec) {
    DeadlineReader reader(socket, stop_fd, Clock::now() + timeout);
    beast::flat_buffer buffer;
    beast::http::request<beast::http::empty_body> request;
    beast::http::read(reader, buffer, request, ec);
    stopped = reader.stopped();
    if (ec) return nullptr;
    auto client = std::make_unique<Client>(std::move(socket));
    client->accept(request, ec);
    if (ec) return nullptr;
    return client;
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
// then the client joins the registry.
void serve_handshake(const std::shared_ptr<ServerState>& state, tcp::socket socket, const std::shared_ptr<Fd>& stop,
                     std::chrono::milliseconds timeout, const std::string& peer_text) {
    auto log = common::log::get(log_target);
    bool stopped = false;
    boost::system::error_code ec;
    auto client = handshake(std::move(socket), stop->get(), timeout, stopped, ec);
    if (stopped) return;
    if (!client) {
        log->error("WebSocket handshake failed: {}", ec.message());
        return;  // the connection closes with `client`'s socket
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
        state->clients.emplace(id, std::move(client));
    }
    // Logged once registered, so a client named here gets every frame broadcast afterwards.
    log->info("WebSocket client {} connected from {}", id, peer_text);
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
    // Readiness comes from poll, so accept itself must never block: a connection reset between
    // the two would otherwise leave the thread stuck.
    acceptor.non_blocking(true, ec);
    common::RepeatLimiter refusals;
    for (;;) {
        if (wait_readable(acceptor.native_handle(), stop->get(), std::nullopt) == Wait::Stopped) return;
        tcp::socket socket(state->io);
        acceptor.accept(socket, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) continue;
        if (ec) {
            log->error("Failed to accept TCP connection: {}", ec.message());
            if (wait_readable(stop->get(), stop->get(), Clock::now() + accept_retry_pause) != Wait::TimedOut) return;
            continue;
        }
        const auto peer = socket.remote_endpoint(ec);
        std::string peer_text = ec ? "None" : "Some(" + endpoint_text(peer.address(), peer.port()) + ")";
        if (state->handshakes.load() >= max_concurrent_handshakes) {
            refusals.occurred("Too many WebSocket handshakes under way (" + std::to_string(max_concurrent_handshakes) +
                                  "): closed the connection from " + peer_text,
                              [&](const std::string& line) { log->warn("{}", line); });
            continue;  // `socket` closes here
        }
        ++state->handshakes;
        try {
            std::thread([state, stop, handshake_timeout, socket = std::move(socket),
                         peer_text = std::move(peer_text)]() mutable {
                name_this_thread("ws-handshake");
                serve_handshake(state, std::move(socket), stop, handshake_timeout, peer_text);
                --state->handshakes;
            }).detach();
        } catch (const std::system_error& error) {
            --state->handshakes;
            log->error("WebSocket handshake failed: {}", error.what());
        }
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
        for (auto& [id, client] : state->clients) {
            boost::system::error_code ec;
            client->write(net::buffer(*frame), ec);
            if (ec) gone.push_back(id);
        }
        for (const std::size_t id : gone) {
            // Dropping the stream closes the connection without a closing handshake: the
            // client is gone or wedged, and nothing is ever read from it.
            state->clients.erase(id);
            log->info("WebSocket client {} disconnected", id);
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
    auto state = std::make_shared<ServerState>();
    int stop_pipe[2];
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) common::fatal("failed to spawn thread");
    Fd stop_read(stop_pipe[0]);
    auto accept_stop = std::make_shared<server_websocket_handler::StopHandle>(stop_pipe[1]);

    spawn([frames = std::move(receiver), state]() mutable { websocket_broadcast_loop(std::move(frames), state); });
    spawn([listen_address, state, stop = std::make_shared<Fd>(std::move(stop_read)), timeout = handshake_timeout]() {
        websocket_accept_loop(listen_address, state, stop, timeout);
    });

    app.insert_resource(WebSocketBroadcast{std::move(sender), std::move(accept_stop)});
    app.add_systems(ostrel::FixedPreUpdate, server_websocket_handler::web_socket_server_event_system);
}

}  // namespace tessary
