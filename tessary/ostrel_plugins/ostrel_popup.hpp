#pragma once
// Popups: short texts shown one at a time near the bottom-left corner of the window, each
// for two seconds, in the order they were asked for. Anything asks for one by firing
// `ShowPopupTrigger`; the texts wait in `PopupQueue` while another is shown.

#include <deque>
#include <string>

#include "ostrel/app.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/observer.hpp"
#include "ostrel/params.hpp"
#include "ostrel/render/text.hpp"
#include "ostrel/time.hpp"
#include "tessary/data/app_triggers.hpp"

namespace tessary {

// Texts waiting to be shown, first in, first out.
struct PopupQueue {
    std::deque<std::string> texts;
};

// Marks the one popup text on screen and times it.
struct Popup {
    ostrel::Timer timer = ostrel::Timer::from_seconds(2.0, ostrel::TimerMode::Once);
};

void observe_show_popup_trigger(ostrel::Trigger<data::ShowPopupTrigger> trigger, ostrel::ResMut<PopupQueue> queue);
// Times the shown popup: when it has been up for its time, the next queued text takes its
// place on the same entity, or the entity goes when nothing is queued.
void popup_timer_system(ostrel::Res<ostrel::Time> time, ostrel::Commands commands, ostrel::ResMut<PopupQueue> queue,
                        ostrel::Query<Popup, ostrel::Text> popups);
// Shows the first queued text when no popup is on screen.
void show_next_popup_system(ostrel::Commands commands, ostrel::ResMut<PopupQueue> queue,
                            ostrel::Query<const Popup> popups);

struct PopupPlugin {
    void build(ostrel::App& app);
};

}  // namespace tessary
