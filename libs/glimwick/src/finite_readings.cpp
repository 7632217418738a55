#include <cstdint>

#include "common/log.hpp"
#include "glimwick/glasses_driver.hpp"

namespace glimwick {

namespace {

// Passes everything through except readings with NaN or infinite numbers, which one bad
// packet or report can carry and which would poison the orientation filter for good.
class FiniteReadings final : public GlassesDriver {
public:
    explicit FiniteReadings(std::unique_ptr<GlassesDriver> inner) : inner_(std::move(inner)) {}

    Expected<std::string, GlassesError> serial() override { return inner_->serial(); }

    ReadResult read_event() override {
        auto result = inner_->read_event();
        if (result && result->has_value() && !is_finite(**result)) {
            ++dropped_;
            // The first drop is worth a warning; a stream of them would flood the log.
            if (dropped_ == 1) {
                common::log::get("glimwick::hid_manager")
                    ->warn("Dropped a reading with non-finite values from {}", inner_->name());
            } else {
                common::log::get("glimwick::hid_manager")
                    ->debug("Dropped a reading with non-finite values from {} ({} so far)", inner_->name(), dropped_);
            }
            return std::optional<GlassesEvent>{};
        }
        return result;
    }

    Expected<DisplayMode, GlassesError> get_display_mode() override { return inner_->get_display_mode(); }
    Expected<void, GlassesError> set_display_mode(DisplayMode mode) override { return inner_->set_display_mode(mode); }
    std::string_view name() const override { return inner_->name(); }
    std::optional<float> pitch_adjustment() const override { return inner_->pitch_adjustment(); }

private:
    std::unique_ptr<GlassesDriver> inner_;
    std::uint64_t dropped_ = 0;
};

}  // namespace

std::unique_ptr<GlassesDriver> drop_non_finite(std::unique_ptr<GlassesDriver> driver) {
    return std::make_unique<FiniteReadings>(std::move(driver));
}

}  // namespace glimwick
