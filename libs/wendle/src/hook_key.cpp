#include "wendle/hook_key.hpp"

#include <array>

#include "wendle/input_event.hpp"

namespace wendle {

namespace {

struct KeyCodes {
    std::string_view name;
    std::uint32_t virtual_key;
    std::uint32_t scan;
};

constexpr std::array<KeyCodes, named_key_count> key_table = {{
#define WENDLE_KEY_ROW(name, vk, scan) {#name, vk, scan},
    WENDLE_HOOK_KEY_LIST(WENDLE_KEY_ROW)
#undef WENDLE_KEY_ROW
}};

// The highest virtual-key code a named key has; above it no look-up can succeed.
constexpr std::uint32_t highest_named_virtual_key = 0xE2;

const KeyCodes& codes(NamedKey key) { return key_table[static_cast<std::size_t>(key)]; }

std::optional<std::uint32_t> present(std::uint32_t code) {
    return code == WENDLE_NO_CODE ? std::nullopt : std::optional(code);
}

std::string_view raw_kind_name(RawKeyKind kind) {
    switch (kind) {
        case RawKeyKind::ScanCode: return "ScanCode";
        case RawKeyKind::WinVirtualKeycode: return "WinVirtualKeycode";
        case RawKeyKind::LinuxXorgKeycode: return "LinuxXorgKeycode";
        case RawKeyKind::LinuxConsoleKeycode: return "LinuxConsoleKeycode";
        case RawKeyKind::MacVirtualKeycode: return "MacVirtualKeycode";
    }
    return "";
}

std::string number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string_view named_key_name(NamedKey key) {
    const auto index = static_cast<std::size_t>(key);
    return index < key_table.size() ? key_table[index].name : std::string_view{};
}

std::string debug_text(const RawKey& key) {
    return std::string(raw_kind_name(key.kind)) + "(" + std::to_string(key.code) + ")";
}

std::string debug_text(const HookKey& key) {
    if (const auto* named = key.named()) return std::string(named_key_name(*named));
    if (const auto* unknown = std::get_if<UnknownKey>(&key)) return "Unknown(" + std::to_string(unknown->code) + ")";
    return "RawKey(" + debug_text(std::get<RawKey>(key)) + ")";
}

std::optional<std::uint32_t> virtual_key_of(const HookKey& key) {
    if (const auto* named = key.named()) return present(codes(*named).virtual_key);
    if (const auto* unknown = std::get_if<UnknownKey>(&key)) return unknown->code;
    return std::nullopt;
}

std::optional<std::uint32_t> scan_code_of(const HookKey& key) {
    if (const auto* named = key.named()) return present(codes(*named).scan);
    if (const auto* unknown = std::get_if<UnknownKey>(&key)) return unknown->code;
    return std::nullopt;
}

HookKey hook_key_from_virtual_key(std::uint32_t code) {
    if (code <= highest_named_virtual_key) {
        for (std::size_t i = 0; i < key_table.size(); ++i) {
            if (key_table[i].virtual_key == code) return static_cast<NamedKey>(i);
        }
    }
    return HookKey::unknown(code);
}

std::string debug_text(const InputEventKind& kind) {
    using namespace input_event_kind;
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, KeyPress>) return "KeyPress(" + debug_text(k.key) + ")";
            if constexpr (std::is_same_v<K, KeyRelease>) return "KeyRelease(" + debug_text(k.key) + ")";
            if constexpr (std::is_same_v<K, ButtonPress>) return "ButtonPress(" + debug_text(k.button) + ")";
            if constexpr (std::is_same_v<K, ButtonRelease>) return "ButtonRelease(" + debug_text(k.button) + ")";
            if constexpr (std::is_same_v<K, ButtonPressAt>)
                return "ButtonPressAt(" + debug_text(k.button) + ", " + number(k.x) + ", " + number(k.y) + ")";
            if constexpr (std::is_same_v<K, ButtonReleaseAt>)
                return "ButtonReleaseAt(" + debug_text(k.button) + ", " + number(k.x) + ", " + number(k.y) + ")";
            if constexpr (std::is_same_v<K, MouseMove>) return "MouseMove(" + number(k.x) + ", " + number(k.y) + ")";
            if constexpr (std::is_same_v<K, Wheel>)
                return "Wheel(" + std::to_string(k.delta_x) + ", " + std::to_string(k.delta_y) + ")";
        },
        static_cast<const InputEventKind::variant&>(kind));
}

std::string debug_text(const HookInstallError& error) {
    const char* name = error.kind == HookInstallError::Kind::KeyHookError ? "KeyHookError" : "MouseHookError";
    return std::string(name) + "(" + std::to_string(error.code) + ")";
}

}  // namespace wendle
