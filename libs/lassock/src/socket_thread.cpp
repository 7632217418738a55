#include "lassock/socket_thread.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "common/print.hpp"
#include "lassock/local_stream.hpp"
#include "lassock/socket_name.hpp"

namespace lassock {
namespace {

// An idle link polls the socket this often: a received line waits at most this long.
constexpr std::chrono::milliseconds idle_poll{10};
constexpr std::size_t read_buffer_bytes = 1024;
// Most lines are short; the buffer grows for the long ones.
constexpr std::size_t line_capacity = 128;

class SocketLoop {
public:
    SocketLoop(SocketThreadContext& context, LocalStream& stream) : context_(context), stream_(stream) {}

    // Held-back messages go first, in the order they were held back. The list stays locked
    // until the last one is written, so that nothing is held back behind them meanwhile.
    void flush_pending() {
        std::lock_guard lock(context_.pending->mutex);
        for (const ClientMessage& message : context_.pending->messages) write(message);
        context_.pending->messages.clear();
    }

    void run() {
        std::array<char, read_buffer_bytes> buffer{};
        while (!owner_gone()) {
            // Every queued outgoing message is written before the next read.
            if (auto outgoing = context_.outgoing.try_recv()) {
                write(*outgoing);
                continue;
            }
            const ReadResult read = stream_.read(buffer);
            switch (read.kind) {
                case ReadResult::Kind::WouldBlock:
                    std::this_thread::sleep_for(idle_poll);
                    break;
                case ReadResult::Kind::Failed:
                    end_after_read_error(read.error);
                    return;
                case ReadResult::Kind::Bytes:
                    // A closed companion reads as 0 bytes for ever; the link keeps polling and
                    // its writes fail, which is how a vanished companion shows.
                    if (read.count == 0) {
                        std::this_thread::sleep_for(idle_poll);
                        break;
                    }
                    for (const std::string& piece : lines_.feed({buffer.data(), read.count})) handle_piece(piece);
                    break;
            }
        }
    }

private:
    bool owner_gone() const { return context_.owner.expired(); }

    // A message that cannot be written as JSON is dropped without a line: it could never
    // be read back, and nothing about it helps the companion.
    void write(const ClientMessage& message) {
        const auto line = message_line(message);
        if (!line) return;
        if (auto written = stream_.write_all(*line, [this] { return !owner_gone(); }); !written) {
            common::print_line("Failed to write to socket: " + written.error().text);
        }
    }

    void handle_piece(const std::string& piece) {
        auto message = ServerMessage::deserialize(piece);
        if (!message) {
            common::print_line("Got invalid message: " + byte_list(piece));
            return;
        }
        common::print_line("Got message: " + message->debug_text());
        std::lock_guard lock(context_.received->mutex);
        context_.received->messages.push_back(std::move(message.value()));
    }

    void end_after_read_error(const SocketError& error) {
        common::print_line("Failed to read from socket: " + error.text);
        {
            std::lock_guard lock(context_.received->mutex);
            context_.received->messages.emplace_back(server_message::Exit{});
        }
        common::print_line("Disconnected from UI socket.");
    }

    SocketThreadContext& context_;
    LocalStream& stream_;
    LineAssembler lines_;
};

}  // namespace

void ui_socket_thread(SocketThreadContext context) {
    const auto name = ui_socket_name();
    if (!name) {
        common::print_line("Failed to get socket name: " + name.error().text);
        return;
    }
    auto connected = LocalStream::connect(name.value());
    if (!connected) {
        common::print_line("Failed to connect to socket: " + connected.error().text);
        return;
    }
    LocalStream stream = std::move(connected.value());
    // A stream that stays blocking still works, only with reads that wait for the companion.
    (void)stream.set_nonblocking();
    common::print_line("Successfully connected to UI socket.");

    SocketLoop loop(context, stream);
    loop.flush_pending();
    loop.run();
}

common::Expected<void, SocketError> start_ui_socket_thread(SocketThreadContext context) {
    try {
        std::thread(ui_socket_thread, std::move(context)).detach();
    } catch (const std::system_error& error) {
        return SocketError{error.what()};
    }
    return {};
}

std::optional<std::string> message_line(const ClientMessage& message) {
    auto json = message.serialize();
    if (!json) return std::nullopt;
    std::string line;
    line.reserve(std::max(line_capacity, json->size() + 1));
    line.append(json.value());
    line.push_back('\n');
    return line;
}

std::vector<std::string> LineAssembler::feed(std::string_view bytes) {
    partial_.append(bytes);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
        if (end > start) pieces.emplace_back(partial_, start, end - start);
        start = end + 1;
    }
    partial_.erase(0, start);
    if (!partial_.empty() && (partial_.size() > max_line_bytes || ServerMessage::deserialize(partial_))) {
        pieces.push_back(std::exchange(partial_, std::string()));
    }
    return pieces;
}

std::string byte_list(std::string_view bytes) {
    std::string out = "[";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k != 0) out.append(", ");
        out.append(std::to_string(static_cast<unsigned char>(bytes[k])));
    }
    out.push_back(']');
    return out;
}

}  // namespace lassock
