#include "tessary/ostrel_plugins/ostrel_glasses_manager.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/json.hpp"
#include "corvell/storage/storage_manager.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/failure_line.hpp"
#include "tessary/ostrel_plugins/bridge_pump.hpp"
#include "tessary/ostrel_plugins/overlay_text.hpp"

namespace tessary {

namespace {

using ketterin::FusionEvent;
namespace ev = ketterin::fusion_event;
namespace cm = lassock::client_message;

auto& log() {
    static const auto logger = common::log::get("tessary::ostrel_plugins::ostrel_glasses_manager");
    return *logger;
}

// The camera rotation for a head pose: the turn since the reference, per axis inverted and
// scaled, on top of the camera's base rotation. The same for every camera.
glm::quat turned_camera(const data::GlassState& state, const glm::quat& orientation) {
    auto angles = common::math::yxz_from_quat(glm::conjugate(state.glasses_reference) * orientation);
    if (state.invert_yaw) angles.yaw = -angles.yaw;
    if (state.invert_pitch) angles.pitch = -angles.pitch;
    if (state.invert_roll) angles.roll = -angles.roll;
    return state.camera_base_rotation * common::math::quat_from_yxz(angles.yaw * state.yaw_sensitivity,
                                                                    angles.pitch * state.pitch_sensitivity,
                                                                    angles.roll * state.roll_sensitivity);
}

// The first position only anchors tracking where the camera stands; later ones move the
// camera by their offset from that anchor, turned like the camera. Glasses report y down.
void follow_position(data::GlassState& state, ostrel::Mut<ostrel::Transform>& transform, const glm::vec3& position,
                     ostrel::Commands& commands) {
    const glm::vec3 scaled = position * state.six_dof_sensitivity;
    if (!state.last_scaled_position) {
        log().info("Starting 6dof tracking");
        state.last_scaled_position = scaled;
        state.position_reference = scaled;
        state.reference_world_position = transform.read().translation;
        commands.trigger(data::ShowPopupTrigger{"6dof tracking activated"});
        return;
    }
    state.last_scaled_position = scaled;
    const glm::vec3 offset = scaled - state.position_reference;
    transform->translation = state.reference_world_position +
                             state.camera_base_rotation * glm::vec3(offset.x, -offset.y, offset.z);
}

// Returns false when the update was dropped, which ends the drain for this step.
bool apply_orientation(const ev::UpdateImu& update, ostrel::OptResMut<GlassStateResource>& glass_state,
                       ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>>& cameras,
                       ostrel::Commands& commands) {
    if (!glass_state || glass_state.read().get().pause_3dof) return false;
    auto& state = glass_state->get_mut();
    state.quat = update.orientation;
    const glm::quat rotation = turned_camera(state, update.orientation);
    const bool follow = update.position && !state.pause_6dof;
    for (auto [entity, transform] : cameras) {
        transform->rotation = rotation;
        if (follow) follow_position(state, transform, *update.position, commands);
    }
    return true;
}

ostrel::Text calibration_text_component(float progress) {
    ostrel::Text text;
    text.text = calibration_text(progress);
    return text;
}

// One run of the loader over the events of a step. The state it reads is the one that
// existed when the run started; inserts and removals it queues land after the step.
class LoaderRun {
public:
    LoaderRun(ostrel::Commands& commands, ostrel::OptResMut<GlassStateResource>& glass_state,
              ostrel::Query<ostrel::Text, ostrel::With<CalibrationProgress>>& calibration_texts,
              ostrel::MessageWriter<lassock::ClientMessage>& client_messages, PendingFusionEvents& pending)
        : commands_(commands),
          glass_state_(glass_state),
          client_messages_(client_messages),
          pending_(pending),
          state_present_(static_cast<bool>(glass_state)) {
        for (auto [entity, text] : calibration_texts) texts_.push_back({entity, text});
    }

    void handle(const FusionEvent& event) {
        std::visit([this](const auto& e) { on(e); }, static_cast<const FusionEvent::variant&>(event));
    }

private:
    // A calibration text seen by this run: found by the query (written in place), or spawned
    // earlier in this run (its component is replaced through commands).
    struct LiveText {
        ostrel::Entity entity;
        ostrel::Mut<ostrel::Text> text;
    };

    // Marks the record changed only when an event actually touches it.
    data::GlassState* state() { return glass_state_ ? &glass_state_->get_mut() : nullptr; }

    void popup(std::string text) { commands_.trigger(data::ShowPopupTrigger{std::move(text)}); }

    void on(const ev::CalibrationProgress& e) {
        if (auto* s = state()) s->calibration_progress = e.progress;
        for (auto& live : texts_) {
            if (live.text) {
                live.text->text = calibration_text(e.progress);
            } else {
                commands_.entity(live.entity).insert(calibration_text_component(e.progress));
            }
        }
    }

    void on(const ev::CalibrationStarted& e) {
        if (e.started) {
            if (auto* s = state()) s->is_calibrating = true;
            if (!texts_.empty()) return;
            client_messages_.write(cm::CalibrationStarted{});
            // On the popups' backing: white letters alone vanish over a white page.
            ostrel::Node node = overlay_node();
            node.left = ostrel::Val::px(100.0f);
            node.top = ostrel::Val::px(100.0f);
            const auto entity =
                commands_.spawn(node, calibration_text_component(0.0f), overlay_backing(), CalibrationProgress{}).id();
            texts_.push_back({entity, {}});
            return;
        }
        if (auto* s = state()) {
            s->is_calibrating = false;
            s->calibration_progress.reset();
        }
        for (const auto& live : texts_) {
            commands_.entity(live.entity).despawn();
            client_messages_.write(cm::CalibrationComplete{});
        }
        texts_.clear();
    }

