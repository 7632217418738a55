// A stand-in for the VITURE SDK with the C signatures the driver binds, scripted through the
// knobs of fake_viture_sdk.hpp. Its callback thread starts with the provider and calls the
// registered callback with the arrays the test pushes.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "fake_viture_sdk.hpp"
#include "glimwick/viture_sdk/bindings.hpp"

// C linkage keeps the names unmangled, so a lookup by name in the loaded library finds them, and
// default visibility exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// State shared by the SDK functions, the test knobs and the callback thread. Everything in it is
// read and written under `mutex`.
struct Fake {
    std::mutex mutex;
    // Signals both directions: new arrays or a stop to the callback thread, and a finished
    // delivery to `fake_viture_wait_idle`. With two kinds of waiter, notify_all is needed.
    std::condition_variable changed;
    int device_type = 0;
    // Scripted return values by short function name; a name that is absent takes the fallback of
    // `result_of`.
    std::map<std::string, int> results;
    float pose[7] = {};
    std::vector<std::string> calls;
    std::deque<std::vector<float>> queued;
    // True while an array has left `queued` but its callbacks have not yet returned.
    bool busy = false;
    bool running = false;
    std::thread thread;
    XrImuRawCallback raw = nullptr;
    XrImuPoseCallback pose_callback = nullptr;
    XrCarinaImuCallback carina = nullptr;
};

// The instance is never deleted, so no destructor runs at exit; destroying a std::thread that is
// still joinable would end the process.
Fake& fake() {
    static Fake* const instance = new Fake;
    return *instance;
}

// Only its address matters: it gives `create` a handle that is not null. The functions here ignore
// the handle they are passed, so all handles share one state.
int handle_object = 0;

// Takes the lock itself, and std::mutex is not recursive, so callers must call this before they
// lock. The same holds for `result_of`.
void log_call(const std::string& call) {
    std::lock_guard lock(fake().mutex);
    fake().calls.push_back(call);
}

// Without a scripted entry the fallback is returned: 0 for most functions, 1 for
// `is_product_id_valid`. After `fake_viture_set_result("start", -1)`, `result_of("start")` gives
// -1 until it is changed or reset.
int result_of(const char* function, int fallback = 0) {
    std::lock_guard lock(fake().mutex);
    const auto found = fake().results.find(function);
    return found == fake().results.end() ? fallback : found->second;
}

// Delivers queued arrays one at a time, in the order pushed, until `running` turns false. Its only
// use is in `start`, which FAKE_VITURE_WITHOUT_START compiles out, hence maybe_unused.
[[maybe_unused]] void callback_thread() {
    Fake& f = fake();
    std::unique_lock lock(f.mutex);
    while (true) {
        f.changed.wait(lock, [&f] { return !f.running || !f.queued.empty(); });
        // Checked before the queue, so a stop wins over waiting arrays; they stay in `queued` and
        // a later start delivers them.
        if (!f.running) return;
        std::vector<float> values = std::move(f.queued.front());
        f.queued.pop_front();
        // Set under the same lock as the pop; otherwise a waiter could see an empty queue while
        // the last array is still on its way.
        f.busy = true;
        // The pointers are copied under the lock, so a callback registered during a delivery takes
        // effect from the next array.
        const auto raw = f.raw;
        const auto pose = f.pose_callback;
        const auto carina = f.carina;
        // The callbacks run without the lock, so they may call functions here that take it, such
        // as `get_gl_pose_carina`. Holding it would deadlock them.
        lock.unlock();
        // Each registered callback gets the same array, with zeros for the other arguments. The
        // storage belongs to this loop pass, so a callback must copy what it wants to keep. With
        // none registered the array is dropped.
        if (raw != nullptr) raw(values.data(), 0, 0);
        if (pose != nullptr) pose(values.data(), 0);
        if (carina != nullptr) carina(values.data(), 0.0);
        lock.lock();
        f.busy = false;
        f.changed.notify_all();
    }
}

// Returns once the thread has ended, including a callback already under way, so no callback runs
// afterwards. Calling it again, or with no thread started, does nothing. It must not be reached
// from within a callback, as the thread would then join itself.
void stop_thread() {
    Fake& f = fake();
    std::thread thread;
    {
        std::lock_guard lock(f.mutex);
        f.running = false;
        // Moved out so that the join can happen without the lock, which the thread needs in order
        // to wake and see `running` false.
        thread = std::move(f.thread);
    }
    f.changed.notify_all();
    if (thread.joinable()) thread.join();
}

