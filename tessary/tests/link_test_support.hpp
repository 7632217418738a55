#pragma once
// What the companion-link tests share: an engine app holding only the link, on a clock the
// test moves, that keeps the lines the link prints.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/print.hpp"
#include "lassock/messages.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/data/tavrex_args.hpp"
#include "tessary/ostrel_plugins/ostrel_ui_connector.hpp"

namespace link_test {

using namespace std::chrono_literals;

// The link alone in an app, with the two message types the application core would register.
class LinkApp {
public:
    explicit LinkApp(bool connect_ui) {
        app_.set_time_source(clock_);
        tessary::data::TavrexArgs args;
        args.connect_ui = connect_ui;
        app_.insert_resource(args);
        app_.add_message<lassock::ClientMessage>().add_message<lassock::ServerMessage>();
        app_.add_plugins(tessary::OstrelUiConnectorPlugin{});
        received_ = socket().received_messages;
    }
    LinkApp(const LinkApp&) = delete;
    LinkApp& operator=(const LinkApp&) = delete;

    // Runs one frame that took `step` of frame time.
    void frame(ostrel::Duration step = 10ms) {
        clock_->advance(step);
        app_.update();
    }
    // Frames of 100 ms until `total` of frame time has passed.
    void frames_for(ostrel::Duration total) {
        for (ostrel::Duration passed{0}; passed < total; passed += 100ms) frame(100ms);
    }

    void write(lassock::ClientMessage message) { app_.world().write_message(std::move(message)); }

    // Every `ServerMessage` engine message not yet taken by the test, oldest first.
    std::vector<lassock::ServerMessage> take_received() {
        std::vector<lassock::ServerMessage> out;
        cursor_ = app_.world().resource<ostrel::Messages<lassock::ServerMessage>>().read_from(
            cursor_, [&](const lassock::ServerMessage& m) { out.push_back(m); });
        return out;
    }
    // Runs frames until `count` received messages have become engine messages.
    std::vector<lassock::ServerMessage> frames_until_received(std::size_t count) {
        std::vector<lassock::ServerMessage> out;
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (out.size() < count && std::chrono::steady_clock::now() < limit) {
            frame();
            for (auto& m : take_received()) out.push_back(std::move(m));
            std::this_thread::sleep_for(1ms);
        }
        return out;
    }

    tessary::LocalSocket& socket() { return app_.world().resource<tessary::LocalSocket>(); }
    std::vector<lassock::ClientMessage> pending() { return socket().pending_messages->messages(); }
    // True once no socket thread is left: each holds the received list while it lives.
    bool wait_for_socket_threads_to_end(std::chrono::seconds limit = 20s) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (received_.use_count() > 2) {  // the app's and ours
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    ostrel::App& app() { return app_; }
    // What the link printed while the app lived.
    const std::unique_ptr<common::PrintedLines>& lines() const { return lines_; }

private:
    // First, so that it keeps the lines from the app's first frame to its last.
    std::unique_ptr<common::PrintedLines> lines_ = std::make_unique<common::PrintedLines>();
    std::shared_ptr<ostrel::ManualClock> clock_ = std::make_shared<ostrel::ManualClock>();
    std::shared_ptr<lassock::ReceivedMessages> received_;
    ostrel::App app_;
    std::uint64_t cursor_ = 0;
};

}  // namespace link_test
