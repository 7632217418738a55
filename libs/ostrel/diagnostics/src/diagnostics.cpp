/*
 * Keeps a bounded series of samples per path and feeds the frame and entity series as the app
 * runs. A plugin's build first registers its series in the shared DiagnosticsStore, then adds a
 * system to Last that writes samples by path. That order matters, because a sample for an
 * unregistered path is dropped without notice.
 */
#include <algorithm>

#include "ostrel/diagnostics/diagnostics.hpp"
#include "ostrel/ostrel.hpp"

namespace ostrel {

// The average is updated before the push, since an empty history is what marks the first sample.
// With factor 0.5, samples 10 and 20 give 10, then 15.
void Diagnostic::add_measurement(Measurement m) {
    ema_ = history_.empty() ? m.value : ema_ + smoothing_ * (m.value - ema_);
    // Taking the oldest value out of sum_ saves average() from walking the history. The
    // constructor raises a limit of 0 to 1, so a full history has a front.
    if (history_.size() == max_history_) {
        sum_ -= history_.front().value;
        history_.pop_front();
    }
    history_.push_back(m);
    sum_ += m.value;
}

std::optional<Diagnostic::Measurement> Diagnostic::measurement() const {
    if (history_.empty()) return std::nullopt;
    return history_.back();
}

std::optional<double> Diagnostic::value() const {
    if (history_.empty()) return std::nullopt;
    return history_.back().value;
}

std::optional<double> Diagnostic::average() const {
    if (history_.empty()) return std::nullopt;
    return sum_ / static_cast<double>(history_.size());
}

Diagnostic& DiagnosticsStore::add(Diagnostic d) {
    auto it = diagnostics.find(d.path());
    if (it != diagnostics.end()) return it->second;
    // The key is copied out first because d is moved from in the same call.
    auto path = d.path();
    return diagnostics.emplace(std::move(path), std::move(d)).first->second;
}

const Diagnostic* DiagnosticsStore::get(std::string_view path) const {
    auto it = diagnostics.find(path);
    return it == diagnostics.end() ? nullptr : &it->second;
}

Diagnostic* DiagnosticsStore::get_mut(std::string_view path) {
    auto it = diagnostics.find(path);
    return it == diagnostics.end() ? nullptr : &it->second;
}

void DiagnosticsStore::add_measurement(std::string_view path, Diagnostic::Measurement m) {
    if (auto* d = get_mut(path)) d->add_measurement(m);
}

namespace {

void measure_frame_time(Res<Time> time, ResMut<DiagnosticsStore> store) {
    auto& s = store.bypass_change_detection();
    const auto now = time->elapsed;
    auto* count = s.get_mut(diagnostic_paths::frame_count);
    // The count continues from its own newest sample, so a history of one is enough. It is written
    // before the early return and so includes a first frame of zero length.
    const double frames = count && count->value() ? *count->value() + 1.0 : 1.0;
    s.add_measurement(diagnostic_paths::frame_count, {now, frames});
    // The first frame has no length yet; a rate from it would be infinite.
    const double seconds = time->delta_secs_f64();
    if (seconds <= 0.0) return;
    s.add_measurement(diagnostic_paths::frame_time, {now, seconds * 1000.0});
    s.add_measurement(diagnostic_paths::fps, {now, 1.0 / seconds});
}

void measure_entity_count(World& world) {
    auto& store = world.resource<DiagnosticsStore>();
    store.add_measurement(diagnostic_paths::entity_count,
                          {world.resource<Time>().elapsed, static_cast<double>(world.entity_count())});
}

}  // namespace

void FrameTimeDiagnosticsPlugin::build(App& app) {
    auto& store = app.world().init_resource<DiagnosticsStore>();
    store.add(Diagnostic(std::string(diagnostic_paths::fps), max_history, smoothing_factor));
    store.add(Diagnostic(std::string(diagnostic_paths::frame_time), max_history, smoothing_factor));
    store.add(Diagnostic(std::string(diagnostic_paths::frame_count), 1, 0.0));
    app.add_systems(Last, fn<measure_frame_time>);
}

void EntityCountDiagnosticsPlugin::build(App& app) {
    auto& store = app.world().init_resource<DiagnosticsStore>();
    store.add(Diagnostic(std::string(diagnostic_paths::entity_count), max_history));
    app.add_systems(Last, fn<measure_entity_count>);
}

}  // namespace ostrel
