#pragma once
// Sets the variables that choose the settings folder for one test and puts them back after.

#include <cstdlib>
#include <optional>
#include <string>

namespace corvell_storage_test {

class EnvGuard {
public:
    EnvGuard() : xdg_(get("XDG_CONFIG_HOME")), home_(get("HOME")) {}
    ~EnvGuard() {
        set("XDG_CONFIG_HOME", xdg_);
        set("HOME", home_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    static std::optional<std::string> get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }

    std::optional<std::string> xdg_;
    std::optional<std::string> home_;
};

}  // namespace corvell_storage_test
