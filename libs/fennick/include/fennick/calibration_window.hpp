#pragma once
// The IMU readings of one calibration window, and which of them were taken while the glasses
// lay still. Only those make the stored biases: a calibration is mostly started while the
// glasses are still being put down or adjusted, and half a second of that in the mean would
// store a bias many times the real one. A window in which the glasses may have been turning
// all along, at a pace their gyroscope's bias could have, stores nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

namespace fennick {

// What a window's still readings give.
struct StillMeans {
    std::size_t readings = 0;        // IMU readings of the whole window
    std::size_t still_readings = 0;  // of them, taken while the glasses were still
    std::size_t still_magnetometer_readings = 0;
    // Means over the still readings; meaningful only where their count is above zero.
    glm::vec3 gyroscope{0.0f};
    glm::vec3 accelerometer{0.0f};
    glm::vec3 magnetometer{0.0f};
};

// The window is kept as slices of equal time rather than as a list of readings: per slice the
// sums for the means (in doubles: thousands of float additions would round away part of a bias
// of a few thousandths), which is all the stillness test needs, since it looks only at the
// slow part of the motion. Its size is fixed by the window's length, whatever the glasses'
// rate, and adding a reading never allocates.
class CalibrationWindow {
public:
    static constexpr std::chrono::milliseconds slice_length{20};

    // A window of `length`; readings later than that go into its last slice.
    explicit CalibrationWindow(std::chrono::milliseconds length);

    void clear();
    // One reading, `elapsed` after the window's start. Non-finite readings are left out.
    void add(std::chrono::milliseconds elapsed, const glm::vec3& gyroscope, const glm::vec3& accelerometer,
             const std::optional<glm::vec3>& magnetometer);
    std::size_t readings() const { return readings_; }

    // The means of the readings taken while the glasses were still.
    StillMeans still_means() const;

    // The sums of the readings of one slice.
    struct Slice {
        glm::dvec3 gyroscope_sum{0.0};
        glm::dvec3 accelerometer_sum{0.0};
        glm::dvec3 magnetometer_sum{0.0};
        double magnetometer_square_sum = 0.0;  // of the readings' squared lengths: the field's scatter
        std::uint32_t count = 0;
        std::uint32_t magnetometer_count = 0;
    };

private:
    std::vector<bool> still_slices() const;

    std::vector<Slice> slices_;
    std::size_t readings_ = 0;
};

}  // namespace fennick
