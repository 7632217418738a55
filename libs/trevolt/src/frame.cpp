/*
 * Renders an image frame as debug text, in the form variant name, record name, then its fields in
 * braces. `debug_text` picks both names by the variant's index and lets `std::visit` choose the
 * `append_record` overload, which appends to the same string. Times are printed as 100-ns
 * intervals since 1601.
 */
#include "trevolt/frame.hpp"

#include <array>
#include <span>
#include <string_view>

namespace trevolt {

// One second after the 1970 epoch gives 116444736010000000, as a second holds 10,000,000
// intervals.
std::int64_t intervals_since_1601(SystemTime time) {
    // 369 years of 100-ns intervals lie between 1601 and 1970.
    constexpr std::int64_t kEpochDifference = 116444736000000000;
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // Division truncates toward zero: 150 ns after 1970 counts as 1 interval, 150 ns before it as
    // -1.
    return since_1970 / 100 + kEpochDifference;
}

namespace {

// Writes every byte in decimal, so {1, 255} becomes "[1, 255]" and a large picture becomes a very
// long string.
void append_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

void append_time(std::string& out, SystemTime time) {
    out += "SystemTime { intervals: " + std::to_string(intervals_since_1601(time)) + " }";
}

// Both tables are indexed by `frame.index()`, so their order must match the alternatives of
// `ImageFrame`.
constexpr std::array<std::string_view, 7> kVariantNames = {"YUVFrame", "RGB", "RGBx", "XBGR", "BGRx", "BGR0", "BGRA"};
constexpr std::array<std::string_view, 7> kRecordNames = {"YUVFrame",  "RGBFrame", "RGBxFrame", "XBGRFrame",
                                                          "BGRxFrame", "BGRFrame", "BGRAFrame"};

void append_record(std::string& out, const YUVFrame& f) {
    out += " { display_time: ";
    append_time(out, f.display_time);
    out += ", width: " + std::to_string(f.width) + ", height: " + std::to_string(f.height) + ", luminance_bytes: ";
    append_bytes(out, f.luminance_bytes);
    out += ", luminance_stride: " + std::to_string(f.luminance_stride) + ", chrominance_bytes: ";
    append_bytes(out, f.chrominance_bytes);
    out += ", chrominance_stride: " + std::to_string(f.chrominance_stride) + " }";
}

void append_record(std::string& out, const PackedFrame& f) {
    out += " { display_time: ";
    append_time(out, f.display_time);
    out += ", width: " + std::to_string(f.width) + ", height: " + std::to_string(f.height) + ", data: ";
    append_bytes(out, f.data);
    out += " }";
}

}  // namespace

std::string debug_text(const ImageFrame& frame) {
    std::string out(kVariantNames[frame.index()]);
    out += '(';
    out += kRecordNames[frame.index()];
    std::visit([&](const auto& f) { append_record(out, f); }, frame);
    out += ')';
    return out;
}

}  // namespace trevolt
