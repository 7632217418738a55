/*
 * Catches keyboard and mouse input through a hook on its own thread and turns it into hotkey
 * events. The hook thread translates keys into engine codes and sends them, with the buttons,
 * through a channel. An update system drains that channel into a matcher, which remembers the held
 * keys between runs and reports the bindings a press completes; a second system acts on the
 * reported events. The thread shares a control object with the resource that owns it, and through
 * that object it is stopped before it is joined.
 */
#include "tessary/ostrel_plugins/ostrel_hotkey.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/log.hpp"
#include "common/print.hpp"
#include "ostrel/system.hpp"
#include "tessary/data/failure_line.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"

namespace tessary {

namespace {

using data::HotKeyEvent;
using wendle::NamedKey;

// The hook keys whose engine code has another name.
std::optional<ostrel::KeyCode> renamed(NamedKey key) {
    using ostrel::KeyCode;
    // An empty result does not mean an unknown key: the caller then tries the key's own name. Some
    // hook keys share a code, such as Junja and Final, so a binding cannot tell them apart.
    switch (key) {
        case NamedKey::Alt: return KeyCode::AltLeft;
        case NamedKey::AltGr: return KeyCode::AltRight;
        case NamedKey::DownArrow: return KeyCode::ArrowDown;
        case NamedKey::LeftArrow: return KeyCode::ArrowLeft;
        case NamedKey::MetaLeft: return KeyCode::SuperLeft;
        case NamedKey::MetaRight: return KeyCode::SuperRight;
        case NamedKey::Return: return KeyCode::Enter;
        case NamedKey::RightArrow: return KeyCode::ArrowRight;
        case NamedKey::UpArrow: return KeyCode::ArrowUp;
        case NamedKey::BackQuote: return KeyCode::Backquote;
        case NamedKey::Num1: return KeyCode::Digit1;
        case NamedKey::Num2: return KeyCode::Digit2;
        case NamedKey::Num3: return KeyCode::Digit3;
        case NamedKey::Num4: return KeyCode::Digit4;
        case NamedKey::Num5: return KeyCode::Digit5;
        case NamedKey::Num6: return KeyCode::Digit6;
        case NamedKey::Num7: return KeyCode::Digit7;
        case NamedKey::Num8: return KeyCode::Digit8;
        case NamedKey::Num9: return KeyCode::Digit9;
        case NamedKey::Num0: return KeyCode::Digit0;
        case NamedKey::LeftBracket: return KeyCode::BracketLeft;
        case NamedKey::RightBracket: return KeyCode::BracketRight;
        case NamedKey::SemiColon: return KeyCode::Semicolon;
        case NamedKey::BackSlash: return KeyCode::Backslash;
        case NamedKey::Dot: return KeyCode::Period;
        case NamedKey::KpReturn: return KeyCode::NumpadEnter;
        case NamedKey::KpMinus: return KeyCode::NumpadSubtract;
        case NamedKey::KpPlus: return KeyCode::NumpadAdd;
        case NamedKey::KpMultiply: return KeyCode::NumpadMultiply;
        case NamedKey::KpDivide: return KeyCode::NumpadDivide;
        case NamedKey::KpDecimal: return KeyCode::NumpadDecimal;
        case NamedKey::KpEqual: return KeyCode::NumpadEqual;
        case NamedKey::KpComma: return KeyCode::NumpadComma;
        case NamedKey::Kp0: return KeyCode::Numpad0;
        case NamedKey::Kp1: return KeyCode::Numpad1;
        case NamedKey::Kp2: return KeyCode::Numpad2;
        case NamedKey::Kp3: return KeyCode::Numpad3;
        case NamedKey::Kp4: return KeyCode::Numpad4;
        case NamedKey::Kp5: return KeyCode::Numpad5;
        case NamedKey::Kp6: return KeyCode::Numpad6;
        case NamedKey::Kp7: return KeyCode::Numpad7;
        case NamedKey::Kp8: return KeyCode::Numpad8;
        case NamedKey::Kp9: return KeyCode::Numpad9;
        case NamedKey::VolumeUp: return KeyCode::AudioVolumeUp;
        case NamedKey::VolumeDown: return KeyCode::AudioVolumeDown;
        case NamedKey::VolumeMute: return KeyCode::AudioVolumeMute;
        case NamedKey::Function: return KeyCode::Fn;
        case NamedKey::Apps: return KeyCode::ContextMenu;
        case NamedKey::Cancel: return KeyCode::Abort;
        case NamedKey::Clear: return KeyCode::NumpadClear;
        case NamedKey::Kana: return KeyCode::KanaMode;
        case NamedKey::Hangul: return KeyCode::Lang1;
        case NamedKey::Junja: return KeyCode::NonConvert;
        case NamedKey::Final: return KeyCode::NonConvert;
        case NamedKey::Hanja: return KeyCode::Lang2;
        case NamedKey::Hanji: return KeyCode::Lang2;
        case NamedKey::Print: return KeyCode::PrintScreen;
        default: return std::nullopt;
    }
}

// Compares as sets, by checking inclusion both ways. Held K, Ctrl matches a binding of Ctrl, K in
// spite of the order, while held Ctrl, Shift, K does not, because Shift is missing from the
// binding. An empty binding never matches here, since the matcher calls this with at least one key
// held.
bool same_keys(const data::KeyCombination& binding, const std::vector<ostrel::Key>& held) {
    const auto within = [](const auto& from, const auto& to) {
        return std::all_of(from.begin(), from.end(),
                           [&](const ostrel::Key& k) { return std::find(to.begin(), to.end(), k) != to.end(); });
    };
    return within(binding, held) && within(held, binding);
}

}  // namespace

HookThread::~HookThread() {
    if (!thread_.joinable()) return;
    // The stop has to come first: join() waits for the hook thread to finish, and the thread stays
    // in its listening call until told to end. Without the join, destroying a joinable std::thread
    // would terminate the process.
    control_->stop();
    thread_.join();
}

std::optional<ostrel::KeyCode> engine_key_from_hook_key(const wendle::HookKey& key) {
    if (const auto* named = key.named()) {
        // Turned away before both lookups, so these two stay unknown even if an engine key bears
        // the same name.
        if (*named == NamedKey::Execute || *named == NamedKey::Separator) {
            common::print_line("Unknown key: " + wendle::debug_text(key));
            return std::nullopt;
        }
        // The table goes before the name lookup: Return becomes Enter here, and only keys the
        // table lacks are looked up by name.
        if (auto code = renamed(*named)) return code;
        if (auto code = ostrel::key_code_from_name(wendle::named_key_name(*named))) return code;
        common::print_line("Unknown key: " + wendle::debug_text(key));
        return std::nullopt;
    }
    if (const auto* unknown = std::get_if<wendle::UnknownKey>(&key)) {
        common::print_line("Unknown key: " + std::to_string(unknown->code));
        return std::nullopt;
    }
    // Only a RawKey is expected at this point. std::get throws on any other alternative, so a new
    // kind of key needs its own branch above.
    common::print_line("Raw key: " + wendle::debug_text(std::get<wendle::RawKey>(key)));
    return std::nullopt;
}

std::vector<HotKeyEvent> HotkeyMatcher::take(const HookInput& input, const data::GlobalHotKeys& bindings) {
    std::vector<HotKeyEvent> fired;
    if (const auto* button = std::get_if<wendle::HookButton>(&input.input)) {
        // Buttons are not tracked as held: each press fires every event bound to that button,
        // whatever keys are down, and the release does nothing.
        if (input.state == HookInput::State::Release) return fired;
        for (const auto& [event, shortcut] : bindings.mouse_shortcuts) {
            if (shortcut && *shortcut == *button) fired.push_back(event);
        }
        return fired;
    }
    const ostrel::Key& key = std::get<ostrel::Key>(input.input);
    // A release only shrinks the held set and never fires. Letting go of Shift while Ctrl, Shift,
    // K are down leaves Ctrl, K held without triggering a binding for those two.
    if (input.state == HookInput::State::Release) {
        held_keys_.erase(std::remove(held_keys_.begin(), held_keys_.end(), key), held_keys_.end());
        return fired;
    }
    // A press of a key already held is a repeat and must not fire again. With Ctrl, K bound,
    // pressing Ctrl fires nothing, K then fires once, and further K presses are ignored until K is
    // released. Pressing K again after that fires once more, as Ctrl is still held.
    if (std::find(held_keys_.begin(), held_keys_.end(), key) != held_keys_.end()) return fired;
    held_keys_.push_back(key);
    for (const auto& [event, combination] : bindings.hotkeys) {
        // An event without a combination is skipped. Events that share a combination all fire, in
        // the order of the bindings.
        if (combination && same_keys(*combination, held_keys_)) fired.push_back(event);
    }
    return fired;
}

void HotkeyPlugin::build(ostrel::App& app) {
    // Both systems need the channel's receiver, or the events drawn from it, so they run only once
    // init_hotkeys has inserted HotkeysManager, and only while keys are not blocked.
    app.add_message<HotKeyEvent>()
        .add_message<lassock::ClientMessage>()
        .add_systems(ostrel::Startup, ostrel::fn<init_hotkeys>)
        .add_systems(ostrel::Update, ostrel::group(ostrel::fn<listen_for_hotkeys>, ostrel::fn<hot_key_system>)
                                         .run_if(ostrel::resource_exists<HotkeysManager>())
                                         .run_if(ostrel::not_(ostrel::fn<should_block_keys>)));
}

void init_hotkeys(ostrel::Commands commands) {
    auto [sender, receiver] = common::unbounded_channel<HookInput>();
    commands.insert_resource(HotkeysManager{std::move(receiver)});
    common::log::get("tessary::ostrel_plugins::ostrel_hotkey")->info("Starting to listen for middle button clicks");
    auto control = std::make_shared<wendle::ListenControl>();
    // The control is copied into the thread and moved into HookThread afterwards, so both hold the
    // same object; moving it here would leave the owner nothing to stop the listener with.
    std::thread thread(input_hook_thread, std::move(sender), control);
    commands.insert_resource(HookThread(std::move(thread), std::move(control)));
}

void input_hook_thread(common::Sender<HookInput> sender, std::shared_ptr<wendle::ListenControl> control) {
    // Occupies the thread until the listener is stopped or fails. The callback keeps its own copy
    // of the sender. A failure is only printed: the thread ends, and no more input reaches the
    // engine.
    auto result = wendle::listen([sender](wendle::InputEvent event) { forward_hook_event(sender, event); },
                                 {wendle::HookKind::Keyboard, wendle::HookKind::Mouse}, std::move(control));
    if (!result) {
        data::print_failure("tessary::ostrel_plugins::ostrel_hotkey",
                            "Error in listening " + wendle::debug_text(result.error()));
    }
}

void forward_hook_event(const common::Sender<HookInput>& sender, const wendle::InputEvent& event) {
    using namespace wendle::input_event_kind;
    // A copy per send: one Sender object is not shared between threads, and a failed send
    // (the engine is gone) is of no interest here.
    auto send = [&](HookInput input) { (void)common::Sender<HookInput>(sender).send(std::move(input)); };
    const auto forward_key = [&](const wendle::HookKey& key, HookInput::State state) {
        // A key without an engine code is dropped here, on press and release alike, so the matcher
        // never sees it. Held beside Ctrl, K it therefore does not spoil that combination.
        const auto code = engine_key_from_hook_key(key);
        if (!code) {
            common::print_line("Unknown key: " + wendle::debug_text(key));
            return;
        }
        send(HookInput{state, ostrel::Key(*code)});
    };
    // Kinds other than these four match no branch and send nothing. Buttons go through
    // untranslated, as the mouse bindings are compared with the hook's own button values.
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, KeyPress>) forward_key(kind.key, HookInput::State::Press);
            if constexpr (std::is_same_v<K, KeyRelease>) forward_key(kind.key, HookInput::State::Release);
            if constexpr (std::is_same_v<K, ButtonPress>) send(HookInput{HookInput::State::Press, kind.button});
            if constexpr (std::is_same_v<K, ButtonRelease>) send(HookInput{HookInput::State::Release, kind.button});
        },
        static_cast<const wendle::InputEventKind::variant&>(event.kind));
}

