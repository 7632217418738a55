// Any bytes as a VITURE response or sensor report: with the received count equal to the
// bytes, and with a received count the device could have claimed.
#include "fuzz_support.hpp"
#include "glimwick/viture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimwick;
    static const Crc16Table table = crc16_xmodem_table();
    const std::span<const std::uint8_t> bytes(data, size);
    for (const std::size_t received : {size, size > 0 ? std::size_t{data[0]} : std::size_t{0}}) {
        if (auto response = viture::parse_response(table, bytes, received)) {
            fuzz::require(response->data_size <= viture::max_data_size);
            (void)viture::sensor_orientation(response->data());
        }
    }
    (void)viture::sensor_orientation(bytes);
    return 0;
}
