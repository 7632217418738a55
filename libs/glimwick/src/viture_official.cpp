/*
 * Drives glasses through their vendor's SDK library: it finds and binds the library, brings up a
 * provider and turns its callbacks into events. Control starts in load_vendor_sdk, which checks
 * the product, creates the provider, registers callbacks, initialises, starts and opens the IMU in
 * that order, destroying the provider when a step after creation fails. Data takes another path:
 * callbacks convert float arrays into events and push them into one process-wide channel, which
 * VitureOfficial::read_event drains. In polling mode a received event sets the pace and the pose
 * itself is asked from the SDK.
 */
#include "glimwick/viture_sdk/viture_official.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/log.hpp"
#include "common/print.hpp"
#include "glimwick/checksums.hpp"
#include "wire.hpp"

namespace glimwick {

namespace viture_sdk {

namespace {

namespace ge = glasses_error;

const auto& logger() {
    static const auto log = common::log::get("glimwick::viture::viture_official");
    return log;
}

// Null until event_channel() has built the channel; a callback that comes earlier finds null and
// discards its reading without counting it. The callbacks reach the channel through this global,
// so all providers in the process share it.
std::atomic<EventChannel*> channel_for_callbacks{nullptr};
// Counts only events given up after a send timeout. Relaxed order is enough because no other data
// is published through it.
std::atomic<std::uint64_t> dropped{0};

std::uint64_t wall_clock_micros() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    // A clock set before the epoch gives a negative count, which the unsigned cast would turn into
    // a huge timestamp.
    return micros < 0 ? 0 : static_cast<std::uint64_t>(micros);
}

// Runs on the SDK's thread. Each thread sends through its own copy of the sender.
void send_event(const GlassesEvent& event) {
    // The acquire pairs with the release store in event_channel(), so a thread that sees the
    // pointer also sees the finished channel behind it.
    EventChannel* channel = channel_for_callbacks.load(std::memory_order_acquire);
    if (channel == nullptr) return;
    thread_local std::optional<common::Sender<GlassesEvent>> sender;
    if (!sender) sender = channel->sender;
    // The wait is bounded so that a stalled reader holds up the SDK's thread for no more than
    // callback_send_wait per event; after that the event is dropped.
    auto sent = sender->send_timeout(event, callback_send_wait);
    if (sent) return;
    if (sent.error() == common::SendError::Timeout) {
        // fetch_add returns the old value, so only the drop that takes the count from 0 to 1 is
        // logged and the later ones are just counted.
        if (dropped.fetch_add(1, std::memory_order_relaxed) == 0) {
            logger()->warn("The bridge is not reading; Viture readings are dropped");
        }
        return;
    }
    logger()->error("Error sending event: {}", "SendError(..)");
}

std::string_view device_type_name(std::int32_t type) {
    switch (type) {
        case 0: return "Gen1 (One/Lite/Pro/Luma/Luma Pro)";
        case 1: return "Gen2 (Beast)";
        case 2: return "Carina (Luma Ultra)";
        default: return "Unknown";
    }
}

std::string_view open_imu_error_name(int result) {
    switch (result) {
        case -1: return "param error";
        case -2: return "USB execution error";
        case -3: return "device type not supported";
        case -4: return "other error";
        default: return "unknown";
    }
}

bool starts_with_any(const std::string& name) {
    for (const std::string_view prefix : {"libglasses", "glasses", "viture_glasses"}) {
        // With a start position of 0, rfind can match only at the beginning. "libglasses.so"
        // passes, while "my_glasses.so" does not.
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string text_of(const char* buffer, std::size_t size) {
    // strnlen stops at the buffer's size, so text the SDK leaves without a terminator is not read
    // past its end.
    const std::size_t length = ::strnlen(buffer, size);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(buffer), length);
    return is_utf8(bytes) ? std::string(buffer, length) : std::string("unknown");
}

GlassesError failure(std::string text) { return ge::OtherString{std::move(text)}; }

}  // namespace

EventChannel& event_channel() {
    // A function-local static is initialised exactly once even when threads race to it, so there
    // is one channel and one store of the pointer.
    static EventChannel* const channel = [] {
        auto [sender, receiver] = common::channel<GlassesEvent>(event_channel_capacity);
        // Never torn down: the SDK's thread may still call in while the process exits.
        auto* made = new EventChannel{std::move(sender), std::move(receiver)};
        channel_for_callbacks.store(made, std::memory_order_release);
        return made;
    }();
    return *channel;
}

std::uint64_t dropped_events() { return dropped.load(std::memory_order_relaxed); }

void send_viture_imu_event(const glm::vec3& gyroscope, const glm::vec3& accelerometer, const glm::vec3& magnetometer,
                           bool has_magnetometer) {
    glasses_event::ImuSample sample;
    sample.gyroscope = gyroscope;
    sample.accelerometer = accelerometer;
    // A NaN compares unequal to zero, so it counts as a reading.
    const bool all_zero = magnetometer.x == 0.0f && magnetometer.y == 0.0f && magnetometer.z == 0.0f;
    // Three exact zeros are taken as no reading, and the sample's magnetometer then keeps its
    // default.
    if (has_magnetometer && !all_zero) sample.magnetometer = magnetometer;
    // Stamped on arrival, in microseconds of wall-clock time; the callbacks leave the SDK's own
    // time arguments unused.
    sample.timestamp = wall_clock_micros();
    send_event(sample);
}

void gen1_imu_raw_callback(float* d, std::uint64_t, std::uint64_t) {
    if (d == nullptr) return;
    // The gyroscope axes are rearranged while the other two sensors pass through: d[0..2] = {1, 2,
    // 3} becomes (2, -1, 3). The array must hold nine floats.
    send_viture_imu_event({d[1], -d[0], d[2]}, {d[3], d[4], d[5]}, {d[6], d[7], d[8]}, true);
}

void gen2_imu_raw_callback(float* d, std::uint64_t, std::uint64_t) {
    if (d == nullptr) return;
    // Same array layout as for the first type but another axis mapping: {1, 2, 3} becomes (-1, -3,
    // -2).
    send_viture_imu_event({-d[0], -d[2], -d[1]}, {d[3], d[4], d[5]}, {d[6], d[7], d[8]}, true);
}

void carina_imu_callback(float* d, double) {
    if (d == nullptr) return;
    // Here the accelerometer comes first and the gyroscope second, the reverse of the raw
    // callbacks above, and only six floats are read.
    send_viture_imu_event({d[3], d[4], d[5]}, {d[0], d[1], d[2]}, {}, false);
}

void gen1_imu_pose_callback(float* d, std::uint64_t) {
    if (d == nullptr) return;
    // The glm constructor takes w first. With d[3..6] = {1, 0.1, 0.2, 0.3} the result is w 1, x
    // -0.2, y 0.3, z -0.1. No position is given, so that part stays empty.
    send_event(glasses_event::Pose{std::nullopt, glm::quat(d[3], -d[5], d[6], -d[4])});
}

// A path named in the environment takes precedence, and when it does not exist the search ends
// with an error; the directories are tried only if no usable value is set.
Expected<FoundLibrary, GlassesError> find_library(const VitureOptions& options) {
    const auto environment = options.environment ? options.environment : process_environment();
    auto named = environment("VITURE_SDK_PATH");
    // A value that is no valid text counts as unset.
    if (named && !is_utf8(std::span(reinterpret_cast<const std::uint8_t*>(named->data()), named->size()))) {
        named.reset();
    }
    if (named) {
        std::error_code error;
        const std::filesystem::path path(*named);
        (void)std::filesystem::status(path, error);
        if (!error && std::filesystem::exists(path, error)) {
            logger()->info("Viture SDK library found at '{}'", *named);
            return FoundLibrary{path, false};
        }
        logger()->error("Viture SDK library not found at '{}'", *named);
        return failure("Viture SDK library not found");
    }

    const std::string base = options.working_directory.string();
    // The working directory comes before its viture_sdk folder, and the first matching entry wins,
    // in whatever order the directory lists its entries.
    for (const std::string& directory : {base + "/", base + "/viture_sdk/"}) {
        logger()->info("Checking directory: {}", directory);
        std::error_code error;
        std::filesystem::directory_iterator entries(directory, error);
        // A directory that cannot be opened, such as an absent viture_sdk folder, is passed over
        // and the next one is tried.
        if (error) continue;
        for (const auto& entry : entries) {
            if (!starts_with_any(entry.path().filename().string())) continue;
            // Resolves symbolic links to an absolute path; if that fails, the entry's own path is
            // used.
            std::filesystem::path found = std::filesystem::canonical(entry.path(), error);
            if (error) found = entry.path();
            std::string text = found.string();
            // Drops the four characters of the Windows extended-length prefix, so
            // \\?\C:\sdk\glasses.dll becomes C:\sdk\glasses.dll.
            if (text.rfind("\\\\?\\", 0) == 0) found = text.substr(4);
            return FoundLibrary{found, true};
        }
    }
    return failure("Viture SDK library not found");
}

}  // namespace viture_sdk

namespace {

using namespace viture_sdk;
namespace ge = glasses_error;

// Calls one SDK function, or says that the library lacks it.
template <class F, class... Args>
auto call(const Symbol<F>& symbol, Args... args) -> Expected<decltype(std::declval<F>()(args...)), GlassesError>
requires(!std::is_void_v<decltype(std::declval<F>()(args...))>) {
    const F function = symbol.function();
    if (function == nullptr) return GlassesError{ge::OtherString{symbol.missing_text()}};
    return function(args...);
}

// The twin of call for functions that return nothing: there is no answer to wrap, so success is an
// empty Expected.
template <class F, class... Args>
Expected<void, GlassesError> call_void(const Symbol<F>& symbol, Args... args) {
    const F function = symbol.function();
    if (function == nullptr) return GlassesError{ge::OtherString{symbol.missing_text()}};
    function(args...);
    return {};
}

// Ends a provider that could not be started; nothing else is undone.
GlassesError destroyed(const VendorSdkBindings& sdk, XrDeviceProviderHandle handle, GlassesError error) {
    (void)call(sdk.destroy, handle);
    return error;
}

// A vendor call that answers 0 on success: its failure, or its non-zero code as "<what>: <code>".
Expected<void, GlassesError> succeeded(Expected<int, GlassesError> answer, std::string_view what) {
    // A function the library lacks keeps its own text, apart from a call that ran and answered
    // non-zero. An answer of -3 from start becomes "Failed to start provider: -3".
    if (!answer) return std::move(answer).error();
    if (*answer != 0) return GlassesError{ge::OtherString{fmt::format("{}: {}", what, *answer)}};
    return {};
}

// Finds the vendor library, loads it and binds its functions.
Expected<VendorSdkBindings, GlassesError> bind_vendor_sdk(const VitureOptions& options) {
    auto found = find_library(options);
    if (!found) return std::move(found).error();
    if (found->searched) {
        logger()->info("Found Viture SDK library at {}", found->path.string());
        // A Windows build points the DLL search at the library's folder here; dlopen takes
        // the full path and the loader's own search for its dependencies.
    }
    auto library = Library::load(found->path);
    if (!library) return GlassesError{ge::OtherString{std::move(library).error()}};
    // The bindings take over the only Library pointer, so the library stays loaded as long as
    // they, or a copy of them, exist.
    return VendorSdkBindings::bind(std::move(library).value());
}

// The library knows the glasses; their market name is only shown.
Expected<void, GlassesError> check_product(const VendorSdkBindings& sdk, std::uint16_t product_id) {
    const int id = product_id;
    // set_log_level is required: a library without it is turned away here, whereas a missing
    // get_market_name is passed over below.
    if (auto set = call_void(sdk.set_log_level, 1); !set) return std::move(set).error();
    auto valid = call(sdk.is_product_id_valid, id);
    if (!valid) return std::move(valid).error();
    if (!*valid) return GlassesError{ge::OtherString{fmt::format("Invalid product ID: 0x{:04X}", product_id)}};
    char name[64] = {};
    int length = 64;
    auto named = call(sdk.get_market_name, id, name, &length);
    // The text is bounded by the array's size and not by the length the SDK may write back, so
    // nothing depends on that value.
    if (named && *named == 0) logger()->info("Viture device market name: {}", text_of(name, sizeof name));
    return {};
}

// The callbacks of the device type go in before the provider is initialised.
Expected<void, GlassesError> register_callbacks(const VendorSdkBindings& sdk, XrDeviceProviderHandle handle,
                                                std::int32_t device_type, bool raw) {
    // The starting -1 covers the unknown device type: no callback is registered, and the function
    // fails with "Failed to register IMU callback: -1".
    Expected<int, GlassesError> registered = -1;
    switch (device_type) {
        case 0:
            common::print_line("Registering Gen1 IMU pose callback (before init)...");
            registered = raw ? call(sdk.register_imu_raw_callback, handle, XrImuRawCallback{gen1_imu_raw_callback})
                             : call(sdk.register_imu_pose_callback, handle, XrImuPoseCallback{gen1_imu_pose_callback});
            break;
        case 1:
            common::print_line("Registering Gen2 IMU raw callback (before init)...");
            registered = call(sdk.register_imu_raw_callback, handle, XrImuRawCallback{gen2_imu_raw_callback});
            break;
        case 2:
            common::print_line("Registering Carina callbacks (before init)...");
            // Only the IMU callback is given. Type 2 gets its pose by polling, and these IMU
            // events are what wakes read_event to do so.
            registered = call(sdk.register_callbacks_carina, handle, XrCarinaPoseCallback{nullptr},
                              XrCarinaVsyncCallback{nullptr}, XrCarinaImuCallback{carina_imu_callback},
                              XrCarinaCameraCallback{nullptr});
            break;
        default: logger()->error("Unknown device type: {}", device_type); break;
    }
    return succeeded(std::move(registered), "Failed to register IMU callback");
}

Expected<void, GlassesError> initialize_and_start(const VendorSdkBindings& sdk, XrDeviceProviderHandle handle,
                                                  const VitureOptions& options) {
    auto initialised = succeeded(
        call(sdk.initialize, handle, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)),
        "Failed to initialize provider");
    if (!initialised) return initialised;
    // Blocks the calling thread between initialising and starting for the configured delay.
    std::this_thread::sleep_for(options.start_delay);
    common::print_line("Starting provider...");
    if (auto started = succeeded(call(sdk.start, handle), "Failed to start provider"); !started) return started;
    common::print_line("Provider started");
    return {};
}

// Opens the IMU stream where the device type has one; true when the pose must be polled.
Expected<bool, GlassesError> open_imu(const VendorSdkBindings& sdk, XrDeviceProviderHandle handle,
                                      std::int32_t device_type, bool raw) {
    // Type 2 polls in every case, type 0 in none, and type 1 only when open_imu answers -3 below.
    bool poll_pose = device_type == 2;
    if (device_type == 0 || device_type == 1) {
        common::print_line("Opening IMU (POSE mode, 120Hz)...");
        // The mode argument, 0 for raw and 1 for pose, has to agree with the callback that
        // register_callbacks chose from the same flag. Type 1 gets 0, as load_vendor_sdk sets raw
        // for it.
        auto opened = call(sdk.open_imu, handle, static_cast<std::uint8_t>(raw ? 0 : 1), std::uint8_t{2});
        if (!opened) return std::move(opened).error();
        if (*opened == 0) {
            common::print_line("IMU opened in POSE mode at 120Hz");
        } else if (device_type == 1 && *opened == -3) {
            logger()->warn("Gen2 open_imu returned -3; using get_gl_pose_carina polling for pose");
            poll_pose = true;
        } else {
            return GlassesError{
                ge::OtherString{fmt::format("Failed to open IMU ({}): {}", *opened, open_imu_error_name(*opened))}};
        }
    }
    // Polling calls this on every reading; a library without it cannot serve these glasses.
    if (poll_pose && !sdk.get_gl_pose_carina.present()) {
        return GlassesError{ge::OtherString{sdk.get_gl_pose_carina.missing_text()}};
    }
    return poll_pose;
}

// The version is only shown, so a missing function or a non-zero answer is passed over and
// start-up goes on.
void print_firmware_version(const VendorSdkBindings& sdk, XrDeviceProviderHandle handle) {
    char version[64] = {};
    int length = 64;
    auto versioned = call(sdk.get_glasses_version, handle, version, &length);
    if (versioned && *versioned == 0) common::print_line("Firmware version: {}", text_of(version, sizeof version));
}

}  // namespace

