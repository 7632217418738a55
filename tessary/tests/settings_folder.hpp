#pragma once
// A settings folder of the test's own: XDG_CONFIG_HOME points at a fresh folder named after
// the running test for as long as the object lives, and the settings files in it can be
// written, read and parsed.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "corvell/json.hpp"

namespace tessary_test {

class SettingsFolder {
public:
    explicit SettingsFolder(std::string_view prefix = "tessary-settings-") {
        namespace fs = std::filesystem;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                (std::string(prefix) + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~SettingsFolder() {
        if (old_) {
            ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::remove_all(root_);
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    std::filesystem::path storage() const { return root_ / "morvane" / "storage"; }
    bool exists(const std::string& file) const { return std::filesystem::exists(storage() / file); }
    std::string read(const std::string& file) const {
        std::ifstream in(storage() / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write(const std::string& file, const std::string& text) const {
        std::filesystem::create_directories(storage());
        std::ofstream(storage() / file, std::ios::binary) << text;
    }
    // The file parsed as a record; a file that does not parse fails the test.
    template <class T>
    T record(const std::string& file) const {
        auto parsed = corvell::json::from_json<T>(read(file));
        EXPECT_TRUE(static_cast<bool>(parsed)) << file;
        return parsed ? *parsed : T{};
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> old_;
};

}  // namespace tessary_test
