// The WebSocket output against real clients on this machine: Beast clients that read the
// binary frames, and raw TCP peers for the exact bytes and for broken handshakes.
// As in the output itself: asio's fences are never reached, and ThreadSanitizer warns of them.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "tessary/ar_server_plugins/server_websocket_handler.hpp"
#include "tessary/ar_server_plugins/server_websocket_handshakes.hpp"
#include "tessary/ar_server_plugins/server_websocket_limits.hpp"
#include "tessary/tests/server_output_support.hpp"

namespace {

using namespace std::chrono_literals;
using output_test::orientation;
using output_test::OutputApp;
using output_test::wait_for_line;
using output_test::yawed;
using tessary::ServerWebSocketHandler;
using tessary::WebSocketFrame;
using tessary::server_websocket_handler::websocket_frame;
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
namespace fe = ketterin::fusion_event;

// A port that was free a moment ago.
std::uint16_t free_port() {
    net::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

// Connects once the output's accept thread listens.
std::unique_ptr<tcp::socket> connect_raw(net::io_context& io, std::uint16_t port) {
    const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        auto socket = std::make_unique<tcp::socket>(io);
        boost::system::error_code ec;
        socket->connect(server, ec);
        if (!ec) return socket;
        if (std::chrono::steady_clock::now() > until) return nullptr;
        std::this_thread::sleep_for(5ms);
    }
}

// A minimal WebSocket client.
class Client {
public:
    Client(net::io_context& io, std::uint16_t port) {
        auto socket = connect_raw(io, port);
        if (!socket) return;
        ws_ = std::make_unique<beast::websocket::stream<tcp::socket>>(std::move(*socket));
        boost::system::error_code ec;
        ws_->handshake("127.0.0.1:" + std::to_string(port), "/", ec);
        if (ec) ws_.reset();
    }
    bool connected() const { return ws_ != nullptr; }

