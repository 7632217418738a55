// Any bytes as RayNeo reports.
#include "fuzz_support.hpp"
#include "glimwick/rayneo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimwick;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto report = rayneo::classify(bytes);
    // Input of any other length must classify as Ignored, while a full-size report may be Ignored
    // too.
    if (report.kind != rayneo::Report::Kind::Ignored) fuzz::require(size == rayneo::report_size);
    // The fixed-size span below needs report_size readable bytes; longer input is decoded from its
    // start, whatever kind classify gave.
    if (size >= rayneo::report_size) {
        const std::span<const std::uint8_t, rayneo::report_size> fixed(data, rayneo::report_size);
        (void)rayneo::sensor_sample(fixed, 0);
        fuzz::require(!rayneo::serial_of(fixed).empty());
    }
    return 0;
}
