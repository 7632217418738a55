/*
 * Splits a client's byte stream into WebSocket frames, whatever pieces it arrives in, and builds
 * the Close that replies to it. `take` gathers a header byte by byte, `header_complete` works out
 * the payload size, and the payload is then counted off until `frame_complete` resets the state
 * for the next header. Progress lives in the members, so a header or payload may be split across
 * calls. A Close or a violation sets `said_`, which ends the parsing and decides what `answer`
 * returns.
 */
#include "tessary/ar_server_plugins/server_websocket_client_frames.hpp"

#include <algorithm>

#include <boost/beast/websocket/rfc6455.hpp>

namespace tessary::server_websocket_handler {

namespace {

using boost::beast::websocket::close_code;

// Frame opcodes a client may send; the others are reserved.
constexpr std::uint8_t op_continuation = 0x0;
constexpr std::uint8_t op_text = 0x1;
constexpr std::uint8_t op_binary = 0x2;
constexpr std::uint8_t op_close = 0x8;
constexpr std::uint8_t op_ping = 0x9;
constexpr std::uint8_t op_pong = 0xA;

constexpr std::uint8_t fin_bit = 0x80;
constexpr std::uint8_t reserved_bits = 0x70;  // no extension is agreed on, so none may be set
constexpr std::uint8_t mask_bit = 0x80;
constexpr std::uint8_t control_most = 125;

bool is_known(std::uint8_t opcode) {
    switch (opcode) {
        case op_continuation:
        case op_text:
        case op_binary:
        case op_close:
        case op_ping:
        case op_pong: return true;
        default: return false;
    }
}

// Whether a Close may carry `code` (the codes defined for use, and those of libraries and
// applications); 1005 and 1006 only ever stand for a missing or abnormal close.
bool may_be_sent(std::uint16_t code) {
    switch (code) {
        case close_code::normal:
        case close_code::going_away:
        case close_code::protocol_error:
        case close_code::unknown_data:
        case close_code::bad_payload:
        case close_code::policy_error:
        case close_code::too_big:
        case close_code::needs_extension:
        case close_code::internal_error:
        case close_code::service_restart:
        case close_code::try_again_later: return true;
        // 3000 to 4999 is the range for libraries and applications; unlisted codes below it, such
        // as 1005, are refused.
        default: return code >= 3000 && code <= 4999;
    }
}

}  // namespace

ClientSaid ClientFrames::take(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && said_ == ClientSaid::Nothing) {
        if (!in_payload_) {
            header_[header_read_++] = bytes.front();
            bytes = bytes.subspan(1);
            if (header_read_ == 2) {
                const std::uint8_t opcode = header_[0] & 0x0F;
                const std::uint8_t length = header_[1] & 0x7F;
                const bool control = (opcode & 0x8) != 0;
                if ((header_[0] & reserved_bits) != 0 || !is_known(opcode) || (header_[1] & mask_bit) == 0 ||
                    (control && ((header_[0] & fin_bit) == 0 || length > control_most))) {
                    said_ = ClientSaid::Violation;
                    break;
                }
                is_close_ = opcode == op_close;
                // The length field picks the header's size: 5 gives 2 + 0 + 4 = 6 bytes, 126 gives
                // 8, and 127 gives 14, which just fills `header_`.
                header_size_ = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + 4;
            }
            if (header_read_ == header_size_) header_complete();
            continue;
        }
        // The minimum is taken in 64 bits before narrowing, so a huge declared length is not cut
        // short where `size_t` is smaller.
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size()));
        if (is_close_) {
            // The payload is masked with the header's key, from its first byte on.
            for (std::size_t k = 0; k < taken && close_read_ < 2; ++k, ++close_read_) {
                // The key is the header's last four bytes. `close_read_` indexes both key and
                // payload, so a code split between two calls still meets the right key byte.
                close_code_[close_read_] = bytes[k] ^ header_[header_size_ - 4 + close_read_];
            }
        }
        bytes = bytes.subspan(taken);
        payload_left_ -= taken;
        if (payload_left_ == 0) frame_complete();
    }
    return said_;
}

void ClientFrames::header_complete() {
    const std::uint8_t length = header_[1] & 0x7F;
    std::uint64_t size = length;
    if (length >= 126) {
        const std::size_t bytes = length == 126 ? 2 : 8;
        size = 0;
        // Lengths arrive most significant byte first: 0x01 0x00 becomes 256.
        for (std::size_t k = 0; k < bytes; ++k) size = size << 8 | header_[2 + k];
        // The most significant bit of a 64-bit length must be 0.
        if (bytes == 8 && (header_[2] & 0x80) != 0) {
            said_ = ClientSaid::Violation;
            return;
        }
    }
    payload_left_ = size;
    close_size_ = is_close_ ? size : 0;
    in_payload_ = true;
    // An empty payload has to end here: the loop in `take` stops when the bytes run out, so an
    // empty Close at the end of a read would otherwise go unnoticed.
    if (payload_left_ == 0) frame_complete();
}

void ClientFrames::frame_complete() {
    if (is_close_) {
        said_ = ClientSaid::Close;
        return;
    }
    // `header_` needs no clearing, since the next header overwrites each byte before it is read.
    header_read_ = 0;
    header_size_ = 2;
    in_payload_ = false;
}

std::vector<std::uint8_t> ClientFrames::answer() const {
    constexpr std::uint8_t close_frame = fin_bit | op_close;
    std::uint16_t code = close_code::protocol_error;
    if (said_ == ClientSaid::Close) {
        if (close_size_ == 0) return {close_frame, 0};
        const auto sent = static_cast<std::uint16_t>(close_code_[0] << 8 | close_code_[1]);
        // A one-byte payload holds no whole code, so it keeps 1002. Bytes 0x03 0xE8 make 1000,
        // which is echoed.
        if (close_size_ >= 2 && may_be_sent(sent)) code = sent;
    }
    return {close_frame, 2, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
}

}  // namespace tessary::server_websocket_handler
