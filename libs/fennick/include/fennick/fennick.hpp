#pragma once
// The head-tracking bridge: one thread that owns the glasses driver, turns its readings
// into orientations and hands them to the engine. Two channels are the only link: commands
// in (5 slots), events out (64 slots).

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/channel.hpp"
#include "common/repeat_limit.hpp"
#include "corvell/kinds/ar_device_type.hpp"
#include "corvell/kinds/imu_filter_type.hpp"
#include "fennick/fusion_data.hpp"
#include "glimwick/glasses_driver.hpp"
#include "ketterin/events.hpp"

namespace fennick {

// How the bridge opens glasses: one kind, or the first found. A seam so tests hand in a
// scripted driver; the program uses the real detection.
struct GlassesSource {
    std::function<glimwick::OpenResult(corvell::ArDeviceType)> open_kind;
    std::function<glimwick::OpenResult()> open_any;

    static GlassesSource system();
};

struct BridgeSettings {
    std::optional<corvell::ArDeviceType> kind;  // none: whichever glasses are found first
    std::string storage_folder;
    corvell::ImuFilterType filter;
    GlassesSource glasses = GlassesSource::system();
    std::shared_ptr<Clock> clock = steady_clock();
};

// The engine resource owning the engine's ends of the bridge channels.
//
// The engine never waits for the bridge. The bridge takes commands only between two driver
// readings (and none while it opens the glasses), so commands the 5-slot channel has no room
// for wait here, in order, and are handed over as room comes, once per fixed step. A command
// is dropped only with a line that says why: this queue was full, or the bridge has ended.
class Fennick {
public:
    static constexpr std::size_t command_capacity = 5;
    static constexpr std::size_t event_capacity = 64;
    // Commands kept on the engine side while the bridge's channel is full. A burst beyond this
    // (a thousand recenters in one frame) is not something a user means.
    static constexpr std::size_t queued_command_limit = 1000;

    static Fennick start(std::optional<corvell::ArDeviceType> kind, std::string storage_folder,
                         corvell::ImuFilterType filter);
    static Fennick start(BridgeSettings settings);

    // The engine's ends of channels whose other ends someone else holds: how engine-side code
    // is tested without a bridge thread.
    static Fennick connected(common::Sender<ketterin::FusionCommand> commands,
                             common::Receiver<ketterin::FusionEvent> events) {
        return Fennick(std::move(commands), std::move(events));
    }

    // Queues the command behind those still waiting and hands over, without waiting, what the
    // bridge has room for.
    void send_command(ketterin::FusionCommand command);
    // Hands over, without waiting, as many waiting commands as the bridge has room for.
    void hand_over_commands();
    std::size_t waiting_commands() const { return waiting_.size(); }

    common::Receiver<ketterin::FusionEvent>& event_receiver() { return event_receiver_; }

private:
    Fennick(common::Sender<ketterin::FusionCommand> commands, common::Receiver<ketterin::FusionEvent> events)
        : command_sender_(std::move(commands)), event_receiver_(std::move(events)) {}

    common::Sender<ketterin::FusionCommand> command_sender_;
    common::Receiver<ketterin::FusionEvent> event_receiver_;
    std::deque<ketterin::FusionCommand> waiting_;
    common::RepeatLimiter queue_full_reports_;
    common::RepeatLimiter bridge_gone_reports_;
};

}  // namespace fennick
