/*
 * Remaps three angles axis by axis; every axis reads the untouched input, so yaw and pitch can
 * swap sources without one feeding the other.
 */
#include "tessary/data/imu_config.hpp"

#include <cmath>

namespace tessary::data {

float ImuConfigItem::input(const YawPitchRoll& angles, float own) const {
    if (!source) return own;
    if (*source == "yaw") return angles.yaw;
    if (*source == "pitch") return angles.pitch;
    if (*source == "roll") return angles.roll;
    return own;
}

float ImuConfigItem::output(float in) const {
    if (!enabled) return 0.0f;
    // With invert, sensitivity 2 and offset 0.1, an input of 0.5 gives -0.9.
    return std::fma(invert ? -in : in, sensitivity, offset);
}

YawPitchRoll ImuConfig::apply(const YawPitchRoll& angles) const {
    return {
        yaw.output(yaw.input(angles, angles.yaw)),
        pitch.output(pitch.input(angles, angles.pitch)),
        roll.output(roll.input(angles, angles.roll)),
    };
}

}  // namespace tessary::data
