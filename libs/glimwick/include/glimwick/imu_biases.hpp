#pragma once
// The factory sensor biases that XREAL Air and Nreal Light glasses keep in a JSON blob
// (`IMU` → `device_1` → `accel_bias`, `gyro_bias`).

#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "corvell/json/value.hpp"

namespace glimwick {

struct ImuBiases {
    glm::vec3 accel{0.0f};
    glm::vec3 gyro{0.0f};
    friend bool operator==(const ImuBiases&, const ImuBiases&) = default;
};

enum class BiasLookup { Found, NoImu, NoDevice };

struct BiasReading {
    ImuBiases biases;
    BiasLookup lookup = BiasLookup::Found;
};

// A missing or null `IMU` or `device_1` leaves both biases zero; an element of a bias array
// that is missing or no number counts as 0.0. Numbers are narrowed to 32-bit floats.
BiasReading read_biases(const corvell::json::Value& config);

// The warning line for a lookup that found no biases, or empty.
std::string_view bias_warning(BiasLookup lookup);

// "[[0.1, 0.2, 0.3]]": a vector as the configuration lines print it.
std::string bias_text(const glm::vec3& v);

}  // namespace glimwick
