#include "lassock/socket_thread.hpp"

#include <pthread.h>

#include <array>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/print.hpp"
#include "common/repeat_limit.hpp"
#include "lassock/local_stream.hpp"
#include "lassock/socket_name.hpp"

namespace lassock {
namespace {

// An idle link polls the socket this often: a received line waits at most this long.
constexpr std::chrono::milliseconds idle_poll{10};
constexpr std::size_t read_buffer_bytes = 1024;

void print(const std::string& line) { common::print_line(line); }

std::optional<ServerMessage> read_message(std::string_view bytes) {
    auto message = ServerMessage::deserialize(bytes);
    if (!message) return std::nullopt;
    return std::move(message).value();
}

// Everything the thread was given and did not write goes back to the held-back messages.
void give_back(SocketThreadContext& context, std::optional<ClientMessage> unwritten = std::nullopt) {
    context.pending->take_back(std::move(unwritten), context.outgoing);
}

void report_failed_attempt(SocketThreadContext& context, const std::string& line) {
    std::lock_guard lock(context.status->mutex);
    if (context.status->last_failure == line) return;
    context.status->last_failure = line;
    print(line);
}

class SocketLoop {
public:
    SocketLoop(SocketThreadContext& context, LocalStream& stream) : context_(context), stream_(stream) {}

    // Held-back messages go first, in the order they were held back.
    bool flush_pending() {
        return context_.pending->flush([this](const ClientMessage& message) { return write(message); });
    }

    void run() {
        std::array<char, read_buffer_bytes> buffer{};
        while (!owner_gone()) {
            // Every queued outgoing message is written before the next read.
            if (auto outgoing = context_.outgoing.try_recv()) {
                if (!write(*outgoing)) {
                    end_link(std::move(*outgoing));
                    return;
                }
                continue;
            }
            const ReadResult read = stream_.read(buffer);
            switch (read.kind) {
                case ReadResult::Kind::WouldBlock:
                    invalid_lines_.tick(print);
                    std::this_thread::sleep_for(idle_poll);
                    break;
                case ReadResult::Kind::Failed:
                    end_cause_ = read.error.text;
                    end_link();
                    return;
                case ReadResult::Kind::Bytes:
                    if (read.count == 0) {
                        // The end of the stream: the companion closed its end. Its last line
                        // may have come without a line feed.
                        if (auto last = lines_.finish()) handle_line(*last);
                        end_cause_ = "the companion closed the connection";
                        end_link();
                        return;
                    }
                    for (const ReceivedLine& line : lines_.feed({buffer.data(), read.count})) handle_line(line);
                    break;
            }
        }
    }

    // The link ends here; says why, asks the program to exit and gives back what was not
    // written. Not when the engine side is gone: nobody is left to tell.
    void end_link(std::optional<ClientMessage> unwritten = std::nullopt) {
        if (owner_gone()) return;
        invalid_lines_.finish(print);
        {
            std::lock_guard lock(context_.received->mutex);
            context_.received->messages.emplace_back(server_message::Exit{});
        }
        {
            std::lock_guard lock(context_.status->mutex);
            context_.status->connection_ended = true;
        }
        print("Disconnected from UI socket: " + end_cause_);
        give_back(context_, std::move(unwritten));
    }

private:
    bool owner_gone() const { return context_.owner.expired(); }

    // False when the connection failed; the cause is kept for the line that ends the link. A
    // message that cannot be written as JSON is dropped without a line: it could never be read
    // back, and nothing about it helps the companion.
    bool write(const ClientMessage& message) {
        const auto line = message_line(message);
        if (!line) return true;
        auto written = stream_.write_all(*line, [this] { return !owner_gone(); });
        if (written) return true;
        end_cause_ = written.error().text;
        return false;
    }

    void handle_line(const ReceivedLine& line) {
        // A line too long to keep cannot be read; it is shown like any other refused line.
        auto message = line.too_long() ? std::nullopt : read_message(line.bytes);
        if (!message) {
            invalid_lines_.occurred("Got invalid message: " + byte_list(line), print);
            return;
        }
        common::print_line("Got message: " + message->debug_text());
        std::lock_guard lock(context_.received->mutex);
        context_.received->messages.push_back(std::move(*message));
    }

    SocketThreadContext& context_;
    LocalStream& stream_;
    LineAssembler lines_;
    // A companion (or anything else on the socket) sending junk fast gets a line a second.
    common::RepeatLimiter invalid_lines_;
    std::string end_cause_;
};

}  // namespace

void ui_socket_thread(SocketThreadContext context) {
    ::pthread_setname_np(::pthread_self(), "ui-socket");
    const auto name = ui_socket_name();
    if (!name) {
        report_failed_attempt(context, "Failed to get socket name: " + name.error().text);
        give_back(context);
        return;
    }
    auto connected = LocalStream::connect(name.value());
    if (!connected) {
        report_failed_attempt(context, "Failed to connect to socket: " + connected.error().text);
        give_back(context);
        return;
    }
    LocalStream stream = std::move(connected.value());
    // A stream that stays blocking still works, only with reads that wait for the companion.
    (void)stream.set_nonblocking();
    {
        std::lock_guard lock(context.status->mutex);
        context.status->last_failure.clear();
    }
    common::print_line("Successfully connected to UI socket.");

    SocketLoop loop(context, stream);
    if (!loop.flush_pending()) {
        loop.end_link();
        return;
    }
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

}  // namespace lassock
