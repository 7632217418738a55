/*
 * Polls the signal source each frame and turns the first signal it reports into one successful
 * exit message.
 */
#include "tessary/ostrel_plugins/stop_signals.hpp"

#include "common/print.hpp"

namespace tessary {

void StopSignalsPlugin::build(ostrel::App& app) {
    app.insert_resource(source).add_systems(ostrel::First, ostrel::fn<exit_on_stop_signal>);
}

void exit_on_stop_signal(ostrel::Res<StopSignalSource> source, ostrel::Local<bool> ending,
                         ostrel::MessageWriter<ostrel::AppExit> exit) {
    // Kept between frames: a source that goes on reporting the signal would otherwise print and
    // write the exit again.
    if (*ending) return;
    const auto signal = source->caught();
    if (!signal) return;
    *ending = true;
    common::print_line("Ending on {}", common::stop_signal_name(*signal));
    exit.write(ostrel::AppExit::success());
}

}  // namespace tessary
