// Desktop layout writes on X: changes are staged here and handed to RandR in one go, so a
// refused entry leaves the desktop as it was.

#include "corvell/monitors/monitor_handler.hpp"

#include "common/print.hpp"

namespace corvell {

namespace {

// The display-change codes the write-back reports.
constexpr std::int32_t kChangeSuccessful = 0;
constexpr std::int32_t kChangeFailed = -1;
constexpr std::int32_t kChangeBadParam = -5;

// Staging only records a move; the desktop changes when apply hands the list to trevolt. Reads
// take a new listing each time, so they report where a monitor really is and not where it is
// staged to go, which the restore after a failed apply depends on.
class RandrLayoutBackend final : public DisplayLayoutBackend {
public:
    std::vector<Device> attached_devices() override {
        std::vector<Device> out;
        auto monitors = trevolt::list_display_monitors();
        if (!monitors) return out;
        std::uint32_t index = 0;
        for (const auto& m : *monitors) {
            const std::string kind = m.has_outputs ? "RandR output monitor" : "RandR virtual monitor";
            // A monitor with a friendly name reads like "DELL U2720Q (RandR output monitor)";
            // without one, the kind stands alone.
            out.push_back({index++, m.name, m.friendly_name ? *m.friendly_name + " (" + kind + ")" : kind});
        }
        return out;
    }

    std::optional<DisplayPosition> read_current_settings(const std::string& device) override {
        auto monitors = trevolt::list_display_monitors();
        if (!monitors) return std::nullopt;
        for (const auto& m : *monitors) {
            if (m.name == device) return DisplayPosition{m.x, m.y};
        }
        // An unlisted name and a failed listing give the same answer, none.
        return std::nullopt;
    }

    std::int32_t stage_position(const std::string& device, std::int32_t x, std::int32_t y) override {
        // Only an empty name is refused at this stage; an unknown one is accepted and goes to
        // trevolt with the rest.
        if (device.empty()) return kChangeBadParam;
        staged_.push_back({device, x, y});
        return kChangeSuccessful;
    }

    std::int32_t apply() override {
        // Emptied before the call, so after a refusal the restoring moves start from a clean list
        // and the refused ones are not sent again.
        auto moves = std::move(staged_);
        staged_.clear();
        auto result = trevolt::move_monitors(moves);
        if (!result) {
            common::print_line("RandR refused the layout: " + result.error());
            return kChangeFailed;
        }
        return kChangeSuccessful;
    }

private:
    std::vector<trevolt::MonitorMove> staged_;
};

}  // namespace

std::unique_ptr<DisplayLayoutBackend> make_randr_layout_backend() { return std::make_unique<RandrLayoutBackend>(); }

}  // namespace corvell
