#pragma once
// Rokid reports as the glasses send them, for the decoder's tests and for the glasses that the
// fake hidapi library shows the program.

#include <cstdint>

#include <glm/vec3.hpp>

#include "report_bytes.hpp"

namespace glimwick::testing {

// One reading of the three sensors in the glasses' own axes, taken `nanoseconds` into their
// clock.
struct RokidReading {
    glm::vec3 accelerometer{0.0f};
    glm::vec3 gyroscope{0.0f};
    glm::vec3 magnetometer{0.0f};
    std::uint64_t nanoseconds = 0;
};

// The report that carries a whole reading, with the keys held (a bit each) and the proximity
// byte.
inline Bytes rokid_combined(const RokidReading& reading, std::uint8_t keys = 0, std::uint8_t proximity = 0) {
    Bytes r(64, 0);
    r[0] = 0x11;
    put_le(r, 1, reading.nanoseconds, 8);
    for (int i = 0; i < 3; ++i) {
        put_f32_le(r, static_cast<std::size_t>(9 + 4 * i), reading.accelerometer[i]);
        put_f32_le(r, static_cast<std::size_t>(21 + 4 * i), reading.gyroscope[i]);
        put_f32_le(r, static_cast<std::size_t>(33 + 4 * i), reading.magnetometer[i]);
    }
    r[45] = keys;
    r[46] = proximity;
    return r;
}

// The report of one sensor (1 the accelerometer, 2 the gyroscope, 3 the magnetometer).
inline Bytes rokid_sensor(std::uint8_t sensor, std::uint64_t timestamp, glm::vec3 v) {
    Bytes r(64, 0);
    r[0] = 0x04;
    r[1] = sensor;
    put_le(r, 9, timestamp, 8);
    for (int i = 0; i < 3; ++i) put_f32_le(r, static_cast<std::size_t>(21 + 4 * i), v[i]);
    return r;
}

}  // namespace glimwick::testing