void listen_for_hotkeys(ostrel::Res<GlobalHotKeysResource> hotkeys, ostrel::ResMut<HotkeysManager> manager,
                        ostrel::MessageWriter<HotKeyEvent> fired, ostrel::Local<HotkeyMatcher> matcher) {
    // Read anew on each run, so changed bindings apply from the next drain on; the matcher's held
    // keys carry over, which lets a combination be pressed across several updates.
    const data::GlobalHotKeys& bindings = hotkeys->get();
    // Draining the channel is not a change to the resource worth reporting, so change detection is
    // passed by.
    auto& receiver = manager.bypass_change_detection().receiver;
    // Takes what is waiting and stops when the channel is empty, without blocking the update.
    // Order matters, since each press is judged by the keys held before it.
    while (auto input = receiver.try_recv()) {
        for (const HotKeyEvent event : matcher->take(*input, bindings)) fired.write(event);
    }
}

void hot_key_system(ostrel::MessageReader<HotKeyEvent> events,
                    ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> windows,
                    ostrel::MessageWriter<lassock::ClientMessage> client_messages) {
    for (const HotKeyEvent event : events.read()) {
        switch (event) {
            case HotKeyEvent::BackToTavrex:
                common::print_line("Hotkey: Back to Tavrex");
                if (auto window = windows.single()) {
                    // Half the size is the window's centre: 1920 by 1080 puts the cursor at 960,
                    // 540. Without a single primary window the cursor stays where it is.
                    window->set_cursor_position(window.read().size() / 2.0f);
                }
                break;
            case HotKeyEvent::BringAppToCurrentDisplay:
                common::print_line("Hotkey: Bring app to current display");
                // Nothing is moved here; the request is only passed on as a message for the client
                // side.
                client_messages.write(lassock::ClientMessage{lassock::client_message::BringAppToCurrentDisplay{}});
                break;
            case HotKeyEvent::Recenter: common::print_line("Hotkey: Recenter"); break;
        }
    }
}

}  // namespace tessary
