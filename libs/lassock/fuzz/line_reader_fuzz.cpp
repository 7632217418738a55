// Any bytes from the companion: cut into lines as one read and as reads cut wherever the
// input's own bytes say, each line read as a message. The same bytes must give the same lines
// and the same messages however they arrive, and a refused line must give a short report.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lassock/line_reader.hpp"
#include "lassock/messages.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<lassock::ReceivedLine> whole(std::string_view bytes) {
    lassock::LineAssembler lines;
    auto out = lines.feed(bytes);
    if (auto last = lines.finish()) out.push_back(std::move(*last));
    return out;
}

// Reads of 1 to 1024 bytes, their sizes taken from the bytes themselves.
std::vector<lassock::ReceivedLine> in_reads(std::string_view bytes) {
    lassock::LineAssembler lines;
    std::vector<lassock::ReceivedLine> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t size = 1 + (static_cast<unsigned char>(bytes[at]) * 7u) % 1024u;
        for (auto& line : lines.feed(bytes.substr(at, size))) out.push_back(std::move(line));
        at += size;
    }
    if (auto last = lines.finish()) out.push_back(std::move(*last));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto lines = whole(bytes);
    require(lines == in_reads(bytes));
    for (const auto& line : lines) {
        require(!line.bytes.empty() && line.bytes.find('\n') == std::string::npos);
        require(line.bytes.size() <= lassock::LineAssembler::max_line_bytes);
        require(lassock::byte_list(line).size() <= 64 * 5 + 40);
        if (line.too_long()) continue;
        if (auto message = lassock::ServerMessage::deserialize(line.bytes)) (void)message->debug_text();
    }
    return 0;
}
