#pragma once
// The VITURE backend that drives the glasses through the vendor's SDK: the library is found
// and loaded at run time, its device provider started for the glasses' product id, and the
// motion data arrives in callbacks on the SDK's own thread. The callbacks hand each reading
// to the bridge thread through one process-wide channel of 128 readings.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/channel.hpp"
#include "glimwick/driver_context.hpp"
#include "glimwick/viture.hpp"
#include "glimwick/viture_sdk/bindings.hpp"

namespace glimwick {

namespace viture_sdk {

inline constexpr std::size_t event_channel_capacity = 128;
// How long a callback waits for room before it drops its reading: a bridge that stopped
// reading must not hold the SDK's thread, or the SDK could not be shut down.
inline constexpr std::chrono::milliseconds callback_send_wait{10};

struct EventChannel {
    common::Sender<GlassesEvent> sender;
    common::Receiver<GlassesEvent> receiver;
};

// The process-wide channel, created on the first call and never torn down. Callbacks that
// run before it exists drop their readings.
EventChannel& event_channel();

// Readings the callbacks dropped because the channel stayed full.
std::uint64_t dropped_events();

struct FoundLibrary {
    std::filesystem::path path;
    bool searched = false;  // found by the search rather than named by `VITURE_SDK_PATH`
};

// `VITURE_SDK_PATH` when set (and nothing else), else the first entry of the working
// folder, then of its "viture_sdk" folder, whose name starts with "libglasses", "glasses"
// or "viture_glasses".
Expected<FoundLibrary, GlassesError> find_library(const VitureOptions& options);

// The callbacks the SDK calls on its own thread; the first argument is the float array.
void gen1_imu_raw_callback(float* data, std::uint64_t timestamp, std::uint64_t vsync);
void gen2_imu_raw_callback(float* data, std::uint64_t timestamp, std::uint64_t vsync);
void gen1_imu_pose_callback(float* data, std::uint64_t timestamp);
void carina_imu_callback(float* data, double timestamp);

// A sample stamped with the wall clock; the magnetometer is left out when all three of its
// values are zero.
void send_viture_imu_event(const glm::vec3& gyroscope, const glm::vec3& accelerometer, const glm::vec3& magnetometer,
                           bool has_magnetometer);

}  // namespace viture_sdk

class VitureOfficial final : public VitureBackend {
public:
    VitureOfficial(viture_sdk::VendorSdkBindings sdk, XrDeviceProviderHandle handle, std::int32_t product_id,
                   std::int32_t device_type, bool poll_pose, const DriverContext& context);
    ~VitureOfficial() override;
    VitureOfficial(const VitureOfficial&) = delete;
    VitureOfficial& operator=(const VitureOfficial&) = delete;

    // The next reading of the callbacks; with `poll_pose`, the SDK's pose instead when it has
    // one. Nothing within one read slice is an empty reading; nothing for the silence limit
    // means the glasses are gone.
    ReadResult read_event() override;

    std::int32_t product_id() const { return product_id_; }
    std::int32_t device_type() const { return device_type_; }
    bool poll_pose() const { return poll_pose_; }

private:
    viture_sdk::VendorSdkBindings sdk_;
    XrDeviceProviderHandle handle_;
    std::int32_t product_id_;
    std::int32_t device_type_;
    bool poll_pose_;
    common::Receiver<GlassesEvent>* events_;
    Clock clock_;
    VitureOptions options_;
    std::chrono::steady_clock::time_point last_event_;
};

Expected<std::unique_ptr<VitureOfficial>, GlassesError> load_vendor_sdk(const DriverContext& context,
                                                                        std::uint16_t product_id);

}  // namespace glimwick
