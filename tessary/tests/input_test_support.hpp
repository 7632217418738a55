#pragma once
// Settings records in a temporary folder, for tests that run systems reading them.

#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "pendrel/persistent.hpp"

namespace tessary::testing {

// A folder of its own per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tessary-input-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// `record` loaded as its settings file in `folder` would hold it.
template <class T>
pendrel::Persistent<T> persistent(const TempFolder& folder, std::string name, T record) {
    auto loaded = pendrel::Persistent<T>::new_(
        name, pendrel::StorageFormat::JsonPretty,
        pendrel::Storage{pendrel::Storage::Filesystem{folder.path() / (name + ".json")}}, true, T{}, true, false);
    EXPECT_TRUE(loaded.ok());
    auto wrapper = std::move(loaded).value();
    wrapper.get_mut() = std::move(record);
    return wrapper;
}

}  // namespace tessary::testing
