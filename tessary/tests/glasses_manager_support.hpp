#pragma once
// What the glasses-manager tests share: a settings folder of their own, and a headless
// engine app holding the manager on a clock the test steps one fixed step at a time, with
// the popups and companion messages it produced collected.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/json.hpp"
#include "ketterin/events.hpp"
#include "lassock/messages.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/text.hpp"
#include "settings_folder.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/ostrel_plugins/ostrel_glasses_manager.hpp"

namespace manager_test {

namespace fs = std::filesystem;

using tessary_test::SettingsFolder;

struct Popups {
    std::vector<std::string> texts;
};

inline void observe_popups(ostrel::Trigger<tessary::data::ShowPopupTrigger> trigger, ostrel::ResMut<Popups> popups) {
    popups->texts.push_back(trigger->text);
}

using tessary::GlassStateResource;

class ManagerApp {
public:
    ManagerApp() {
        app_.set_time_source(clock_);
        app_.init_resource<Popups>();
        app_.add_observer(ostrel::fn<observe_popups>);
        app_.add_plugins(tessary::GlassesManagerPlugin{});
        app_.update();  // start-up; no fixed step yet
    }

    ostrel::App& app() { return app_; }
    ostrel::World& world() { return app_.world(); }

    // Exactly one fixed step.
    void step() {
        clock_->advance(ostrel::FixedTime::default_timestep);
        app_.update();
    }

    // An event as the drain passes it on, read by the loader in the next step.
    void send(ketterin::FusionEvent event) { world().write_message(std::move(event)); }

    ostrel::Entity spawn_camera(ostrel::Transform transform = {}) { return world().spawn(ostrel::Camera{}, transform); }
    const ostrel::Transform& transform(ostrel::Entity e) { return *world().get<ostrel::Transform>(e); }

    GlassStateResource* persistent() { return world().get_resource<GlassStateResource>(); }
    tessary::data::GlassState* state() {
        auto* p = persistent();
        return p ? &p->get_mut() : nullptr;
    }

    const std::vector<std::string>& popups() { return world().resource<Popups>().texts; }

    // Companion messages written since the last call, as their JSON texts.
    std::vector<std::string> client_messages() {
        std::vector<std::string> out;
        auto& store = world().resource<ostrel::Messages<lassock::ClientMessage>>();
        client_cursor_ = store.read_from(client_cursor_, [&](const lassock::ClientMessage& m) {
            out.push_back(*corvell::json::to_json(m, corvell::json::message_line));
        });
        return out;
    }

    // The texts of the calibration text entities.
    std::vector<std::string> calibration_texts() {
        std::vector<std::string> out;
        auto q = world().query<const ostrel::Text, ostrel::With<tessary::CalibrationProgress>>();
        for (auto [entity, text] : q) out.push_back(text.text);
        return out;
    }

private:
    ostrel::App app_;
    std::shared_ptr<ostrel::ManualClock> clock_ = std::make_shared<ostrel::ManualClock>();
    std::uint64_t client_cursor_ = 0;
};

// Quaternions equal up to sign (q and −q are the same rotation).
inline void expect_same_rotation(const glm::quat& actual, const glm::quat& expected, float tolerance = 1e-4f) {
    const float sign = glm::dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, sign * expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, sign * expected.z, tolerance) << "z";
    EXPECT_NEAR(actual.w, sign * expected.w, tolerance) << "w";
}

inline void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

}  // namespace manager_test
