#pragma once
// Rokid glasses (Air, Max): one HID interface that streams 64-byte reports by itself, one
// combined report per sample or one report per sensor, plus key and proximity reports.
// Nothing is ever sent to the glasses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "glimwick/driver_context.hpp"
#include "glimwick/event_queue.hpp"
#include "glimwick/glasses_driver.hpp"
#include "ketterin/glasses_models.hpp"

namespace glimwick {

namespace rokid {

inline constexpr std::size_t report_size = 64;

// Turns reports into readings. One report gives at most a sample, eight key presses and a
// proximity change, so the queue never overflows when it is emptied between reports.
class Decoder {
public:
    void feed(std::span<const std::uint8_t> report);
    std::optional<GlassesEvent> next() { return events_.pop(); }
    bool empty() const { return events_.empty(); }

private:
    struct Slot {
        glm::vec3 value{0.0f};
        std::uint64_t timestamp = 0;
    };
    void keys(std::uint8_t bits);
    void proximity(std::uint8_t byte);
    void one_sensor(std::span<const std::uint8_t, report_size> report);

    EventQueue<16> events_;
    std::optional<Slot> accel_;
    std::optional<Slot> gyro_;
    std::optional<Slot> magnet_;
    std::uint8_t keys_ = 0;
    bool proximity_ = false;
};

// `Max` when the product text says so, otherwise `Air`.
ketterin::RokidModel model_of_product(const std::optional<std::string>& product);

}  // namespace rokid

class Rokid final : public GlassesDriver {
public:
    static OpenResult open(const DriverContext& context);

    Rokid(std::unique_ptr<HidConnection> connection, ketterin::RokidModel model);

    Expected<std::string, GlassesError> serial() override { return std::string("Rokid"); }
    ReadResult read_event() override;
    Expected<void, GlassesError> set_display_mode(DisplayMode) override {
        return GlassesError{glasses_error::NotImplemented{}};
    }
    std::string_view name() const override { return ketterin::model_name(model_); }

private:
    std::unique_ptr<HidConnection> connection_;
    ketterin::RokidModel model_;
    rokid::Decoder decoder_;
    std::array<std::uint8_t, rokid::report_size> report_{};
};

}  // namespace glimwick
