#pragma once
// The two kinds of message on the companion socket, one compact JSON text per line:
// `ClientMessage` from this program to the companion, `ServerMessage` from the companion to
// this program. Both are engine messages too.
//
//   "Pong"
//   {"AddDisplay":[1920.0,1080.0]}
//   {"GlassesFusionEvent":{"UpdateImu":[[0.0,0.0,0.0,1.0],null]}}
//   {"GlassesCommand":{"SetImuFilter":{"Madgwick":{"beta":0.1}}}}
//
// A unit variant is its name as a string (or {"Name":null} when read); a variant with data is
// an object whose one key is the name. Equality is by variant and payload, numbers compared as
// floats: a message holding NaN equals nothing, itself included.

#include <string>
#include <string_view>
#include <variant>

#include "corvell/json.hpp"
#include "corvell/records/rendering_window.hpp"
#include "ketterin/events.hpp"
#include "lassock/hotkey_event.hpp"

namespace lassock {

// ---- from the program to the companion ---------------------------------------------------

namespace client_message {
struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    friend bool operator==(const Pong&, const Pong&) = default;
};
struct Connected {
    friend bool operator==(const Connected&, const Connected&) = default;
};
struct Disconnected {
    friend bool operator==(const Disconnected&, const Disconnected&) = default;
};
// A virtual display of this size, in pixels, that the companion should create.
struct AddDisplay {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const AddDisplay&, const AddDisplay&) = default;
};
struct RemoveAllDisplays {
    friend bool operator==(const RemoveAllDisplays&, const RemoveAllDisplays&) = default;
};
struct RemoveDisplay {
    corvell::RenderingWindow window;
    friend bool operator==(const RemoveDisplay&, const RemoveDisplay&) = default;
};
struct CopyDisplay {
    corvell::RenderingWindow window;
    friend bool operator==(const CopyDisplay&, const CopyDisplay&) = default;
};
struct BringAppToCurrentDisplay {
    friend bool operator==(const BringAppToCurrentDisplay&, const BringAppToCurrentDisplay&) = default;
};
struct CalibrationStarted {
    friend bool operator==(const CalibrationStarted&, const CalibrationStarted&) = default;
};
struct CalibrationComplete {
    friend bool operator==(const CalibrationComplete&, const CalibrationComplete&) = default;
};
// A head-tracking event passed on in server mode.
struct GlassesFusionEvent {
    ketterin::FusionEvent event;
    friend bool operator==(const GlassesFusionEvent&, const GlassesFusionEvent&) = default;
};
}  // namespace client_message

struct ClientMessage
    : std::variant<client_message::Ping, client_message::Pong, client_message::Connected, client_message::Disconnected,
                   client_message::AddDisplay, client_message::RemoveAllDisplays, client_message::RemoveDisplay,
                   client_message::CopyDisplay, client_message::BringAppToCurrentDisplay,
                   client_message::CalibrationStarted, client_message::CalibrationComplete,
                   client_message::GlassesFusionEvent> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("ClientMessage",
        corvell::json::unit("Ping"),
        corvell::json::unit("Pong"),
        corvell::json::unit("Connected"),
        corvell::json::unit("Disconnected"),
        corvell::json::tuple_variant("AddDisplay",
            &client_message::AddDisplay::width,
            &client_message::AddDisplay::height),
        corvell::json::unit("RemoveAllDisplays"),
        corvell::json::newtype("RemoveDisplay", &client_message::RemoveDisplay::window),
        corvell::json::newtype("CopyDisplay", &client_message::CopyDisplay::window),
        corvell::json::unit("BringAppToCurrentDisplay"),
        corvell::json::unit("CalibrationStarted"),
        corvell::json::unit("CalibrationComplete"),
        corvell::json::newtype("GlassesFusionEvent", &client_message::GlassesFusionEvent::event));
    // clang-format on

    // The compact JSON text of one line, without its line feed. Fails only for text that is
    // not UTF-8, which no line may carry.
    common::Expected<std::string, corvell::json::Error> serialize() const;

    friend bool operator==(const ClientMessage& a, const ClientMessage& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// ---- from the companion to the program ---------------------------------------------------

namespace server_message {
struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    friend bool operator==(const Pong&, const Pong&) = default;
};
struct Exit {
    friend bool operator==(const Exit&, const Exit&) = default;
};
struct MoveMouseToTavrex {
    friend bool operator==(const MoveMouseToTavrex&, const MoveMouseToTavrex&) = default;
};
struct Activate {
    corvell::RenderingWindow window;
    friend bool operator==(const Activate&, const Activate&) = default;
};
struct Deactivate {
    corvell::RenderingWindow window;
    friend bool operator==(const Deactivate&, const Deactivate&) = default;
};
struct ShowPopup {
    std::string text;
    friend bool operator==(const ShowPopup&, const ShowPopup&) = default;
};
struct StartCalibration {
    friend bool operator==(const StartCalibration&, const StartCalibration&) = default;
};
struct GlassesCommand {
    ketterin::FusionCommand command;
    friend bool operator==(const GlassesCommand&, const GlassesCommand&) = default;
};
struct ReloadImuConfig {
    friend bool operator==(const ReloadImuConfig&, const ReloadImuConfig&) = default;
};
struct HotKeyAction {
    HotKeyEvent event = HotKeyEvent::BackToTavrex;
    friend bool operator==(const HotKeyAction&, const HotKeyAction&) = default;
};
}  // namespace server_message

struct ServerMessage
    : std::variant<server_message::Ping, server_message::Pong, server_message::Exit, server_message::MoveMouseToTavrex,
                   server_message::Activate, server_message::Deactivate, server_message::ShowPopup,
                   server_message::StartCalibration, server_message::GlassesCommand, server_message::ReloadImuConfig,
                   server_message::HotKeyAction> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("ServerMessage",
        corvell::json::unit("Ping"),
        corvell::json::unit("Pong"),
        corvell::json::unit("Exit"),
        corvell::json::unit("MoveMouseToTavrex"),
        corvell::json::newtype("Activate", &server_message::Activate::window),
        corvell::json::newtype("Deactivate", &server_message::Deactivate::window),
        corvell::json::newtype("ShowPopup", &server_message::ShowPopup::text),
        corvell::json::unit("StartCalibration"),
        corvell::json::newtype("GlassesCommand", &server_message::GlassesCommand::command),
        corvell::json::unit("ReloadImuConfig"),
        corvell::json::newtype("HotKeyAction", &server_message::HotKeyAction::event));
    // clang-format on

    // Reads one message from the raw bytes of one received piece: exactly one value, then
    // only blanks, tabs, line feeds or carriage returns; at most 127 levels of nesting
    // anywhere in the piece.
    static common::Expected<ServerMessage, corvell::json::Error> deserialize(std::string_view bytes);

    // "Ping", "ShowPopup(\"hello\")", "GlassesCommand(SetImuFilter(Plain))", ...
    std::string debug_text() const;

    friend bool operator==(const ServerMessage& a, const ServerMessage& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

}  // namespace lassock
