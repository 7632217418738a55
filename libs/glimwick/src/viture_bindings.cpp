/*
 * Opens a shared library at run time and resolves a fixed list of exported names into typed slots.
 * Library::load yields a shared handle, and VendorSdkBindings::bind runs one look_up through it
 * per slot. A name that cannot be resolved does not stop the binding: its slot gets a null
 * function and the loader's message, so the gap shows only when that function is wanted. The
 * finished table also holds the Library pointer, because the addresses in it are valid only while
 * the library stays open.
 */
#include <dlfcn.h>

#include <bit>

#include "glimwick/viture_sdk/bindings.hpp"

namespace glimwick::viture_sdk {

namespace {

// dlerror hands out the pending message and clears it, so this works once per failure and before
// any other dl call. The text is copied because the loader may reuse its buffer.
std::string loader_error(std::string_view fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

// F is deduced from the slot, so each line in bind takes its function signature from the field it
// fills; the name string is not checked against that signature.
template <class F>
void look_up(const Library& library, const char* name, Symbol<F>& slot) {
    auto address = library.symbol(name);
    if (!address) {
        slot = Symbol<F>(name, nullptr, std::move(address).error());
        return;
    }
    slot = Symbol<F>(name, std::bit_cast<F>(*address), {});
}

}  // namespace

common::Expected<std::shared_ptr<Library>, std::string> Library::load(const std::filesystem::path& path) {
    ::dlerror();
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
    // load and not some later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries
    // loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return loader_error("the library could not be loaded");
    return std::shared_ptr<Library>(new Library(handle));
}

// Runs when the last shared_ptr lets go; function pointers taken from the library must not be
// called after this.
Library::~Library() { ::dlclose(handle_); }

common::Expected<void*, std::string> Library::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) return loader_error("symbol not found");
    return address;
}

VendorSdkBindings VendorSdkBindings::bind(std::shared_ptr<Library> library) {
    VendorSdkBindings t;
    const Library& l = *library;
    look_up(l, "xr_device_provider_create", t.create);
    look_up(l, "xr_device_provider_initialize", t.initialize);
    look_up(l, "xr_device_provider_start", t.start);
    look_up(l, "xr_device_provider_stop", t.stop);
    look_up(l, "xr_device_provider_shutdown", t.shutdown);
    look_up(l, "xr_device_provider_destroy", t.destroy);
    look_up(l, "xr_device_provider_get_thread_id", t.get_thread_id);
    look_up(l, "xr_device_provider_register_state_callback", t.register_state_callback);
    look_up(l, "xr_device_provider_get_device_type", t.get_device_type);
    look_up(l, "xr_device_provider_is_product_id_valid", t.is_product_id_valid);
    look_up(l, "xr_device_provider_get_market_name", t.get_market_name);
    look_up(l, "xr_device_provider_set_log_level", t.set_log_level);
    look_up(l, "xr_device_provider_get_log_level", t.get_log_level);
    look_up(l, "xr_device_provider_set_log_hook", t.set_log_hook);
    look_up(l, "xr_device_provider_register_imu_raw_callback", t.register_imu_raw_callback);
    look_up(l, "xr_device_provider_register_imu_pose_callback", t.register_imu_pose_callback);
    look_up(l, "xr_device_provider_open_imu", t.open_imu);
    look_up(l, "xr_device_provider_close_imu", t.close_imu);
    look_up(l, "xr_device_provider_register_callbacks_carina", t.register_callbacks_carina);
    look_up(l, "xr_device_provider_reset_pose_carina", t.reset_pose_carina);
    look_up(l, "xr_device_provider_get_gl_pose_carina", t.get_gl_pose_carina);
    look_up(l, "xr_device_provider_get_film_mode", t.get_film_mode);
    look_up(l, "xr_device_provider_set_film_mode", t.set_film_mode);
    look_up(l, "xr_device_provider_get_duty_cycle", t.get_duty_cycle);
    look_up(l, "xr_device_provider_set_duty_cycle", t.set_duty_cycle);
    look_up(l, "xr_device_provider_get_display_mode", t.get_display_mode);
    look_up(l, "xr_device_provider_set_display_mode", t.set_display_mode);
    look_up(l, "xr_device_provider_switch_dimension", t.switch_dimension);
    look_up(l, "xr_device_provider_get_brightness_level", t.get_brightness_level);
    look_up(l, "xr_device_provider_set_brightness_level", t.set_brightness_level);
    look_up(l, "xr_device_provider_get_volume_level", t.get_volume_level);
    look_up(l, "xr_device_provider_set_volume_level", t.set_volume_level);
    look_up(l, "xr_device_provider_get_glasses_version", t.get_glasses_version);
    look_up(l, "xr_device_provider_get_display_mode_and_native_dof", t.get_display_mode_and_native_dof);
    look_up(l, "xr_device_provider_set_display_mode_and_native_dof", t.set_display_mode_and_native_dof);
    look_up(l, "xr_device_provider_get_display_distance", t.get_display_distance);
    look_up(l, "xr_device_provider_set_display_distance", t.set_display_distance);
    look_up(l, "xr_device_provider_get_display_size", t.get_display_size);
    look_up(l, "xr_device_provider_set_display_size", t.set_display_size);
    look_up(l, "xr_device_provider_native_dof_recenter", t.native_dof_recenter);
    look_up(l, "GetVersionString", t.GetVersionString);
    // Moved only after the lookups, since l refers to the object behind this pointer.
    t.library = std::move(library);
    return t;
}

}  // namespace glimwick::viture_sdk