    // The next message with whether it came as binary.
    std::pair<WebSocketFrame, bool> read() {
        beast::flat_buffer buffer;
        ws_->read(buffer);
        const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
        return {WebSocketFrame(data, data + buffer.size()), ws_->got_binary()};
    }
    void close() { ws_.reset(); }
    // The closing handshake, from this side: a Close sent, the answer awaited, the end read.
    void close_cleanly(boost::system::error_code& ec) { ws_->close(beast::websocket::close_code::normal, ec); }
    std::uint16_t close_code() const { return ws_->reason().code; }

private:
    std::unique_ptr<beast::websocket::stream<tcp::socket>> ws_;
};

// How many times the lines containing `text` say it happened: once for a line said at once,
// the count of a summary ("... (repeated N times in the last 1.0 s)").
std::size_t said_times(const common::log::Capture& capture, std::string_view text) {
    std::size_t said = 0;
    for (const auto& line : capture.lines()) {
        if (line.find(text) == std::string::npos) continue;
        const auto at = line.find("(repeated ");
        said += at == std::string::npos ? 1 : std::stoul(line.substr(at + 10));
    }
    return said;
}

std::string connected_line(std::size_t id) {
    return "WebSocket client " + std::to_string(id) + " connected from Some(127.0.0.1:";
}
std::string disconnected_line(std::size_t id) { return "WebSocket client " + std::to_string(id) + " disconnected"; }

// The output listening on a port that was free, with its lines captured from before it starts.
struct Listening {
    explicit Listening(std::string host = "127.0.0.1",
                       std::chrono::milliseconds handshake_timeout = ServerWebSocketHandler{}.handshake_timeout,
                       std::optional<std::uint64_t> descriptor_limit = std::nullopt)
        : out(ServerWebSocketHandler{std::move(host), port, handshake_timeout, descriptor_limit}) {}
    // The test's clients and peers have gone by now (they are made after the output): waits
    // until the output has said so of each client and has gone quiet, so that no line of this
    // test is logged into the next one's capture.
    ~Listening() {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + 5s;
        std::size_t said = capture.lines().size();
        auto quiet_since = Clock::now();
        while (Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
            if (const std::size_t now_said = capture.lines().size(); now_said != said) {
                said = now_said;
                quiet_since = Clock::now();
            } else if (output_test::count_lines(capture, " connected from ") <=
                           output_test::count_lines(capture, " disconnected") &&
                       Clock::now() - quiet_since >= 50ms) {
                return;
            }
        }
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

    // Clients through their handshakes, each logged in turn (0, 1, ...) before the next one
    // connects; fewer than `n`, with the test failed, where one is not.
    std::vector<std::unique_ptr<Client>> clients(std::size_t n) {
        std::vector<std::unique_ptr<Client>> connected;
        for (std::size_t id = 0; id < n; ++id) {
            auto next = client(id);
            if (!next) break;
            connected.push_back(std::move(next));
        }
        return connected;
    }

    // A client through its handshake and logged as client `id`; null, with the test failed, if not.
    std::unique_ptr<Client> client(std::size_t id) {
        auto made = std::make_unique<Client>(io, port);
        if (!made->connected()) {
            ADD_FAILURE() << "client " << id << " got no answer to its handshake";
            return nullptr;
        }
        if (!wait_for_line(capture, connected_line(id))) {
            ADD_FAILURE() << "client " << id << " was not logged as connected";
            return nullptr;
        }
        return made;
    }

    common::log::Capture capture;
    std::uint16_t port = free_port();
    OutputApp out;
    net::io_context io;
};

TEST(WebSocketFrame, IsTheQuaternionAsFourLittleEndianDoubles) {
    WebSocketFrame identity(32, 0);
    identity[30] = 0xF0;
    identity[31] = 0x3F;  // 1.0 as a little-endian double, in the w slot
    EXPECT_EQ(websocket_frame(glm::quat(1, 0, 0, 0)), identity);

    WebSocketFrame ordered(32, 0);
    ordered[7] = 0x3F;  // x = 0.5 (0x3FE0000000000000)
    ordered[6] = 0xE0;
    ordered[15] = 0xBF;  // y = -0.5
    ordered[14] = 0xE0;
    ordered[23] = 0x40;  // z = 2.0
    ordered[31] = 0xC0;  // w = -2.0
    EXPECT_EQ(websocket_frame(glm::quat(-2.0f, 0.5f, -0.5f, 2.0f)), ordered);
}

// The engine side only offers frames: a full channel drops the newest, a gone thread drops
// everything, and neither waits.
TEST(WebSocketEventSystem, NeverWaitsOnTheChannel) {
    ostrel::App app;
    auto clock = std::make_shared<ostrel::ManualClock>();
    app.set_time_source(clock);
    app.add_message<ketterin::FusionEvent>();
    auto [sender, receiver] = common::channel<WebSocketFrame>(tessary::websocket_frame_capacity);
    app.insert_resource(tessary::WebSocketBroadcast{std::move(sender), nullptr});
    using tessary::server_websocket_handler::web_socket_server_event_system;
    app.add_systems(ostrel::FixedPreUpdate, ostrel::fn<web_socket_server_event_system>);
    app.update();  // start-up; no fixed step yet
    for (int i = 0; i < 1030; ++i) app.world().write_message(orientation(yawed(static_cast<float>(i) * 0.1f)));
    app.world().write_message(ketterin::FusionEvent(fe::Calibrated{true}));
    clock->advance(ostrel::FixedTime::default_timestep);
    app.update();
    for (int i = 0; i < 1024; ++i) {
        auto frame = receiver.try_recv();
        ASSERT_TRUE(frame.ok()) << i;
        EXPECT_EQ(*frame, websocket_frame(yawed(static_cast<float>(i) * 0.1f)));
    }
    EXPECT_EQ(receiver.try_recv().error(), common::RecvError::Empty);

    { auto gone = std::move(receiver); }
    app.world().write_message(orientation(yawed(1.0f)));
    clock->advance(ostrel::FixedTime::default_timestep);
    app.update();  // nobody takes frames any more: dropped without a word
}

TEST(ServerWebSocketHandler, AnswersTheHandshakeAndSendsUnmaskedBinaryFrames) {
    Listening server;
    auto& [capture, port, out, io] = server;
    auto socket = connect_raw(io, port);
    ASSERT_TRUE(socket);
    // The sample key of the WebSocket standard, whose answer is fixed.
    const std::string request =
        "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    net::write(*socket, net::buffer(request));
    std::string response;
    net::read_until(*socket, net::dynamic_buffer(response), "\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << response;
    EXPECT_EQ(response.find("Sec-WebSocket-Protocol"), std::string::npos) << "no subprotocol is chosen";
    ASSERT_TRUE(wait_for_line(capture, connected_line(0)));
    EXPECT_TRUE(capture.contains("WebSocket server listening on 127.0.0.1:" + std::to_string(port)));

    out.step({orientation(glm::quat(1, 0, 0, 0)), fe::GlassConnected{"XREAL Air"}});
    // FIN + binary opcode, no mask, length 32, then the payload: 34 bytes on the wire.
    std::array<std::uint8_t, 34> wire{};
    net::read(*socket, net::buffer(wire));
    std::array<std::uint8_t, 34> expected{};
    expected[0] = 0x82;
    expected[1] = 0x20;
    expected[32] = 0xF0;
    expected[33] = 0x3F;
    EXPECT_EQ(wire, expected);
}

TEST(ServerWebSocketHandler, EveryClientGetsEveryFrameInOrder) {
    Listening server;
    const auto clients = server.clients(3);
    ASSERT_EQ(clients.size(), 3u);
    std::vector<glm::quat> sent;
    for (int step = 0; step < 3; ++step) {
        std::vector<ketterin::FusionEvent> events;
        for (int i = 0; i < 4; ++i) {
            sent.push_back(yawed(static_cast<float>(step * 4 + i)));
            events.push_back(orientation(sent.back(), glm::vec3(1, 2, 3)));  // positions are not sent
        }
        events.push_back(fe::Error{"Packet timeout"});
        server.out.step(events);
    }
    for (auto& client : clients) {
        for (const auto& q : sent) {
            const auto [frame, binary] = client->read();
            EXPECT_TRUE(binary);
            EXPECT_EQ(frame, websocket_frame(q));
        }
    }
}

// A plain client's opening handshake.
constexpr std::string_view handshake_request =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// The first line of the answer to a WebSocket handshake sent on a new connection.
std::string status_line_of_handshake(net::io_context& io, std::uint16_t port) {
    auto socket = connect_raw(io, port);
    if (!socket) return "no connection";
    net::write(*socket, net::buffer(handshake_request));
    std::string response;
    boost::system::error_code ec;
    net::read_until(*socket, net::dynamic_buffer(response), "\r\n", ec);
    return response.substr(0, response.find("\r\n"));
}

// Under a low limit on open files the clients are bounded: the next ones are answered 503
// and said in a summarised line, those within the bound keep getting frames, and the seat of
// a client that leaves is taken again.
TEST(ServerWebSocketHandler, ClientsBeyondTheBoundAreRefused) {
    constexpr std::uint64_t open_file_limit = 128;
    Listening server("127.0.0.1", 5s, open_file_limit);
    auto& [capture, port, out, io] = server;
    const std::size_t seats = tessary::server_websocket_handler::connection_limits(open_file_limit).clients;
    ASSERT_TRUE(wait_for_line(capture, "WebSocket server takes at most " + std::to_string(seats) +
                                           " clients at once and 24 handshakes under way (open file limit 128)"));
    const auto clients = server.clients(seats);
    ASSERT_EQ(clients.size(), seats);

    constexpr std::size_t refused = 10;
    for (std::size_t k = 0; k < refused; ++k) {
        EXPECT_EQ(status_line_of_handshake(io, port), "HTTP/1.1 503 Service Unavailable");
    }
    // The first at once, the others counted in a summary at most once a second.
    const std::string refusal = "): " + std::to_string(seats) + " clients connected, the most at once";
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (said_times(capture, refusal) < refused && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(said_times(capture, refusal), refused);
    EXPECT_LT(output_test::count_lines(capture, refusal), refused / 2);
    EXPECT_EQ(output_test::count_lines(capture, "Refused WebSocket client from Some(127.0.0.1:"),
              output_test::count_lines(capture, refusal));

    out.step({orientation(yawed(5.0f))});
    for (const auto& client : clients) EXPECT_EQ(client->read().first, websocket_frame(yawed(5.0f)));

    clients.front()->close();
    for (int steps = 0; !capture.contains(disconnected_line(0)) && steps < 2000; ++steps) {
        out.step({orientation(yawed(1.0f))});
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(capture.contains(disconnected_line(0)));
    EXPECT_TRUE(server.client(seats)) << "the seat it left is free, and refusals used no id";
}

TEST(ServerWebSocketHandler, IdsCountSuccessfulHandshakesOnly) {
    Listening server;
    auto& [capture, port, out, io] = server;
    const auto first = server.client(0);
    ASSERT_TRUE(first);

    // A plain HTTP request is no WebSocket upgrade: refused, and no id used.
    auto plain = connect_raw(io, port);
    ASSERT_TRUE(plain);
    net::write(*plain, net::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    ASSERT_TRUE(wait_for_line(capture, "WebSocket handshake failed: "));

    EXPECT_TRUE(server.client(1));
    EXPECT_FALSE(capture.contains(connected_line(2)));
}

// A peer that connects and says nothing is let go at its deadline.
TEST(ServerWebSocketHandler, ASilentPeerTimesOutAndTheNextClientGetsIn) {
    Listening server("127.0.0.1", 200ms);
    auto& [capture, port, out, io] = server;
    auto silent = connect_raw(io, port);
    ASSERT_TRUE(silent);
    Client client(io, port);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(wait_for_line(capture, "WebSocket handshake failed: "));
    ASSERT_TRUE(wait_for_line(capture, connected_line(0)));
    out.step({orientation(yawed(5.0f))});
    EXPECT_EQ(client.read().first, websocket_frame(yawed(5.0f)));
}

// Handshakes are read side by side, each under its own deadline: ten silent peers do not
// keep a good client waiting for their deadlines one after the other.
TEST(ServerWebSocketHandler, SilentPeersDoNotHoldUpAGoodClient) {
    Listening server("127.0.0.1", 5s);
    auto& [capture, port, out, io] = server;
    std::vector<std::unique_ptr<tcp::socket>> silent;
    for (int k = 0; k < 10; ++k) {
        silent.push_back(connect_raw(io, port));
        ASSERT_TRUE(silent.back());
    }
    const auto before = std::chrono::steady_clock::now();
    Client client(io, port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(wait_for_line(capture, connected_line(0)));
    // Well within the first silent peer's deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    EXPECT_FALSE(capture.contains("WebSocket handshake failed"));
    out.step({orientation(yawed(5.0f))});
    EXPECT_EQ(client.read().first, websocket_frame(yawed(5.0f)));
}

// More silent peers than there are places for handshakes: the newcomer is not turned away,
// the oldest silent peer makes room, and a good client gets in well before any deadline.
TEST(ServerWebSocketHandler, AFullTableOfSilentPeersMakesRoomForAGoodClient) {
    Listening server("127.0.0.1", 30s);
    auto& [capture, port, out, io] = server;
    constexpr std::size_t silent_count = tessary::server_websocket_handler::handshake_places + 6;
    std::vector<std::unique_ptr<tcp::socket>> silent;
    for (std::size_t k = 0; k < silent_count; ++k) {
        silent.push_back(connect_raw(io, port));
        ASSERT_TRUE(silent.back());
    }
    ASSERT_TRUE(wait_for_line(capture,
                              "Too many WebSocket handshakes under way (64): closed the oldest silent one, "
                              "from Some(127.0.0.1:"));
    // The first peer made room for a later one: its connection was closed.
    std::array<char, 1> byte{};
    boost::system::error_code ended;
    silent.front()->read_some(net::buffer(byte), ended);
    EXPECT_EQ(ended, net::error::eof);

    Client client(io, port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(wait_for_line(capture, connected_line(0)));
    EXPECT_FALSE(capture.contains("WebSocket handshake failed"));
    out.step({orientation(yawed(5.0f))});
    EXPECT_EQ(client.read().first, websocket_frame(yawed(5.0f)));
}

// Peers that connect and hang up at once fail their handshakes: the first is said, the rest
// are counted in a summary at most once a second, and none is left out of the count.
TEST(ServerWebSocketHandler, RepeatedFailedHandshakesAreSummarised) {
    Listening server;
    auto& [capture, port, out, io] = server;
    constexpr std::size_t hang_ups = 50;
    for (std::size_t k = 0; k < hang_ups; ++k) ASSERT_TRUE(connect_raw(io, port));  // closed as it goes
    ASSERT_TRUE(wait_for_line(capture, "(repeated "));
    const std::string failed = "WebSocket handshake failed: end of stream";
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (said_times(capture, failed) < hang_ups && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(said_times(capture, failed), hang_ups);
    EXPECT_LE(output_test::count_lines(capture, "WebSocket handshake failed"), 3u);
}

// With port 0 the system picks the port; the line names the one clients can reach.
TEST(ServerWebSocketHandler, PortZeroNamesTheBoundPort) {
    common::log::Capture capture;
    OutputApp out(ServerWebSocketHandler{"127.0.0.1", 0});
    ASSERT_TRUE(wait_for_line(capture, "WebSocket server listening on 127.0.0.1:"));
    std::string line;
    for (const auto& l : capture.lines()) {
        if (l.find("WebSocket server listening on") != std::string::npos) line = l;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    EXPECT_NE(port, 0);
    net::io_context io;
    Client client(io, port);
    EXPECT_TRUE(client.connected());
}

TEST(ServerWebSocketHandler, AClosedClientIsRemovedAndTheOthersGoOn) {
    Listening server;
    auto& [capture, port, out, io] = server;
    const auto clients = server.clients(2);
    ASSERT_EQ(clients.size(), 2u);
    Client& leaving = *clients[0];
    Client& staying = *clients[1];

    leaving.close();
    // The first sends after the close may still be taken by the kernel; a later one fails.
    int steps = 0;
    while (!capture.contains(disconnected_line(0)) && steps < 2000) {
        out.step({orientation(yawed(static_cast<float>(steps)))});
        EXPECT_EQ(staying.read().first, websocket_frame(yawed(static_cast<float>(steps))));
        ++steps;
    }
    EXPECT_TRUE(capture.contains(disconnected_line(0)));
    EXPECT_FALSE(capture.contains(disconnected_line(1)));
    EXPECT_EQ(output_test::count_lines(capture, disconnected_line(0)), 1u);
}

// A client that stops reading must not stall the broadcast: once its socket buffer is full
// it is dropped, and the others keep getting frames.
TEST(ServerWebSocketHandler, AClientThatStopsReadingIsDropped) {
    Listening server;
    const auto clients = server.clients(2);  // the first stops reading at once
    ASSERT_EQ(clients.size(), 2u);
    Client& reading = *clients[1];

    int steps = 0;
    while (!server.capture.contains(disconnected_line(0)) && steps < 5000) {
        std::vector<ketterin::FusionEvent> burst(500, orientation(yawed(1.0f)));
        server.out.step(burst);
        for (std::size_t i = 0; i < burst.size(); ++i) ASSERT_EQ(reading.read().first, websocket_frame(yawed(1.0f)));
        ++steps;
    }
    EXPECT_TRUE(server.capture.contains(disconnected_line(0)));
    EXPECT_FALSE(server.capture.contains(disconnected_line(1)));
}

// A raw WebSocket client, seated: the handshake done by hand, so that the test sends exactly
// the bytes it chooses and sees exactly the bytes the output sends.
struct RawClient {
    RawClient(Listening& server, std::size_t id) : socket(connect_raw(server.io, server.port)) {
        if (!socket) return;
        net::write(*socket, net::buffer(handshake_request));
        std::string response;
        boost::system::error_code ec;
        // Read a byte at a time: the frames after the header are the test's to read.
        for (char byte = 0; !response.ends_with("\r\n\r\n") && !ec;) {
            net::read(*socket, net::buffer(&byte, 1), ec);
            response += byte;
        }
        seated = response.starts_with("HTTP/1.1 101 ") && wait_for_line(server.capture, connected_line(id));
    }

    void send(const std::vector<std::uint8_t>& bytes) {
        boost::system::error_code ec;
        net::write(*socket, net::buffer(bytes), ec);
    }

    // Everything the output sends until it closes the connection, within `limit`; `ended`
    // says whether the end came.
    std::vector<std::uint8_t> read_to_end(std::chrono::milliseconds limit, bool& ended) {
        std::vector<std::uint8_t> got;
        ended = false;
        for (const auto until = std::chrono::steady_clock::now() + limit;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd ready{socket->native_handle(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return got;
            std::array<std::uint8_t, 4096> bytes{};
            boost::system::error_code ec;
            const std::size_t n = socket->read_some(net::buffer(bytes), ec);
            got.insert(got.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            if (ec) {
                ended = true;
                return got;
            }
        }
    }

    std::unique_ptr<tcp::socket> socket;
    bool seated = false;
};

// One frame as a client sends it: masked with a fixed key, `first` holding the FIN bit and
// opcode (and any reserved bits), the length in its shortest form unless `length` says.
std::vector<std::uint8_t> client_frame(std::uint8_t first, const std::vector<std::uint8_t>& payload,
                                       std::optional<std::uint64_t> length = std::nullopt) {
    constexpr std::array<std::uint8_t, 4> key{0x12, 0x34, 0x56, 0x78};
    const std::uint64_t size = length.value_or(payload.size());
    std::vector<std::uint8_t> frame{first};
    if (size < 126) {
        frame.push_back(static_cast<std::uint8_t>(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.insert(frame.end(), {0x80 | 126, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    } else {
        frame.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    frame.insert(frame.end(), key.begin(), key.end());
    for (std::size_t k = 0; k < payload.size(); ++k) frame.push_back(payload[k] ^ key[k % 4]);
    return frame;
}

std::vector<std::uint8_t> status_code(std::uint16_t code, std::string_view reason = "") {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    payload.insert(payload.end(), reason.begin(), reason.end());
    return payload;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr std::uint8_t fin_close = 0x88;
constexpr std::uint8_t fin_ping = 0x89;
constexpr std::uint8_t fin_binary = 0x82;
const std::vector<std::uint8_t> close_1000 = client_frame(fin_close, status_code(1000, "bye"));
// The output's answers: a Close with the code echoed, with 1002 (protocol error), or empty.
const std::vector<std::uint8_t> echoed_1000{0x88, 0x02, 0x03, 0xE8};
const std::vector<std::uint8_t> protocol_error{0x88, 0x02, 0x03, 0xEA};

// What a seated client sends, with no frame going out, and all the output sends back before
// it closes the connection. Only the end of a client is acted on: a Close is answered (its
// code echoed), a hang-up is seen, and whatever no client may send ends it with 1002;
// everything else is read past, pings unanswered. Each that left is said once.
TEST(ServerWebSocketHandler, ASeatedClientsEndIsSeenAndACloseAnswered) {
    struct Case {
        const char* why;
        std::vector<std::uint8_t> sends;
        std::vector<std::uint8_t> answer;
        bool bytewise = false;  // sent a byte at a time, so that the output reads it in pieces
        bool hangs_up = false;  // closes its sending side after `sends`
    };
    const Case cases[] = {
        {"a Close is echoed", close_1000, echoed_1000},
        {"an application's code is echoed", client_frame(fin_close, status_code(4000)), {0x88, 0x02, 0x0F, 0xA0}},
        {"a Close without a code gets one without a code", client_frame(fin_close, {}), {0x88, 0x00}},
        {"1005 only stands for a missing code", client_frame(fin_close, status_code(1005)), protocol_error},
        {"a code is two bytes", client_frame(fin_close, {0x03}), protocol_error},
        {"a Close read in pieces", close_1000, echoed_1000, true},
        {"a ping is not answered", joined({client_frame(fin_ping, {1, 2, 3}), close_1000}), echoed_1000},
        {"a fragmented text message is read past",
         joined({client_frame(0x01, std::vector<std::uint8_t>(300, 'a')), client_frame(0x80, {'b'}), close_1000}),
         echoed_1000},
        {"a message with a 64-bit length is read past",
         joined({client_frame(fin_binary, std::vector<std::uint8_t>(70000, 7)), close_1000}), echoed_1000},
        {"a Close just before a hang-up is answered", close_1000, echoed_1000, false, true},
        {"a hang-up ends it without a word", {}, {}, false, true},
        {"a hang-up in the middle of a message", std::vector<std::uint8_t>(10, 0x82), {}, false, true},
        {"clients mask their frames", {0x88, 0x02, 0x03, 0xE8}, protocol_error},
        {"no extension was agreed on", client_frame(0xC2, {1}), protocol_error},
        {"opcode 3 is reserved", client_frame(0x83, {1}), protocol_error},
        {"a control frame holds at most 125 bytes", client_frame(fin_ping, std::vector<std::uint8_t>(126, 0)),
         protocol_error},
        {"a control frame is never fragmented", client_frame(0x09, {}), protocol_error},
        {"a 64-bit length never has its top bit set", client_frame(fin_binary, {}, std::uint64_t{1} << 63),
         protocol_error},
        {"a line of text is no frame", {'h', 'e', 'l', 'l', 'o', '\r', '\n'}, protocol_error},
    };
    Listening server;
    std::size_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RawClient client(server, id);
        ASSERT_TRUE(client.seated);
        if (c.bytewise) {
            for (const std::uint8_t byte : c.sends) {
                client.send({byte});
                std::this_thread::sleep_for(2ms);
            }
        } else {
            client.send(c.sends);
        }
        if (c.hangs_up) client.socket->shutdown(net::socket_base::shutdown_send);
        bool ended = false;
        EXPECT_EQ(client.read_to_end(20s, ended), c.answer);
        EXPECT_TRUE(ended) << "the output closes the connection";
        EXPECT_TRUE(wait_for_line(server.capture, disconnected_line(id)));
        ++id;
    }
    for (std::size_t k = 0; k < id; ++k) EXPECT_EQ(output_test::count_lines(server.capture, disconnected_line(k)), 1u);
}

// Every seat taken, and no frame going out: a client that hangs up and one that closes leave
// their seats to the next ones, and the closing one's own close completes cleanly.
TEST(ServerWebSocketHandler, SeatsLeftWithoutFramesAreTakenAgain) {
    constexpr std::uint64_t open_file_limit = 128;
    Listening server("127.0.0.1", 5s, open_file_limit);
    auto& [capture, port, out, io] = server;
    const std::size_t seats = tessary::server_websocket_handler::connection_limits(open_file_limit).clients;
    auto clients = server.clients(seats);
    ASSERT_EQ(clients.size(), seats);
    ASSERT_EQ(status_line_of_handshake(io, port), "HTTP/1.1 503 Service Unavailable");

    clients[0]->close();
    ASSERT_TRUE(wait_for_line(capture, disconnected_line(0)));
    const auto first_newcomer = server.client(seats);
    EXPECT_TRUE(first_newcomer);

    boost::system::error_code ec;
    clients[1]->close_cleanly(ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(clients[1]->close_code(), beast::websocket::close_code::normal);
    ASSERT_TRUE(wait_for_line(capture, disconnected_line(1)));
    const auto second_newcomer = server.client(seats + 1);
    EXPECT_TRUE(second_newcomer);
    EXPECT_EQ(status_line_of_handshake(io, port), "HTTP/1.1 503 Service Unavailable");
}

// Clients that close while a burst of frames goes out: each gets whole frames, in order,
// then the answer to its Close, and nothing after it. The Close never lands inside a frame,
// and a client that stays gets every frame.
TEST(ServerWebSocketHandler, AClosesAnswerNeverBreaksAFrame) {
    Listening server;
    const auto staying = server.client(0);
    ASSERT_TRUE(staying);
    constexpr std::size_t count = 8;
    constexpr int rounds = 3;
    constexpr std::size_t burst = 1000;
    std::vector<WebSocketFrame> sent;
    std::vector<ketterin::FusionEvent> events;
    for (std::size_t k = 0; k < burst; ++k) {
        sent.push_back(websocket_frame(yawed(static_cast<float>(k))));
        events.push_back(orientation(yawed(static_cast<float>(k))));
    }
    std::size_t id = 1;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (std::size_t k = 0; k < count; ++k) {
            clients.push_back(std::make_unique<RawClient>(server, id++));
            ASSERT_TRUE(clients.back()->seated);
        }
        std::vector<std::vector<std::uint8_t>> received(count);
        std::vector<std::thread> readers;
        for (std::size_t k = 0; k < count; ++k) {
            readers.emplace_back([&, k] {
                // Closes once the burst has begun, a little later for each client.
                std::array<std::uint8_t, 34> first{};
                boost::system::error_code ec;
                net::read(*clients[k]->socket, net::buffer(first), ec);
                if (ec) return;
                received[k].assign(first.begin(), first.end());
                std::this_thread::sleep_for(std::chrono::microseconds(200 * k));
                clients[k]->send(close_1000);
                bool ended = false;
                const auto rest = clients[k]->read_to_end(20s, ended);
                received[k].insert(received[k].end(), rest.begin(), rest.end());
            });
        }
        server.out.step(events);
        // Once the staying client has the last frame, the burst is out: the next round's
        // clients, seated after it, get only their own round's frames.
        std::size_t in_order = 0;
        while (in_order < sent.size() && staying->read().first == sent[in_order]) ++in_order;
        for (auto& reader : readers) reader.join();
        ASSERT_EQ(in_order, sent.size()) << "the staying client gets every frame, in order";
        for (std::size_t k = 0; k < count; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", client " + std::to_string(k));
            const auto& bytes = received[k];
            std::size_t at = 0;
            std::size_t frames = 0;
            for (; at + 34 <= bytes.size() && bytes[at] == 0x82; at += 34, ++frames) {
                ASSERT_EQ(bytes[at + 1], 32);
                ASSERT_LT(frames, sent.size());
                ASSERT_EQ(WebSocketFrame(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 34)),
                          sent[frames]);
            }
            EXPECT_GE(frames, 1u);
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()),
                      echoed_1000)
                << frames << " frames";
        }
    }
}

// A client that sends without end is read past, never more than a bounded amount at a time,
// and neither stops the frames to another client nor its own; it still leaves cleanly.
TEST(ServerWebSocketHandler, AFloodingClientDoesNotHoldUpTheBroadcast) {
    Listening server;
    RawClient flooder(server, 0);
    ASSERT_TRUE(flooder.seated);
    const auto reading = server.client(1);
    ASSERT_TRUE(reading);
    std::atomic<bool> flooding{true};
    std::atomic<std::size_t> flooded{0};
    std::thread flood([&] {
        const auto message = client_frame(fin_binary, std::vector<std::uint8_t>(64 * 1024, 9));
        while (flooding) {
            boost::system::error_code ec;
            net::write(*flooder.socket, net::buffer(message), ec);
            if (ec) return;
            flooded += message.size();
        }
    });
    // Paced so that the frames the flooder does not read while it floods fit its socket.
    constexpr std::size_t steps = 400;
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t step = 0; step < steps; ++step) {
        const auto q = yawed(static_cast<float>(step));
        server.out.step({orientation(q)});
        ASSERT_EQ(reading->read().first, websocket_frame(q)) << step;
        std::this_thread::sleep_for(2ms);
    }
    const auto flood_time = std::chrono::steady_clock::now() - began;
    flooding = false;
    flood.join();  // its last message goes in at the pace the output reads
    // The rest of the flood is read at once when the flooder hangs up, so that its Close,
    // sent just before, is answered without waiting for the pace.
    flooder.send(close_1000);
    flooder.socket->shutdown(net::socket_base::shutdown_send);
    bool ended = false;
    const auto answer = flooder.read_to_end(20s, ended);
    EXPECT_TRUE(ended);
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.end() - 4, answer.end()), echoed_1000);
    EXPECT_EQ(answer.size(), steps * 34 + 4) << "every frame came, whole, before the answer";
    std::cout << "flooded " << flooded / 1024 << " KiB in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(flood_time).count() << " ms while " << steps
              << " frames went out\n";
    EXPECT_TRUE(wait_for_line(server.capture, disconnected_line(0)));
    EXPECT_FALSE(server.capture.contains(disconnected_line(1)));
}

TEST(ServerWebSocketHandler, APortInUseIsLoggedAndTheProgramRunsOn) {
    net::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    const auto port = taken.local_endpoint().port();
    common::log::Capture capture;
    OutputApp out(ServerWebSocketHandler{"127.0.0.1", port});
    const std::string line = "Failed to bind WebSocket server to 127.0.0.1:" + std::to_string(port) + ": ";
    ASSERT_TRUE(wait_for_line(capture, line));
    for (int i = 0; i < 10; ++i) out.step({orientation(yawed(static_cast<float>(i)))});
    EXPECT_EQ(output_test::count_lines(capture, line), 1u);
    EXPECT_TRUE(capture.contains("Address already in use"));
    EXPECT_FALSE(capture.contains("WebSocket server listening"));
}

TEST(ServerWebSocketHandler, TheThreadsEndWithTheApp) {
    common::log::Capture capture;
    const auto port = free_port();
    {
        OutputApp out(ServerWebSocketHandler{"127.0.0.1", port});
        ASSERT_TRUE(wait_for_line(capture, "WebSocket server listening on 127.0.0.1:" + std::to_string(port)));
    }
    // The accept thread closes its listener on the way out, so the port is free again.
    net::io_context io;
    const auto until = std::chrono::steady_clock::now() + 20s;
    boost::system::error_code ec;
    do {
        tcp::acceptor again(io);
        again.open(tcp::v4());
        again.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) break;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_FALSE(ec) << ec.message();
}

TEST(ServerWebSocketHandler, TheAnyAddressTakesClients) {
    Listening server("0.0.0.0");
    EXPECT_TRUE(server.client(0));
    EXPECT_TRUE(server.capture.contains("WebSocket server listening on 0.0.0.0:" + std::to_string(server.port)));
}

TEST(ServerWebSocketHandlerDeathTest, AHostNameStopsTheProgramAtBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ostrel::App app;
            app.add_plugins(ServerWebSocketHandler{"localhost", 4242});
        },
        "Invalid host address: invalid IP address syntax");
}

}  // namespace