// Until create has succeeded there is no provider to end, so earlier errors return directly; later
// ones go through destroyed. Once the VitureOfficial exists, its destructor does the full
// shutdown.
Expected<std::unique_ptr<VitureOfficial>, GlassesError> load_vendor_sdk(const DriverContext& context,
                                                                        std::uint16_t product_id) {
    const VitureOptions& options = context.viture;
    auto bound = bind_vendor_sdk(options);
    if (!bound) return std::move(bound).error();
    VendorSdkBindings sdk = std::move(bound).value();
    if (auto checked = check_product(sdk, product_id); !checked) return std::move(checked).error();

    const int id = product_id;
    auto created = call(sdk.create, id);
    if (!created) return std::move(created).error();
    XrDeviceProviderHandle handle = *created;
    auto typed = call(sdk.get_device_type, handle);
    if (!typed) return destroyed(sdk, handle, std::move(typed).error());
    const std::int32_t device_type = *typed;
    common::print_line("Device type: {} ({})", device_type, device_type_name(device_type));

    const auto environment = options.environment ? options.environment : process_environment();
    // Type 1 has a raw callback only, so the flag is forced for it. For type 0 just the exact text
    // "true" selects raw; "1" or "TRUE" leaves pose mode. For type 2 the flag changes nothing but
    // the log line.
    const bool raw = device_type == 1 || environment("VITURE_USE_RAW_IMU_MODE") == std::optional<std::string>("true");
    logger()->info("Using Viture SDK in {} mode", raw ? "RAW" : "POSE");

    if (auto r = register_callbacks(sdk, handle, device_type, raw); !r)
        return destroyed(sdk, handle, std::move(r).error());
    if (auto r = initialize_and_start(sdk, handle, options); !r) return destroyed(sdk, handle, std::move(r).error());
    auto poll_pose = open_imu(sdk, handle, device_type, raw);
    if (!poll_pose) return destroyed(sdk, handle, std::move(poll_pose).error());
    print_firmware_version(sdk, handle);
    (void)event_channel();
    return std::make_unique<VitureOfficial>(std::move(sdk), handle, id, device_type, *poll_pose, context);
}

