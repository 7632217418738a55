#include "tessary/data/glass_state.hpp"

#include <cstddef>
#include <utility>

namespace tessary::data {

namespace {

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of the UTF-8 character that starts at `text[at]`, so that one character of a
// model name becomes one "_" however many bytes it takes. A stray byte counts alone.
std::size_t char_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t wanted = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    std::size_t n = 1;
    while (n < wanted && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string glasses_file_key(std::string_view model_name) {
    std::string key;
    key.reserve(model_name.size());
    for (std::size_t at = 0; at < model_name.size();) {
        const char c = model_name[at];
        const std::size_t length = char_length(model_name, at);
        at += length;
        const bool kept = length == 1 && (is_ascii_letter_or_digit(c) || c == '.' || c == '_' || c == '-');
        key.push_back(kept ? ascii_lower(c) : '_');
    }
    // "." and ".." name folders, not files.
    if (key == "." || key == "..") key.assign(key.size(), '_');
    return key;
}

std::string glass_state_persistent_name(std::string_view model_name) {
    return "glasses_state_" + glasses_file_key(model_name);
}

GlassState GlassState::default_for(std::string file_key) {
    GlassState state;
    state.name = std::move(file_key);
    return state;
}

void GlassState::set_glasses_sensitivity(float value) {
    glasses_sensitivity = value;
    yaw_sensitivity = value;
    pitch_sensitivity = value;
    roll_sensitivity = value;
}

void GlassState::recenter(const glm::quat& camera_rotation, const glm::vec3& camera_position) {
    glasses_reference = quat;
    camera_base_rotation = camera_rotation;
    position_reference = last_scaled_position.value_or(glm::vec3(0.0f));
    reference_world_position = camera_position;
}

void GlassState::camera_turned(const glm::quat& camera_rotation) {
    glasses_reference = quat;
    camera_base_rotation = camera_rotation;
}

}  // namespace tessary::data
