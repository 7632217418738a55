// Any bytes as an Nreal Light MCU packet (and the event it would be), a configuration piece,
// a gathered configuration and a sensor report.
#include "fuzz_support.hpp"
#include "glimwick/nreal_light.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimwick;
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto packet = nreal_light::parse_mcu_packet(bytes)) {
        fuzz::require(packet->data_size <= packet->data_bytes.size());
        (void)nreal_light::mcu_event(*packet);
        (void)nreal_light::mcu_request(*packet);
    }
    if (auto piece = nreal_light::config_piece(bytes)) fuzz::require_inside(*piece, bytes);
    (void)nreal_light::parse_config(bytes);
    (void)nreal_light::parse_sensor_report(bytes, ImuBiases{});
    return 0;
}