// last_event_ is filled by calling clock_, so clock_ must stay declared before it in the class.
// The silence limit therefore counts from construction. events_ points into the channel that is
// never torn down, so it cannot dangle.
VitureOfficial::VitureOfficial(VendorSdkBindings sdk, XrDeviceProviderHandle handle, std::int32_t product_id,
                               std::int32_t device_type, bool poll_pose, const DriverContext& context)
    : sdk_(std::move(sdk)),
      handle_(handle),
      product_id_(product_id),
      device_type_(device_type),
      poll_pose_(poll_pose),
      events_(&event_channel().receiver),
      clock_(context.clock),
      options_(context.viture),
      last_event_(clock_()) {}

// Undoes the start-up in reverse: IMU, stop, shutdown, destroy. Results are ignored, so a failing
// step does not keep the next from running. sdk_ is destroyed only after this body, which keeps
// the library loaded during these calls.
VitureOfficial::~VitureOfficial() {
    if (device_type_ == 0 || device_type_ == 1) {
        (void)call(sdk_.close_imu, handle_, std::uint8_t{1});
        logger()->debug("Closed IMU");
    }
    (void)call(sdk_.stop, handle_);
    logger()->debug("Stopped provider");
    (void)call(sdk_.shutdown, handle_);
    logger()->debug("Shutdown provider");
    (void)call(sdk_.destroy, handle_);
    logger()->debug("Destroyed provider");
}

