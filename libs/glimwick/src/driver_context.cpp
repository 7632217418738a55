#include "glimwick/driver_context.hpp"

namespace glimwick {

Clock steady_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

DriverContext DriverContext::system() {
    DriverContext context;
    context.hid = []() -> const HidContext& { return shared_hid_provider(); };
    // The platform USB enumeration joins with the VITURE driver; until then the HID list is
    // all detection sees.
    context.usb_devices = [] { return std::vector<UsbDeviceInfo>{}; };
    context.clock = steady_clock();
    return context;
}

}  // namespace glimwick
