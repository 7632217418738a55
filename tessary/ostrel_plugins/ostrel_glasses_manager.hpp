#pragma once
// The engine's end of the head-tracking bridge in the windowed mode. Once per fixed step it
// hands queued `FusionCommand`s to the bridge, takes every waiting bridge event without
// blocking, turns (and, with positions, moves) every camera itself, and passes the other
// events on as `FusionEvent` messages. A second system turns those messages into the
// persisted `GlassState`, the on-screen calibration text, popups and the companion's
// `ClientMessage`s.

#include <string>
#include <string_view>
#include <vector>

#include "fennick/fennick.hpp"
#include "ketterin/events.hpp"
#include "lassock/messages.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/text.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

// Marks the calibration text; at most one exists, from a started calibration to its end.
struct CalibrationProgress {};

// `Calibrated` reports that came while no glasses state existed, oldest first; they are
// applied in the first step that has the state.
struct PendingFusionEvents {
    std::vector<ketterin::FusionEvent> events;
};

struct GlassesManagerPlugin {
    void build(ostrel::App& app);
};

void glasses_event_system(ostrel::Commands commands,
                          ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>> cameras,
                          ostrel::OptResMut<GlassStateResource> glass_state,
                          ostrel::MessageWriter<ketterin::FusionEvent> events,
                          ostrel::MessageReader<ketterin::FusionCommand> fusion_commands,
                          ostrel::ResMut<fennick::Fennick> fennick);

void glass_state_loader(ostrel::Commands commands, ostrel::MessageReader<ketterin::FusionEvent> events,
                        ostrel::OptResMut<GlassStateResource> glass_state,
                        ostrel::Query<ostrel::Text, ostrel::With<CalibrationProgress>> calibration_texts,
                        ostrel::MessageWriter<lassock::ClientMessage> client_messages,
                        ostrel::Local<PendingFusionEvents> pending);

// Shown when a calibration is refused: without it the user, wearing the glasses, sees the
// progress text go as on success.
inline constexpr std::string_view calibration_refused_popup =
    "Calibration failed: keep the glasses still and calibrate again";

// "Calibrating {}%" for a progress share: truncated to a whole percentage and held to
// 0..255, so a share above 1 never wraps and a NaN reads 0.
std::string calibration_text(float progress);

}  // namespace tessary