// Gives one of three results: an event, an empty optional when the slice passed without one, or
// PacketTimeout after a long silence.
ReadResult VitureOfficial::read_event() {
    auto received = events_->recv_timeout(options_.read_slice);
    if (!received) {
        // For example, with a slice of 100 ms and a limit of 5000 ms, silent calls return empty
        // until the clock stands 5000 ms past the last event. last_event_ is not reset by the
        // error, so further silent calls fail too.
        if (clock_() - last_event_ >= options_.silence_limit) {
            logger()->error("No data from the Viture SDK for {} ms", options_.silence_limit.count());
            return GlassesError{ge::PacketTimeout{}};
        }
        return std::optional<GlassesEvent>{};
    }
    // Any received event ends the silence, even if the poll below then fails.
    last_event_ = clock_();
    if (!poll_pose_) return std::optional<GlassesEvent>(std::move(received).value());

    float pose[7] = {};
    int status = 0;
    auto polled = call(sdk_.get_gl_pose_carina, handle_, pose, 0.0, &status);
    // When the poll gives no pose, the received event is passed on instead of being lost; when it
    // succeeds, the pose replaces that event.
    if (!polled || *polled != 0 || status != 0) return std::optional<GlassesEvent>(std::move(received).value());
    // The first three floats are the position and the next four the rotation, w first.
    return std::optional<GlassesEvent>(
        glasses_event::Pose{glm::vec3(pose[0], pose[1], pose[2]), glm::quat(pose[3], pose[4], pose[5], pose[6])});
}

}  // namespace glimwick
