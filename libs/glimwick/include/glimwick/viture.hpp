#pragma once
// VITURE glasses. `Viture` is the driver; it holds one backend chosen when it opens: the
// vendor's SDK when it can be loaded, else `VitureCustom`, which speaks the glasses' own HID
// protocol (commands on interface 1, orientation reports on interface 0). The Luma Ultra
// and the Beast only work through the SDK.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/repeat_limit.hpp"
#include "glimwick/checksums.hpp"
#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "ketterin/glasses_models.hpp"

namespace glimwick {

// Where a `Viture` gets its readings from.
class VitureBackend {
public:
    virtual ~VitureBackend() = default;
    virtual ReadResult read_event() = 0;
};

namespace viture {

inline constexpr std::size_t packet_size = 64;
inline constexpr std::size_t max_data_size = 46;
inline constexpr std::uint8_t imu_switch_command = 0x15;
inline constexpr std::uint8_t imu_frequency_command = 0x18;

// Report number 0, then 0xFF 0xFE, the CRC-16/XMODEM of bytes 4 to 18, length 13, the
// command id and its one-byte argument at offset 18.
std::array<std::uint8_t, packet_size + 1> build_command_packet(std::uint8_t command, std::uint8_t data);

struct CommandResponse {
    std::uint16_t cmd_id = 0;
    std::array<std::uint8_t, max_data_size> data_bytes{};
    std::uint8_t data_size = 0;
    bool crc_ok = false;

    std::span<const std::uint8_t> data() const { return std::span(data_bytes).first(data_size); }
};

// A response or sensor report out of `buffer`, of which `received` bytes came from the
// device. Problems go to `report` (standard error when none is given); a rejected packet gives
// nothing. A wrong CRC is reported and the packet still used.
std::optional<CommandResponse> parse_response(const Crc16Table& table, std::span<const std::uint8_t> buffer,
                                              std::size_t received);
std::optional<CommandResponse> parse_response(const Crc16Table& table, std::span<const std::uint8_t> buffer,
                                              std::size_t received,
                                              const std::function<void(const std::string&)>& report);

struct SensorOrientation {
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};  // in our frame
    // Set when angles gave no usable rotation and the identity stood in: their norm.
    std::optional<float> rejected_norm;
};

// The orientation of a sensor report's data: a quaternion from 36 bytes on, three angles in
// degrees from 12; nothing below 12.
std::optional<SensorOrientation> sensor_orientation(std::span<const std::uint8_t> data);

// Failed sensor reads in a row after which the glasses count as gone.
inline constexpr int max_failed_reads = FailedReadRun::limit;

}  // namespace viture

class VitureCustom final : public VitureBackend {
public:
    static Expected<std::unique_ptr<VitureCustom>, GlassesError> open(const DriverContext& context);

    VitureCustom(std::unique_ptr<HidConnection> command, std::unique_ptr<HidConnection> sensor);
    ~VitureCustom() override;
    VitureCustom(const VitureCustom&) = delete;
    VitureCustom& operator=(const VitureCustom&) = delete;

    Expected<void, GlassesError> set_imu(bool on);
    ReadResult read_event() override;

private:
    std::unique_ptr<HidConnection> command_;
    std::unique_ptr<HidConnection> sensor_;
    Crc16Table crc_table_;
    std::array<std::uint8_t, viture::packet_size> buffer_{};
    FailedReadRun failed_reads_;
    // Glasses that keep sending reports this backend cannot use would otherwise cost a line or
    // two per report, hundreds a second: the first is said, then a count once a second.
    common::RepeatLimiter rejected_responses_;
    common::RepeatLimiter unparsed_reports_;
    common::RepeatLimiter empty_reports_;
    common::RepeatLimiter rejected_angles_;
};

// The SDK backend for this product id, else (except for the models that need the SDK) the
// own-protocol backend.
Expected<std::unique_ptr<VitureBackend>, GlassesError> create_viture_backend(const DriverContext& context,
                                                                             std::uint16_t product_id,
                                                                             ketterin::VitureModel model);

class Viture final : public GlassesDriver {
public:
    // Tries the VITURE product ids of the HID list, then those only the USB list shows.
    static OpenResult open(const DriverContext& context);

    Viture(std::unique_ptr<VitureBackend> backend, ketterin::VitureModel model);

    ReadResult read_event() override { return backend_->read_event(); }
    std::string_view name() const override { return ketterin::model_name(model_); }
    std::optional<float> pitch_adjustment() const override { return ketterin::pitch_adjustment(model_); }

    ketterin::VitureModel model() const { return model_; }
    VitureBackend& backend() { return *backend_; }

private:
    std::unique_ptr<VitureBackend> backend_;
    ketterin::VitureModel model_;
};

}  // namespace glimwick
