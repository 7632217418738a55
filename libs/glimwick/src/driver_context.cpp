/*
 * Builds the driver context for real use from the process-wide HID provider, the USB lister, the
 * monotonic clock and the environment variables.
 */
#include "glimwick/driver_context.hpp"

#include <cstdlib>

#include "glimwick/usb.hpp"

namespace glimwick {

Clock steady_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

Environment process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // An unset variable gives nothing, while one set to an empty text gives an empty string.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

DriverContext DriverContext::system() {
    DriverContext context;
    context.hid = []() -> const HidContext& { return shared_hid_provider(); };
    context.usb_devices = usb_lister();
    context.clock = steady_clock();
    context.viture.environment = process_environment();
    return context;
}

}  // namespace glimwick
