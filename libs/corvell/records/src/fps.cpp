#include "corvell/records/fps.hpp"

#include <charconv>

namespace corvell {

std::string_view text(FPS fps) {
    switch (fps) {
        case FPS::F30: return "30";
        case FPS::F60: return "60";
        case FPS::F75: return "75";
        case FPS::F90: return "90";
        case FPS::F120: return "120";
    }
    return "60";
}

std::uint32_t value(FPS fps) {
    // The number is read from the text form so that the two can never disagree.
    const std::string_view digits = text(fps);
    std::uint32_t rate = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), rate);
    return rate;
}

}  // namespace corvell
