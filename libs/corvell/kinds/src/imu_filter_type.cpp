/*
 * Compares the word with each filter's short name in turn and wraps that filter's
 * default-initialised struct.
 */
#include "corvell/kinds/imu_filter_type.hpp"

namespace corvell {

std::optional<ImuFilterType> imu_filter_from_word(std::string_view word) {
    if (word == "plain") return ImuFilterType(imu_filter::Plain{});
    if (word == "madgwick") return ImuFilterType(imu_filter::Madgwick{});
    if (word == "mahony") return ImuFilterType(imu_filter::Mahony{});
    if (word == "fusion-ahrs") return ImuFilterType(imu_filter::FusionAhrs{});
    // JSON text and the empty string also end here, so nullopt only means no short word matched.
    return std::nullopt;
}

}  // namespace corvell
