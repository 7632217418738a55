#pragma once
// Global hotkeys: key combinations and mouse buttons that act while another program has the
// focus. A thread of its own watches the desktop's keyboard and mouse through the input
// hooks and hands key and button changes to the engine over a channel; in every frame the
// engine keeps the set of held keys, matches it against `GlobalHotKeys` and acts on the
// fired `HotKeyEvent`s (which the companion application can send as well).

#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "common/channel.hpp"
#include "lassock/messages.hpp"
#include "ostrel/app.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/input_codes.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"
#include "wendle/input_event.hpp"
#include "wendle/listen.hpp"

namespace tessary {

// One key or button change seen by the hooks.
struct HookInput {
    enum class State : std::uint8_t { Press, Release };
    State state = State::Press;
    std::variant<ostrel::Key, wendle::HookButton> input;

    friend bool operator==(const HookInput& a, const HookInput& b) { return a.state == b.state && a.input == b.input; }
};

// The engine's end of the hook thread's channel.
struct HotkeysManager {
    common::Receiver<HookInput> receiver;
};

// The hook thread, owned by the world: ending the app stops and joins it.
class HookThread {
public:
    HookThread(std::thread thread, std::shared_ptr<wendle::ListenControl> control)
        : thread_(std::move(thread)), control_(std::move(control)) {}
    HookThread(HookThread&&) = default;
    HookThread& operator=(HookThread&&) = default;
    ~HookThread();
    wendle::ListenControl& control() { return *control_; }

private:
    std::thread thread_;
    std::shared_ptr<wendle::ListenControl> control_;
};

// Which keys are held, and which bindings a change completes.
class HotkeyMatcher {
public:
    // The events that `input` fires under `bindings`: a mouse button fires its shortcuts
    // whatever keys are held; a key fires the combinations that are then exactly the held
    // keys (so a repeat of a held key fires nothing, and neither does an empty combination).
    std::vector<data::HotKeyEvent> take(const HookInput& input, const data::GlobalHotKeys& bindings);
    // In the order they went down.
    const std::vector<ostrel::Key>& held_keys() const { return held_keys_; }

private:
    std::vector<ostrel::Key> held_keys_;
};

struct HotkeyPlugin {
    void build(ostrel::App& app);
};

// The engine key of a hook key; nothing, with a line on standard output, for keys the
// engine has no code for.
std::optional<ostrel::KeyCode> engine_key_from_hook_key(const wendle::HookKey& key);

// Start-up: the channel, `HotkeysManager` and the hook thread.
void init_hotkeys(ostrel::Commands commands);
// The hook thread's body: listens until stopped, then drops its end of the channel.
void input_hook_thread(common::Sender<HookInput> sender, std::shared_ptr<wendle::ListenControl> control);
// Passes key and button changes on; moves and the wheel are not hotkeys.
void forward_hook_event(const common::Sender<HookInput>& sender, const wendle::InputEvent& event);

void listen_for_hotkeys(ostrel::Res<GlobalHotKeysResource> hotkeys, ostrel::ResMut<HotkeysManager> manager,
                        ostrel::MessageWriter<data::HotKeyEvent> fired, ostrel::Local<HotkeyMatcher> matcher);
void hot_key_system(ostrel::MessageReader<data::HotKeyEvent> events,
                    ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> windows,
                    ostrel::MessageWriter<lassock::ClientMessage> client_messages);

}  // namespace tessary
