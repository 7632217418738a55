/*
 * Reads the accelerometer and gyroscope biases of device_1 from a parsed JSON configuration and
 * turns lookup results and vectors into text for the user. A missing section is no error:
 * read_biases records which level was absent, and bias_warning supplies the matching message.
 */
#include "glimwick/imu_biases.hpp"

#include <string>

#include <fmt/format.h>

namespace glimwick {

namespace {

// Components that are absent or not numeric stay 0, so a missing key gives a zero vector.
glm::vec3 vector_at(const corvell::json::Value& device, std::string_view key) {
    glm::vec3 v{0.0f};
    const auto* array = device.find(key);
    if (array == nullptr) return v;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* element = array->at(i);
        if (element == nullptr) continue;
        if (auto number = element->as_f64()) v[static_cast<glm::length_t>(i)] = static_cast<float>(*number);
    }
    return v;
}

// Floats as the user knows them from the glasses' tools: integral values keep a ".0".
std::string float_text(float f) {
    // The "n" in the search set catches nan and inf, which must not gain a ".0"; 1.0f formats as
    // "1" and becomes "1.0".
    std::string text = fmt::format("{}", f);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

BiasReading read_biases(const corvell::json::Value& config) {
    BiasReading reading;
    const auto* imu = config.find("IMU");
    if (imu == nullptr || imu->is_null()) {
        reading.lookup = BiasLookup::NoImu;
        return reading;
    }
    const auto* device = imu->find("device_1");
    if (device == nullptr || device->is_null()) {
        reading.lookup = BiasLookup::NoDevice;
        return reading;
    }
    reading.biases.accel = vector_at(*device, "accel_bias");
    reading.biases.gyro = vector_at(*device, "gyro_bias");
    return reading;
}

std::string_view bias_warning(BiasLookup lookup) {
    switch (lookup) {
        case BiasLookup::NoImu: return "Warning: IMU configuration not found, using default biases";
        case BiasLookup::NoDevice: return "Warning: IMU device configuration not found, using default biases";
        case BiasLookup::Found: break;
    }
    return {};
}

std::string bias_text(const glm::vec3& v) {
    return fmt::format("[[{}, {}, {}]]", float_text(v.x), float_text(v.y), float_text(v.z));
}

}  // namespace glimwick
