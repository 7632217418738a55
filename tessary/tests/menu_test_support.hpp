#pragma once
// What the menu tests share: a settings folder of their own, and a headless app holding
// the settings records, the controller menu on the recording GUI, and collectors for the
// popups, triggers, companion messages and bridge commands the menu produces.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "ketterin/events.hpp"
#include "lassock/messages.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/window/input.hpp"
#include "settings_folder.hpp"
#include "tessary/controller_ui/ostrel_controller_ui.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"

namespace menu_test {

namespace fs = std::filesystem;
using namespace tessary;
using namespace tessary::controller_ui;

using tessary_test::SettingsFolder;

// What the menu fired, wrote or triggered, in order.
struct Seen {
    std::vector<std::string> popups;
    int resets = 0;
    int syncs = 0;
};

inline void see_popup(ostrel::Trigger<data::ShowPopupTrigger> t, ostrel::ResMut<Seen> seen) {
    seen->popups.push_back(t->text);
}
inline void see_reset(ostrel::Trigger<data::ResetDisplaysTrigger>, ostrel::ResMut<Seen> seen) { ++seen->resets; }
inline void see_sync(ostrel::Trigger<data::SyncDisplayPositionsTrigger>, ostrel::ResMut<Seen> seen) { ++seen->syncs; }

// Counts the saves of one settings file through the wrapper's log lines.
class Saves {
public:
    std::size_t of(const std::string& name) const {
        const auto lines = capture_.lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("saved new " + name + " to") != std::string::npos ||
                   (line.find("reverted " + name + " to default in") != std::string::npos &&
                    line.find("to default in memory") == std::string::npos);
        }));
    }
    void clear() { capture_.clear(); }

private:
    common::log::Capture capture_;
};

class MenuApp {
public:
    // The recording GUI unless another back end is given.
    explicit MenuApp(std::shared_ptr<ostrel::GuiBackend> backend = nullptr) {
        common::log::set_filter("info");
        if (!backend) backend = ostrel::make_recording_backend(ui);
        app.set_time_source(clock);
        app.add_plugins(OstrelResourceRegisterPlugin{}, ostrel::GuiPlugin{[backend] { return backend; }},
                        OstrelControllerUiPlugin{});
        app.init_resource<ostrel::Assets<ostrel::Mesh>>()
            .init_resource<ostrel::ButtonInput<ostrel::Key>>()
            .init_resource<Seen>()
            .add_observer(ostrel::fn<see_popup>)
            .add_observer(ostrel::fn<see_reset>)
            .add_observer(ostrel::fn<see_sync>);
    }

    // One frame of a 60 Hz display.
    void frame() {
        clock->advance(frame_time);
        app.update();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames without a change until a value the menu changed has settled and been saved.
    void rest() {
        const auto until = clock->now() + settle_time;
        while (clock->now() < until) frame();
    }
    // The window expanded (it starts collapsed) and the given headers opened, one frame each
    // so that what a header holds is drawn before the next is clicked.
    void open(std::initializer_list<const char*> headers) {
        frame();
        if (frame_has("Window ⚙ = collapsed")) {
            ui->click("⚙");
            frame();
        }
        for (const char* header : headers) {
            ui->click(header);
            frame();
        }
    }
    bool frame_has(const std::string& line) const {
        const auto text = ui->frame_text();
        return text.find(line + "\n") != std::string::npos;
    }
    // The lines of the last frame from the first that starts with `from` up to, not
    // including, the first after it that starts with `to`.
    std::string frame_between(const std::string& from, const std::string& to) const {
        const auto text = ui->frame_text();
        const auto start = text.find(from);
        if (start == std::string::npos) return "<" + from + " not drawn>";
        const auto end = text.find("\n" + to, start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }

    template <class T>
    T& resource() {
        return app.world().resource<T>();
    }
    template <class T>
    std::vector<T> messages() {
        std::vector<T> out;
        auto& store = resource<ostrel::Messages<T>>();
        cursors_[typeid(T).name()] = store.read_from(cursors_[typeid(T).name()], [&](const T& m) { out.push_back(m); });
        return out;
    }
    Seen& seen() { return resource<Seen>(); }

    static constexpr ostrel::Duration frame_time = std::chrono::microseconds(16'667);

    std::shared_ptr<ostrel::RecordingUi> ui = std::make_shared<ostrel::RecordingUi>();
    std::shared_ptr<ostrel::ManualClock> clock = std::make_shared<ostrel::ManualClock>();
    ostrel::App app;

private:
    std::map<std::string, std::uint64_t> cursors_;
};

}  // namespace menu_test
