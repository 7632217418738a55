#pragma once
// What every glasses driver offers the rest of the program.
//
// The bridge thread owns one driver and calls `read_event` in its loop, taking its commands
// between two calls. A read therefore never blocks for long: when nothing arrived within the
// driver's read slice it returns an empty reading, which is not an error. Only an error ends
// the bridge's reading, so drivers return one only when the glasses are gone or broken.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "glimwick/glasses_error.hpp"
#include "glimwick/glasses_event.hpp"

namespace glimwick {

// A display mode index. 0 is the default; what the others mean belongs to the families that
// support display control.
struct DisplayMode {
    std::uint8_t index = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// A reading, or none because the read slice ran out quietly (call again).
using ReadResult = Expected<std::optional<GlassesEvent>, GlassesError>;

class GlassesDriver {
public:
    virtual ~GlassesDriver() = default;

    virtual Expected<std::string, GlassesError> serial() { return std::string("-"); }
    virtual ReadResult read_event() = 0;
    virtual Expected<DisplayMode, GlassesError> get_display_mode() { return DisplayMode{0}; }
    virtual Expected<void, GlassesError> set_display_mode(DisplayMode) { return {}; }
    // The model name; a static text that names the calibration and glasses-state files.
    virtual std::string_view name() const = 0;
    // A fixed pitch offset in degrees for models whose displays sit tilted against the sensor.
    virtual std::optional<float> pitch_adjustment() const { return std::nullopt; }
};

using OpenResult = Expected<std::unique_ptr<GlassesDriver>, GlassesError>;

// Wraps a driver so that readings with a NaN or infinite number never leave it: such a
// reading is logged and read as empty. Detection wraps every driver it opens in this.
std::unique_ptr<GlassesDriver> drop_non_finite(std::unique_ptr<GlassesDriver> driver);

}  // namespace glimwick