// Logs only whether a pointer was null, since addresses differ between runs. Strings count too: a
// config with no log directory is logged as "initialize(fn,null)".
std::string arg(const void* p) { return p == nullptr ? "null" : "fn"; }

}  // namespace

FAKE_EXPORT XrDeviceProviderHandle xr_device_provider_create(int product_id) {
    log_call("create(" + std::to_string(product_id) + ")");
    return &handle_object;
}
FAKE_EXPORT int xr_device_provider_initialize(XrDeviceProviderHandle, const char* config, const char* log_dir) {
    log_call("initialize(" + arg(config) + "," + arg(log_dir) + ")");
    return result_of("initialize");
}
#ifndef FAKE_VITURE_WITHOUT_START
// A scripted failure returns before any thread exists. A second start while running succeeds and
// keeps the one thread.
FAKE_EXPORT int xr_device_provider_start(XrDeviceProviderHandle) {
    log_call("start");
    const int result = result_of("start");
    if (result != 0) return result;
    std::lock_guard lock(fake().mutex);
    if (!fake().running) {
        fake().running = true;
        // Created with the lock held, so the new thread waits at its first lock until this
        // function returns.
        fake().thread = std::thread(callback_thread);
    }
    return 0;
}
#endif
// Keeps the registered callbacks and the queued arrays, so a later start carries on with them.
FAKE_EXPORT int xr_device_provider_stop(XrDeviceProviderHandle) {
    log_call("stop");
    stop_thread();
    return 0;
}
FAKE_EXPORT int xr_device_provider_shutdown(XrDeviceProviderHandle) {
    log_call("shutdown");
    stop_thread();
    return 0;
}
FAKE_EXPORT int xr_device_provider_destroy(XrDeviceProviderHandle) {
    log_call("destroy");
    // The thread ends before the callbacks are cleared. The call log, scripted results and queue
    // outlive the handle; only `fake_viture_reset` clears them.
    stop_thread();
    std::lock_guard lock(fake().mutex);
    fake().raw = nullptr;
    fake().pose_callback = nullptr;
    fake().carina = nullptr;
    return 0;
}
FAKE_EXPORT int xr_device_provider_get_thread_id(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT int xr_device_provider_register_state_callback(XrDeviceProviderHandle, XrStateCallback) { return 0; }
FAKE_EXPORT int xr_device_provider_get_device_type(XrDeviceProviderHandle) {
    log_call("get_device_type");
    std::lock_guard lock(fake().mutex);
    return fake().device_type;
}
FAKE_EXPORT bool xr_device_provider_is_product_id_valid(int product_id) {
    log_call("is_product_id_valid(" + std::to_string(product_id) + ")");
    return result_of("is_product_id_valid", 1) != 0;
}
// `*length` is read as the buffer's capacity and logged as passed. snprintf cuts the name to fit
// and ends it with a NUL, so the full 11 characters need a capacity of 12.
FAKE_EXPORT int xr_device_provider_get_market_name(int product_id, char* buffer, int* length) {
    log_call("get_market_name(" + std::to_string(product_id) + "," + std::to_string(*length) + ")");
    std::snprintf(buffer, static_cast<std::size_t>(*length), "%s", "VITURE Fake");
    return result_of("get_market_name");
}
FAKE_EXPORT void xr_device_provider_set_log_level(int level) {
    log_call("set_log_level(" + std::to_string(level) + ")");
}
FAKE_EXPORT int xr_device_provider_get_log_level() { return 1; }
FAKE_EXPORT void xr_device_provider_set_log_hook(XrLogHook) {}
// The key "register" is shared by all three register functions, so one scripted failure applies to
// each. On failure the earlier callback stays in place; registering null successfully removes it.
FAKE_EXPORT int xr_device_provider_register_imu_raw_callback(XrDeviceProviderHandle, XrImuRawCallback callback) {
    log_call("register_imu_raw_callback(" + arg(reinterpret_cast<const void*>(callback)) + ")");
    const int result = result_of("register");
    if (result == 0) {
        std::lock_guard lock(fake().mutex);
        fake().raw = callback;
    }
    return result;
}
FAKE_EXPORT int xr_device_provider_register_imu_pose_callback(XrDeviceProviderHandle, XrImuPoseCallback callback) {
    log_call("register_imu_pose_callback(" + arg(reinterpret_cast<const void*>(callback)) + ")");
    const int result = result_of("register");
    if (result == 0) {
        std::lock_guard lock(fake().mutex);
        fake().pose_callback = callback;
    }
    return result;
}
FAKE_EXPORT int xr_device_provider_open_imu(XrDeviceProviderHandle, std::uint8_t mode, std::uint8_t rate) {
    log_call("open_imu(" + std::to_string(mode) + "," + std::to_string(rate) + ")");
    return result_of("open_imu");
}
FAKE_EXPORT int xr_device_provider_close_imu(XrDeviceProviderHandle, std::uint8_t mode) {
    log_call("close_imu(" + std::to_string(mode) + ")");
    return 0;
}
// All four pointers show up in the log, but only the IMU callback is kept and ever called.
FAKE_EXPORT int xr_device_provider_register_callbacks_carina(XrDeviceProviderHandle, XrCarinaPoseCallback pose,
                                                             XrCarinaVsyncCallback vsync, XrCarinaImuCallback imu,
                                                             XrCarinaCameraCallback camera) {
    log_call("register_callbacks_carina(" + arg(reinterpret_cast<const void*>(pose)) + "," +
             arg(reinterpret_cast<const void*>(vsync)) + "," + arg(reinterpret_cast<const void*>(imu)) + "," +
             arg(reinterpret_cast<const void*>(camera)) + ")");
    const int result = result_of("register");
    if (result == 0) {
        std::lock_guard lock(fake().mutex);
        fake().carina = imu;
    }
    return result;
}
FAKE_EXPORT int xr_device_provider_reset_pose_carina(XrDeviceProviderHandle) { return 0; }
// The return value and `*status` are scripted separately, as "get_gl_pose_carina" and
// "pose_status". `pose` must have room for seven floats.
FAKE_EXPORT int xr_device_provider_get_gl_pose_carina(XrDeviceProviderHandle, float* pose, double predict_time,
                                                      int* status) {
    // The cast drops the fraction to keep the log text short: a predict time of 12.7 is logged as
    // 12.
    log_call("get_gl_pose_carina(" + std::to_string(static_cast<int>(predict_time)) + ")");
    const int result = result_of("get_gl_pose_carina");
    *status = result_of("pose_status");
    // Locked only now, because `log_call` and `result_of` above take the same mutex.
    std::lock_guard lock(fake().mutex);
    std::memcpy(pose, fake().pose, sizeof fake().pose);
    return result;
}
// This and the other one-line stubs that return 0 neither log nor look up a scripted result.
FAKE_EXPORT int xr_device_provider_get_film_mode(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT int xr_device_provider_set_film_mode(XrDeviceProviderHandle, int) { return 0; }
FAKE_EXPORT int xr_device_provider_get_duty_cycle(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT int xr_device_provider_set_duty_cycle(XrDeviceProviderHandle, int) { return 0; }
FAKE_EXPORT int xr_device_provider_get_display_mode(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT int xr_device_provider_set_display_mode(XrDeviceProviderHandle, int) { return 0; }
FAKE_EXPORT int xr_device_provider_switch_dimension(XrDeviceProviderHandle, int) { return 0; }
FAKE_EXPORT int xr_device_provider_get_brightness_level(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT int xr_device_provider_set_brightness_level(XrDeviceProviderHandle, int) { return 0; }
FAKE_EXPORT int xr_device_provider_get_volume_level(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT int xr_device_provider_set_volume_level(XrDeviceProviderHandle, int) { return 0; }
FAKE_EXPORT int xr_device_provider_get_glasses_version(XrDeviceProviderHandle, char* buffer, int* length) {
    log_call("get_glasses_version(" + std::to_string(*length) + ")");
    std::snprintf(buffer, static_cast<std::size_t>(*length), "%s", "1.2.3");
    return result_of("get_glasses_version");
}
// The two outputs are not written, so the caller's variables keep their values.
FAKE_EXPORT int xr_device_provider_get_display_mode_and_native_dof(XrDeviceProviderHandle, int*, int*) { return 0; }
FAKE_EXPORT int xr_device_provider_set_display_mode_and_native_dof(XrDeviceProviderHandle, int, int) { return 0; }
FAKE_EXPORT int xr_device_provider_get_display_distance(XrDeviceProviderHandle, float*) { return 0; }
FAKE_EXPORT int xr_device_provider_set_display_distance(XrDeviceProviderHandle, float) { return 0; }
FAKE_EXPORT int xr_device_provider_get_display_size(XrDeviceProviderHandle, float*) { return 0; }
FAKE_EXPORT int xr_device_provider_set_display_size(XrDeviceProviderHandle, float) { return 0; }
FAKE_EXPORT int xr_device_provider_native_dof_recenter(XrDeviceProviderHandle) { return 0; }
FAKE_EXPORT const char* GetVersionString() { return "fake"; }

// The exports must keep the signatures the driver binds.
namespace fn = glimwick::viture_sdk::fn;
// A lookup by name in a loaded library checks no types, so a signature that drifted from the
// bindings would only show as a bad call at run time. These lines turn that into a compile error.
static_assert(std::is_same_v<decltype(&xr_device_provider_create), fn::create>);
static_assert(std::is_same_v<decltype(&xr_device_provider_initialize), fn::initialize>);
static_assert(std::is_same_v<decltype(&xr_device_provider_stop), fn::stop>);
static_assert(std::is_same_v<decltype(&xr_device_provider_get_device_type), fn::get_device_type>);
static_assert(std::is_same_v<decltype(&xr_device_provider_is_product_id_valid), fn::is_product_id_valid>);
static_assert(std::is_same_v<decltype(&xr_device_provider_get_market_name), fn::get_market_name>);
static_assert(std::is_same_v<decltype(&xr_device_provider_set_log_level), fn::set_log_level>);
static_assert(std::is_same_v<decltype(&xr_device_provider_register_imu_raw_callback), fn::register_imu_raw_callback>);
static_assert(std::is_same_v<decltype(&xr_device_provider_register_imu_pose_callback), fn::register_imu_pose_callback>);
static_assert(std::is_same_v<decltype(&xr_device_provider_open_imu), fn::open_imu>);
static_assert(std::is_same_v<decltype(&xr_device_provider_close_imu), fn::close_imu>);
static_assert(std::is_same_v<decltype(&xr_device_provider_register_callbacks_carina), fn::register_callbacks_carina>);
static_assert(std::is_same_v<decltype(&xr_device_provider_get_gl_pose_carina), fn::get_gl_pose_carina>);
static_assert(std::is_same_v<decltype(&xr_device_provider_get_glasses_version), fn::get_glasses_version>);
static_assert(std::is_same_v<decltype(&GetVersionString), fn::get_version_string>);

// Stops the thread before taking the lock, since joining it with the lock held would deadlock.
// Callbacks are forgotten too, so they must be registered again.
FAKE_EXPORT void fake_viture_reset() {
    stop_thread();
    std::lock_guard lock(fake().mutex);
    fake().device_type = 0;
    fake().results.clear();
    std::memset(fake().pose, 0, sizeof fake().pose);
    fake().calls.clear();
    fake().queued.clear();
    fake().raw = nullptr;
    fake().pose_callback = nullptr;
    fake().carina = nullptr;
}
FAKE_EXPORT void fake_viture_set_device_type(int type) {
    std::lock_guard lock(fake().mutex);
    fake().device_type = type;
}
FAKE_EXPORT void fake_viture_set_result(const char* function, int result) {
    std::lock_guard lock(fake().mutex);
    fake().results[function] = result;
}
// Reads exactly seven floats from `seven` and copies them, so the caller's array may go away
// afterwards.
FAKE_EXPORT void fake_viture_set_pose(const float* seven) {
    std::lock_guard lock(fake().mutex);
    std::memcpy(fake().pose, seven, sizeof fake().pose);
}
// `values` holds the arrays back to back: with 9 floats and 3 arrays they begin at offsets 0, 9
// and 18. They are copied, and the whole batch is queued under one lock, so
// `fake_viture_wait_idle` cannot return between two of them.
FAKE_EXPORT void fake_viture_push(const float* values, int floats_per_array, int arrays) {
    {
        std::lock_guard lock(fake().mutex);
        for (int i = 0; i < arrays; ++i) {
            const float* first = values + static_cast<std::ptrdiff_t>(i) * floats_per_array;
            fake().queued.emplace_back(first, first + floats_per_array);
        }
    }
    fake().changed.notify_all();
}
// Also returns at once when the thread is not running, even with arrays still queued, as nothing
// would ever deliver them.
FAKE_EXPORT void fake_viture_wait_idle() {
    std::unique_lock lock(fake().mutex);
    fake().changed.wait(lock, [] { return !fake().running || (fake().queued.empty() && !fake().busy); });
}
// Returns the full length without the NUL even when the text was cut to `size`, so a result of
// `size` or more means a larger buffer is needed. "start" and "stop" give 11 characters with their
// newlines and need 12 bytes. Reading does not clear the log.
FAKE_EXPORT int fake_viture_calls(char* buffer, int size) {
    std::lock_guard lock(fake().mutex);
    std::string all;
    for (const auto& call : fake().calls) all += call + "\n";
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", all.c_str());
    return static_cast<int>(all.size());
}
