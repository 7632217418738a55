// Global hotkeys: the hook keys as engine keys, matching held-key sets against the bindings,
// and the reactions to fired events.

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "input_test_support.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/ostrel_plugins/ostrel_hotkey.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using ostrel::KeyCode;
using wendle::HookKey;
using wendle::NamedKey;

// Each row gives a hook key, the engine key it must become and the exact text printed on the way.
// A key with a counterpart must print nothing; one without gives nullopt and a single line naming
// it.
TEST(Hotkeys, HookKeysAsEngineKeys) {
    struct Case {
        HookKey key;
        std::optional<KeyCode> code;
        const char* printed;
    };
    const Case cases[] = {
        {NamedKey::KeyE, KeyCode::KeyE, ""},           // same name
        {NamedKey::MetaLeft, KeyCode::SuperLeft, ""},  // renamed
        {NamedKey::Return, KeyCode::Enter, ""},
        {NamedKey::KpReturn, KeyCode::NumpadEnter, ""},
        {NamedKey::Num0, KeyCode::Digit0, ""},
        {NamedKey::Final, KeyCode::NonConvert, ""},  // two keys share one code
        {NamedKey::F24, KeyCode::F24, ""},
        {NamedKey::Execute, std::nullopt, "Unknown key: Execute\n"},
        {HookKey::unknown(255), std::nullopt, "Unknown key: 255\n"},
        {HookKey::raw(wendle::RawKeyKind::ScanCode, 30), std::nullopt, "Raw key: ScanCode(30)\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so the text compared below holds the output of this one
        // conversion.
        common::PrintedLines captured;
        EXPECT_EQ(engine_key_from_hook_key(c.key), c.code) << wendle::debug_text(c.key);
        EXPECT_EQ(captured.text(), c.printed);
    }
}

// Shorthands for the scripts below. Keys are wrapped as engine keys, while mouse buttons stay in
// the hook's own type.
HookInput press(KeyCode k) { return {HookInput::State::Press, ostrel::Key(k)}; }
HookInput release(KeyCode k) { return {HookInput::State::Release, ostrel::Key(k)}; }
HookInput press(wendle::HookButton b) { return {HookInput::State::Press, b}; }
HookInput release(wendle::HookButton b) { return {HookInput::State::Release, b}; }

// Feeds each script to a matcher one input at a time and compares everything fired with the
// expected list. A key binding must equal the whole held set, not just be contained in it: with
// ShiftLeft down first, SuperLeft and KeyE fire nothing.
TEST(Hotkeys, HeldKeySetsFireTheirEvents) {
    GlobalHotKeys bindings;  // BackToTavrex: SuperLeft + KeyE, and the middle button
    // Releasing the last held key leaves an empty set, which would equal this empty list; the
    // ControlLeft script covers that.
    bindings.hotkeys[HotKeyEvent::Recenter] = KeyCombination{};  // empty: never fires
    // Three entries but two distinct keys, in the reverse order of the other binding, so matching
    // by list length or position would miss it.
    bindings.hotkeys[HotKeyEvent::BringAppToCurrentDisplay] = KeyCombination{KeyCode::KeyE, KeyCode::SuperLeft,
                                                                             KeyCode::KeyE};
    bindings.mouse_shortcuts[HotKeyEvent::Recenter] = wendle::HookButton::unknown(2);
    // The order in fired matters: when one input matches two bindings, BackToTavrex is expected
    // before BringAppToCurrentDisplay.
    struct Case {
        std::vector<HookInput> script;
        std::vector<HotKeyEvent> fired;
        const char* why;
    };
    const auto back = HotKeyEvent::BackToTavrex;
    const auto bring = HotKeyEvent::BringAppToCurrentDisplay;
    const Case cases[] = {
        {{press(KeyCode::SuperLeft), press(KeyCode::KeyE)},
         {back, bring},
         "both entries match; a key listed twice counts once"},
        {{press(KeyCode::KeyE), press(KeyCode::SuperLeft)}, {back, bring}, "any order"},
        {{press(KeyCode::SuperLeft), press(KeyCode::KeyE), press(KeyCode::KeyE)},
         {back, bring},
         "a repeat fires nothing"},
        {{press(KeyCode::ShiftLeft), press(KeyCode::SuperLeft), press(KeyCode::KeyE)}, {}, "another key held"},
        {{press(KeyCode::SuperLeft), press(KeyCode::KeyE), press(KeyCode::KeyQ)},
         {back, bring},
         "a third key fires nothing more"},
        {{press(KeyCode::SuperLeft), press(KeyCode::KeyE), release(KeyCode::KeyE), press(KeyCode::KeyE)},
         {back, bring, back, bring},
         "again after a release"},
        {{press(KeyCode::ControlLeft), release(KeyCode::ControlLeft)},
         {},
         "nothing is bound to it; an empty list never fires"},
        {{press(KeyCode::ShiftLeft), press(wendle::HookButton::middle())}, {back}, "buttons ignore held keys"},
        {{release(wendle::HookButton::middle())}, {}, "a release fires nothing"},
        {{press(wendle::HookButton::unknown(2)), press(wendle::HookButton::unknown(1))},
         {HotKeyEvent::Recenter},
         "extra buttons by number"},
    };
    for (const auto& c : cases) {
        // The matcher remembers held keys between calls, so each script needs its own. The first
        // script ends with SuperLeft and KeyE still down, which would spoil the next.
        HotkeyMatcher matcher;
        std::vector<HotKeyEvent> fired;
        for (const auto& input : c.script) {
            for (auto e : matcher.take(input, bindings)) fired.push_back(e);
        }
        EXPECT_EQ(fired, c.fired) << c.why;
    }
}

TEST(Hotkeys, ForwardingPassesKeysAndButtonsOnly) {
    using namespace wendle::input_event_kind;
    auto [sender, receiver] = common::unbounded_channel<HookInput>();
    // Only the kind varies; the remaining fields of the event are left empty or zero.
    const auto event = [](wendle::InputEventKind kind) { return wendle::InputEvent{std::move(kind), {}, 0, 0, 0}; };
    common::PrintedLines captured;
    forward_hook_event(sender, event(KeyPress{NamedKey::MetaLeft}));
    // The key conversion prints the first line, with the bare number, and the forwarding adds the
    // second, with the key's debug text.
    forward_hook_event(sender, event(KeyRelease{HookKey::unknown(7)}));  // two lines, nothing sent
    forward_hook_event(sender, event(ButtonRelease{wendle::HookButton::middle()}));
    forward_hook_event(sender, event(MouseMove{1, 2}));
    forward_hook_event(sender, event(Wheel{0, 1}));
    EXPECT_EQ(captured.text(), "Unknown key: 7\nUnknown key: Unknown(7)\n");
    // Five events went in and two come out, in sending order. try_recv gives nothing once the
    // queue is empty, which ends the loop although the sender still exists.
    std::vector<HookInput> got;
    while (auto input = receiver.try_recv()) got.push_back(*input);
    EXPECT_EQ(got, (std::vector<HookInput>{press(KeyCode::SuperLeft), release(wendle::HookButton::middle())}));
}

// Runs hot_key_system in a small app with one message of each event, then again with a second
// primary window.
TEST(Hotkeys, Reactions) {
    tessary::testing::TempFolder folder;
    ostrel::App app;
    // Both message types are registered before the test looks up their stores below.
    app.add_message<HotKeyEvent>().add_message<lassock::ClientMessage>();
    app.insert_resource(tessary::testing::persistent(folder, "global_keybindings", GlobalHotKeys{}));
    app.add_systems(ostrel::Update, ostrel::fn<hot_key_system>);
    ostrel::Window window;
    window.resolution = {400, 300};
    const auto primary = app.world().spawn(window, ostrel::PrimaryWindow{});
    auto& events = app.world().resource<ostrel::Messages<HotKeyEvent>>();
    events.write(HotKeyEvent::BackToTavrex);
    events.write(HotKeyEvent::BringAppToCurrentDisplay);
    events.write(HotKeyEvent::Recenter);
    common::PrintedLines captured;
    app.update();
    EXPECT_EQ(captured.text(), "Hotkey: Back to Tavrex\nHotkey: Bring app to current display\nHotkey: Recenter\n");
    // The cursor is sent to the middle of the window: 400 / 2 = 200 and 300 / 2 = 150.
    EXPECT_EQ(app.world().get<ostrel::Window>(primary)->pending_warp, glm::vec2(200, 150));
    // Counted from the very first message: the three hotkeys together produce a single companion
    // message.
    EXPECT_EQ(app.world().resource<ostrel::Messages<lassock::ClientMessage>>().unread(0), 1u);

    // Two primary windows: the cursor stays where it is.
    app.world().get<ostrel::Window>(primary)->pending_warp.reset();
    // The first window's pending_warp was cleared just above, so a value found there after the
    // next update could only come from that update.
    app.world().spawn(window, ostrel::PrimaryWindow{});
    app.world().resource<ostrel::Messages<HotKeyEvent>>().write(HotKeyEvent::BackToTavrex);
    // Drops the three lines of the first update, so the next comparison sees only the second one's
    // output.
    captured.clear();
    app.update();
    EXPECT_EQ(captured.text(), "Hotkey: Back to Tavrex\n");
    EXPECT_FALSE(app.world().get<ostrel::Window>(primary)->pending_warp.has_value());
}

}  // namespace
