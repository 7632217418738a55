#pragma once
// Observes the keyboard and mouse of the whole desktop, whichever program has the focus.
//
// `listen` hands every key press and release, button press and release, pointer move and
// wheel step to one process-wide callback and blocks its thread while it does. On X11 it
// reads XInput 2 raw events of the root window over a connection of its own, so it sees
// the devices, not a window's focus, and never takes an event away from other programs.
// Keys are identified by their physical code, so the layout does not matter.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "wendle/input_event.hpp"

namespace wendle {

using HookCallback = std::function<void(InputEvent)>;

// Lets another thread know when a `listen` is in place and end it. One control serves one
// `listen` call; a stop requested before the call starts makes it return at once.
class ListenControl {
public:
    ListenControl();
    ~ListenControl();
    ListenControl(const ListenControl&) = delete;
    ListenControl& operator=(const ListenControl&) = delete;

    // Makes `listen` return success; safe from any thread, any number of times.
    void stop();
    // Waits until the hooks are in place (true), or until `listen` has returned or the
    // timeout ran out (false).
    bool wait_until_listening(std::chrono::milliseconds timeout);
    // Waits until `listen` has returned (true), or until the timeout ran out (false).
    bool wait_until_finished(std::chrono::milliseconds timeout);

    // For `listen`.
    int wake_fd() const { return wake_fd_; }
    bool stop_requested() const;
    void set_listening(bool listening);

private:
    int wake_fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool listening_ = false;
    bool finished_ = false;
};

// Stores `callback` in the process-wide slot (replacing an earlier one), installs the hooks
// of `hooks` (the keyboard's before the mouse's, each once, whatever the list says) and
// serves them on this thread until `control` asks it to stop, or the display connection
// breaks (the server ended or went away; the connection logs that once); both count as
// success. An empty list installs nothing and just waits.
common::Expected<void, HookInstallError> listen(HookCallback callback, const std::vector<HookKind>& hooks,
                                                std::shared_ptr<ListenControl> control = nullptr);

}  // namespace wendle