    void on(const ev::GlassConnected& e) {
        if (state_present_) {
            // The record in memory holds tracking state a reload would throw away. Later
            // events of the step are still handled: a disconnection behind this report
            // must not leave the state of absent glasses behind.
            common::print_line("No need to spawn glasses local state");
            return;
        }
        auto loaded = corvell::load_persistent(data::glass_state_persistent_name(e.name),
                                               data::GlassState::default_for(data::glasses_file_key(e.name)));
        common::print_line("Glasses local state: " + corvell::json::to_debug(loaded.get()));
        commands_.insert_resource(std::move(loaded));
        state_present_ = true;
        popup("Glasses connected");
    }

    void on(const ev::GlassDisconnected& e) {
        common::print_line("Glasses disconnected: " + e.name);
        popup("Glasses disconnected");
        // Also when the state was only loaded earlier in this step: the removal is queued
        // behind the insert, so glasses that connect and fail at once leave no state.
        if (state_present_) {
            commands_.remove_resource<GlassStateResource>();
            state_present_ = false;
        }
    }

    void on(const ev::Calibrated& e) {
        // A reset while a window runs ends that window, which says nothing more of its own:
        // its text and state go, and the companion hears of its end, as after a stop.
        if (!e.calibrated && (!texts_.empty() || (glass_state_ && glass_state_.read().get().is_calibrating))) {
            on(ev::CalibrationStarted{false});
        }
        common::print_line("Glasses calibrated: {}", e.calibrated);
        if (auto* s = state()) {
            s->is_calibrated = e.calibrated;
            return;
        }
        // Not once the X server is gone: the app is ending, and the state comes no more.
        data::print_failure("tessary::ostrel_plugins::ostrel_glasses_manager", "Failed to update calibration status");
        pending_.events.emplace_back(e);
    }

    void on(const ev::Error& e) { popup(e.message); }

    // The window's end and `Calibrated` with false came before it; the calibration in use is
    // the one from before the window, and the menu offers what fits that one.
    void on(const ev::CalibrationRefused& e) {
        popup(std::string(calibration_refused_popup));
        on(ev::Calibrated{e.calibrated});
    }

    void on(const ev::UpdateImu&) {}

    ostrel::Commands& commands_;
    ostrel::OptResMut<GlassStateResource>& glass_state_;
    ostrel::MessageWriter<lassock::ClientMessage>& client_messages_;
    PendingFusionEvents& pending_;
    std::vector<LiveText> texts_;
    // Whether the state exists once this run's queued inserts and removals are applied.
    bool state_present_;
};

}  // namespace

void GlassesManagerPlugin::build(ostrel::App& app) {
    // The application core registers these first; registering again keeps its stores and
    // lets the manager stand in a world without it.
    app.add_message<ketterin::FusionCommand>()
        .add_message<ketterin::FusionEvent>()
        .add_message<lassock::ClientMessage>()
        .add_systems(ostrel::FixedPreUpdate, ostrel::fn<glasses_event_system>)
        .add_systems(ostrel::FixedUpdate, ostrel::fn<glass_state_loader>);
}

void glasses_event_system(ostrel::Commands commands,
                          ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>> cameras,
                          ostrel::OptResMut<GlassStateResource> glass_state,
                          ostrel::MessageWriter<ketterin::FusionEvent> events,
                          ostrel::MessageReader<ketterin::FusionCommand> fusion_commands,
                          ostrel::ResMut<fennick::Fennick> fennick) {
    pump_bridge(fusion_commands, fennick, [&](FusionEvent event) {
        if (const auto* update = std::get_if<ev::UpdateImu>(&event)) {
            // While updates are dropped, one per step is taken: the rest wait in the channel
            // and hold the bridge to the engine's pace.
            return apply_orientation(*update, glass_state, cameras, commands);
        }
        events.write(std::move(event));
        return true;
    });
}

void glass_state_loader(ostrel::Commands commands, ostrel::MessageReader<ketterin::FusionEvent> events,
                        ostrel::OptResMut<GlassStateResource> glass_state,
                        ostrel::Query<ostrel::Text, ostrel::With<CalibrationProgress>> calibration_texts,
                        ostrel::MessageWriter<lassock::ClientMessage> client_messages,
                        ostrel::Local<PendingFusionEvents> pending) {
    std::vector<FusionEvent> step_events;
    if (glass_state && !pending->events.empty()) {
        // Oldest first and ahead of this step's events, so the latest report wins.
        for (auto& waiting : pending->events) {
            common::print_line("Adding pending fusion event to query: " + corvell::json::to_debug(waiting));
            step_events.push_back(std::move(waiting));
        }
        pending->events.clear();
    }
    for (const FusionEvent& event : events.read()) step_events.push_back(event);

    LoaderRun run(commands, glass_state, calibration_texts, client_messages, pending.get());
    for (const auto& event : step_events) run.handle(event);
}

std::string calibration_text(float progress) {
    const float percent = std::trunc(progress * 100.0f);
    const int clamped = std::isnan(percent) ? 0
                        : percent <= 0.0f   ? 0
                        : percent >= 255.0f ? 255
                                            : static_cast<int>(percent);
    return fmt::format("Calibrating {}%", clamped);
}

}  // namespace tessary
