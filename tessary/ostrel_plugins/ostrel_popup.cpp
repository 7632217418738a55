/*
 * Queues popup texts and shows them one after another on a single text entity. The observer only
 * appends to the queue; two systems take from it, the timer system first. That one swaps in the
 * next text or despawns the entity once its time is up, and the other spawns an entity when there
 * is none.
 */
#include "tessary/ostrel_plugins/ostrel_popup.hpp"

#include <utility>

#include "common/print.hpp"
#include "ostrel/system.hpp"
#include "tessary/ostrel_plugins/overlay_text.hpp"

namespace tessary {

namespace {

// The queue must not be empty, since front and pop_front on an empty deque are undefined; both
// callers test for that first.
std::string take_first(PopupQueue& queue) {
    auto text = std::move(queue.texts.front());
    queue.texts.pop_front();
    return text;
}

}  // namespace

void observe_show_popup_trigger(ostrel::Trigger<data::ShowPopupTrigger> trigger, ostrel::ResMut<PopupQueue> queue) {
    common::print_line("Queueing popup: {}", trigger->text);
    queue->texts.push_back(trigger->text);
}

void popup_timer_system(ostrel::Res<ostrel::Time> time, ostrel::Commands commands, ostrel::ResMut<PopupQueue> queue,
                        ostrel::Query<Popup, ostrel::Text> popups) {
    for (auto [entity, popup, text] : popups) {
        popup->timer.tick(time->delta);
        if (!popup->timer.finished()) continue;
        if (queue.read().texts.empty()) {
            commands.entity(entity).despawn();
            continue;
        }
        text->text = take_first(*queue);
        // Gives the new text a full period of its own.
        popup->timer.reset();
        common::print_line("Showing next popup: {}", text.read().text);
    }
}

void show_next_popup_system(ostrel::Commands commands, ostrel::ResMut<PopupQueue> queue,
                            ostrel::Query<const Popup> popups) {
    // With A and B queued together, A is spawned here and B stays queued until A's timer finishes.
    if (!popups.is_empty() || queue.read().texts.empty()) return;
    auto text = take_first(*queue);
    common::print_line("Showing popup: {}", text);
    ostrel::Node node = overlay_node();
    node.left = ostrel::Val::px(50.0f);
    node.bottom = ostrel::Val::px(50.0f);
    commands.spawn(ostrel::Text{.text = std::move(text)}, node, overlay_backing(), Popup{});
}

void PopupPlugin::build(ostrel::App& app) {
    using ostrel::fn;
    app.init_resource<PopupQueue>()
        .add_observer(fn<observe_show_popup_trigger>)
        .add_systems(ostrel::Update, fn<popup_timer_system>,
                     ostrel::system(fn<show_next_popup_system>).after(fn<popup_timer_system>));
}

}  // namespace tessary
