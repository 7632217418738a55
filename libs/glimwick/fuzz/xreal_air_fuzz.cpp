// Any bytes as a control reply, a sensor-interface reply, a sensor report and a
// configuration text of the XREAL Air.
#include <cmath>

#include "fuzz_support.hpp"
#include "glimwick/xreal_air.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimwick;
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto reply = xreal_air::parse_mcu_reply(bytes)) fuzz::require_inside(reply->data, bytes);
    if (auto reply = xreal_air::parse_imu_reply(bytes)) fuzz::require_inside(reply->data, bytes);
    if (auto sample = xreal_air::parse_sensor_report(bytes, ImuBiases{})) {
        // A report that passes gives finite numbers: the 24-bit values and a nonzero divisor
        // cannot overflow a float.
        for (int i = 0; i < 3; ++i)
            fuzz::require(std::isfinite(sample->gyroscope[i]) && std::isfinite(sample->accelerometer[i]));
    }
    (void)xreal_air::parse_config(bytes);
    return 0;
}
