#pragma once
// The VITURE SDK as this program sees it: the C signatures of its `xr_device_provider_*`
// functions, fixed here once, and the table of functions looked up in a loaded library.
//
// The vendor library is found and loaded at run time. Each function is looked up by name;
// a missing one is no failure until it is called, so a library that lacks a function this
// program never calls still works.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/expected.hpp"

extern "C" {

// The provider handle, passed back to the SDK unchanged.
typedef void* XrDeviceProviderHandle;

// Sensor callbacks: the first argument is the array of floats; the rest are the SDK's
// timestamps, which this program does not use.
typedef void (*XrImuRawCallback)(float* data, std::uint64_t timestamp, std::uint64_t vsync);
typedef void (*XrImuPoseCallback)(float* data, std::uint64_t timestamp);
typedef void (*XrCarinaPoseCallback)(float* data, double timestamp);
typedef void (*XrCarinaVsyncCallback)(double timestamp);
typedef void (*XrCarinaImuCallback)(float* data, double timestamp);
typedef void (*XrCarinaCameraCallback)(const char* left, const char* right, int width, int height, double timestamp);
typedef void (*XrStateCallback)(int state_id, int value);
typedef void (*XrLogHook)(int level, const char* message);

}  // extern "C"

namespace glimwick::viture_sdk {

// One entry per function, in the order the table lists them.
namespace fn {
using create = XrDeviceProviderHandle (*)(int product_id);
using initialize = int (*)(XrDeviceProviderHandle, const char* config, const char* log_dir);
using start = int (*)(XrDeviceProviderHandle);
using stop = int (*)(XrDeviceProviderHandle);
using shutdown = int (*)(XrDeviceProviderHandle);
using destroy = int (*)(XrDeviceProviderHandle);
using get_thread_id = int (*)(XrDeviceProviderHandle);
using register_state_callback = int (*)(XrDeviceProviderHandle, XrStateCallback);
using get_device_type = int (*)(XrDeviceProviderHandle);
using is_product_id_valid = bool (*)(int product_id);
using get_market_name = int (*)(int product_id, char* buffer, int* length);
using set_log_level = void (*)(int level);
using get_log_level = int (*)();
using set_log_hook = void (*)(XrLogHook);
using register_imu_raw_callback = int (*)(XrDeviceProviderHandle, XrImuRawCallback);
using register_imu_pose_callback = int (*)(XrDeviceProviderHandle, XrImuPoseCallback);
using open_imu = int (*)(XrDeviceProviderHandle, std::uint8_t mode, std::uint8_t rate);
using close_imu = int (*)(XrDeviceProviderHandle, std::uint8_t mode);
using register_callbacks_carina = int (*)(XrDeviceProviderHandle, XrCarinaPoseCallback, XrCarinaVsyncCallback,
                                          XrCarinaImuCallback, XrCarinaCameraCallback);
using reset_pose_carina = int (*)(XrDeviceProviderHandle);
using get_gl_pose_carina = int (*)(XrDeviceProviderHandle, float* pose, double predict_time, int* status);
using get_int = int (*)(XrDeviceProviderHandle);
using set_int = int (*)(XrDeviceProviderHandle, int value);
using get_glasses_version = int (*)(XrDeviceProviderHandle, char* buffer, int* length);
using get_mode_and_dof = int (*)(XrDeviceProviderHandle, int* mode, int* dof);
using set_mode_and_dof = int (*)(XrDeviceProviderHandle, int mode, int dof);
using get_float = int (*)(XrDeviceProviderHandle, float* value);
using set_float = int (*)(XrDeviceProviderHandle, float value);
using get_version_string = const char* (*)();
}  // namespace fn

// A function of the library, or why it could not be looked up.
template <class F>
class Symbol {
public:
    Symbol() = default;
    Symbol(std::string_view name, F address, std::string missing)
        : name_(name), function_(address), missing_(std::move(missing)) {}

    bool present() const { return function_ != nullptr; }
    std::string_view name() const { return name_; }
    // The function; null when the library lacks it.
    F function() const { return function_; }
    // What a call of the missing function fails with.
    std::string missing_text() const {
        return "Viture SDK function " + std::string(name_) + " is missing: " + missing_;
    }

private:
    std::string_view name_;
    F function_ = nullptr;
    std::string missing_;
};

// A loaded library; unloaded when the last owner lets go.
class Library {
public:
    static common::Expected<std::shared_ptr<Library>, std::string> load(const std::filesystem::path& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The address of a symbol, or the loader's text.
    common::Expected<void*, std::string> symbol(const char* name) const;

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_;
};

// The 41 functions in the table's order. The library stays loaded while the table lives.
struct VendorSdkBindings {
    std::shared_ptr<Library> library;

    Symbol<fn::create> create;
    Symbol<fn::initialize> initialize;
    Symbol<fn::start> start;
    Symbol<fn::stop> stop;
    Symbol<fn::shutdown> shutdown;
    Symbol<fn::destroy> destroy;
    Symbol<fn::get_thread_id> get_thread_id;
    Symbol<fn::register_state_callback> register_state_callback;
    Symbol<fn::get_device_type> get_device_type;
    Symbol<fn::is_product_id_valid> is_product_id_valid;
    Symbol<fn::get_market_name> get_market_name;
    Symbol<fn::set_log_level> set_log_level;
    Symbol<fn::get_log_level> get_log_level;
    Symbol<fn::set_log_hook> set_log_hook;
    Symbol<fn::register_imu_raw_callback> register_imu_raw_callback;
    Symbol<fn::register_imu_pose_callback> register_imu_pose_callback;
    Symbol<fn::open_imu> open_imu;
    Symbol<fn::close_imu> close_imu;
    Symbol<fn::register_callbacks_carina> register_callbacks_carina;
    Symbol<fn::reset_pose_carina> reset_pose_carina;
    Symbol<fn::get_gl_pose_carina> get_gl_pose_carina;
    Symbol<fn::get_int> get_film_mode;
    Symbol<fn::set_int> set_film_mode;
    Symbol<fn::get_int> get_duty_cycle;
    Symbol<fn::set_int> set_duty_cycle;
    Symbol<fn::get_int> get_display_mode;
    Symbol<fn::set_int> set_display_mode;
    Symbol<fn::set_int> switch_dimension;
    Symbol<fn::get_int> get_brightness_level;
    Symbol<fn::set_int> set_brightness_level;
    Symbol<fn::get_int> get_volume_level;
    Symbol<fn::set_int> set_volume_level;
    Symbol<fn::get_glasses_version> get_glasses_version;
    Symbol<fn::get_mode_and_dof> get_display_mode_and_native_dof;
    Symbol<fn::set_mode_and_dof> set_display_mode_and_native_dof;
    Symbol<fn::get_float> get_display_distance;
    Symbol<fn::set_float> set_display_distance;
    Symbol<fn::get_float> get_display_size;
    Symbol<fn::set_float> set_display_size;
    Symbol<fn::get_int> native_dof_recenter;
    Symbol<fn::get_version_string> GetVersionString;

    // Looks every name up; lookups never fail the table as a whole.
    static VendorSdkBindings bind(std::shared_ptr<Library> library);
};

}  // namespace glimwick::viture_sdk
