// Any bytes cut into Rokid reports and fed to one decoder, so the slots, key bits and
// proximity state carry over between reports as they do on the glasses.
#include <algorithm>

#include "fuzz_support.hpp"
#include "glimwick/rokid.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimwick;
    rokid::Decoder decoder;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each chunk tells its length, so short reads are covered too.
        const std::size_t length = std::min<std::size_t>(size - at, 1 + data[at] % rokid::report_size);
        decoder.feed(std::span<const std::uint8_t>(data + at, length));
        int events = 0;
        while (decoder.next()) ++events;
        fuzz::require(events <= 10);  // one sample, eight keys and a proximity change at most
        at += length;
    }
    return 0;
}
