#pragma once
// PersistentLoadOptions<T>: the settings of one Persistent<T>, gathered step by step.
//
//   auto settings = pendrel::PersistentLoadOptions<AppSettings>{}
//                       .name("app_settings")
//                       .format(pendrel::StorageFormat::JsonPretty)
//                       .path(folder / "app_settings.json")
//                       .default_(AppSettings{})
//                       .revertible(true)
//                       .build();
//
// Each step replaces what an earlier one set; `build` consumes the options. Name, format,
// path and default are required: building without one stops the program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/fatal.hpp"
#include "pendrel/persistent.hpp"

namespace pendrel {

template <class T>
class PersistentLoadOptions {
public:
    PersistentLoadOptions&& name(std::string_view value) && {
        name_ = std::string(value);
        return std::move(*this);
    }
    PersistentLoadOptions&& format(StorageFormat value) && {
        format_ = value;
        return std::move(*this);
    }
    PersistentLoadOptions&& path(std::filesystem::path value) && {
        path_ = std::move(value);
        return std::move(*this);
    }
    PersistentLoadOptions&& default_(T value) && {
        default_record_.emplace(std::move(value));
        return std::move(*this);
    }
    PersistentLoadOptions&& loaded(bool value) && {
        loaded_ = value;
        return std::move(*this);
    }
    PersistentLoadOptions&& revertible(bool value) && {
        revertible_ = value;
        return std::move(*this);
    }
    PersistentLoadOptions&& revert_to_default_on_deserialization_errors(bool value) && {
        revert_on_errors_ = value;
        return std::move(*this);
    }

    common::Expected<Persistent<T>, StorageError> build() && {
        if (!name_) common::fatal("persistent resource name is not set");
        if (!format_) common::fatal("persistent resource format is not set");
        if (!path_) common::fatal("persistent resource path is not set");
        if (!default_record_) common::fatal("persistent resource default is not set");
        return Persistent<T>::new_(std::move(*name_), *format_, Storage{Storage::Filesystem{resolve(*path_)}}, loaded_,
                                   std::move(*default_record_), revertible_, revert_on_errors_);
    }

private:
    // An existing file is named by its final path, links resolved, as the system reports
    // it; a file that does not exist yet keeps the path as given.
    static std::filesystem::path resolve(const std::filesystem::path& path) {
        std::error_code ec;
        auto resolved = std::filesystem::canonical(path, ec);
        return ec ? path : resolved;
    }

    std::optional<std::string> name_;
    std::optional<StorageFormat> format_;
    std::optional<std::filesystem::path> path_;
    std::optional<T> default_record_;
    bool loaded_ = true;
    bool revertible_ = false;
    bool revert_on_errors_ = false;
};

}  // namespace pendrel
