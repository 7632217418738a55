#pragma once
// The ranges in which a filter choice's settings are taken. Settings from the command line
// or from the companion outside them are refused with a line and the filter stays as it was:
// an infinite or absurd gain drives a filter's state to infinity, and one non-finite
// orientation would otherwise reach the smoothing and the outputs.
//
//   Madgwick beta, Mahony kp and ki, FusionAhrs gain   finite, 0 to 100
//   FusionAhrs gyroscope_range (degrees/s)             finite, 0 (no limit) to 100000
//   FusionAhrs acceleration/magnetic_rejection (deg)   finite, 0 (no limit) to 180

#include <optional>
#include <string>

#include "corvell/kinds/imu_filter_type.hpp"

namespace fennick {

// Why the settings of `choice` cannot be used ("beta must be a finite number from 0 to 100,
// not -1.0"), or nothing when they can.
std::optional<std::string> filter_settings_problem(const corvell::ImuFilterType& choice);

}  // namespace fennick
