#pragma once
// Persistent<T>: one settings record in memory, bound to one file.
//
//   auto settings = pendrel::Persistent<AppSettings>::new_(
//       "app_settings", StorageFormat::JsonPretty, Storage{Storage::Filesystem{path}},
//       /*loaded=*/true, AppSettings{}, /*revertible=*/true, /*revert_on_errors=*/false);
//   settings->update([](AppSettings& s) { s.camera_fov_angle = 60.0f; });
//
// Every operation finishes its file work before it returns and logs its outcome under
// `pendrel::persistent` (successes at info, failures at error). The record needs nothing
// but its JSON form: copies of the default are made by writing it and reading it back, so
// fields that the file does not carry take the values the reader gives them.
// Calls that must never be made (using an unloaded wrapper, reverting one without a
// default) stop the program.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/fatal.hpp"
#include "common/log.hpp"
#include "pendrel/error.hpp"
#include "pendrel/format.hpp"
#include "pendrel/storage.hpp"

namespace pendrel {

namespace detail {
inline const std::shared_ptr<spdlog::logger>& persistent_log() {
    static const auto logger = common::log::get("pendrel::persistent");
    return logger;
}
}  // namespace detail

template <class T>
class Persistent {
public:
    // Loads the record from its file, or writes the default there when the file is missing.
    // The automatic revert replaces an undecodable file by the default; it needs `revertible`.
    static common::Expected<Persistent, StorageError> new_(std::string name, StorageFormat format, Storage storage,
                                                           bool loaded, T default_value, bool revertible,
                                                           bool revert_to_default_on_deserialization_errors) {
        if (revert_to_default_on_deserialization_errors && !revertible) {
            common::fatal(
                "revert to default on deserialization errors is set for a non-revertible persistent resource");
        }
        Persistent self(std::move(name), format, std::move(storage), revert_to_default_on_deserialization_errors);
        if (self.storage_.exists()) return load_existing(std::move(self), loaded, std::move(default_value), revertible);
        return create_missing(std::move(self), loaded, std::move(default_value), revertible);
    }

    const T& get() const {
        if (!resource_) common::fatal("tried to get unloaded " + name_);
        return *resource_;
    }

    // The change stays in memory until the next `persist` or `update`.
    T& get_mut() {
        if (!resource_) common::fatal("tried to get unloaded " + name_ + " mutably");
        return *resource_;
    }

    // Applies `change` (called with T&) and saves; a failed save keeps the change in memory.
    template <class F>
    common::Expected<void, StorageError> update(F&& change) {
        if (!resource_) common::fatal("tried to update unloaded " + name_);
        std::forward<F>(change)(*resource_);
        return persist();
    }

    common::Expected<void, StorageError> persist() const {
        if (!resource_) common::fatal("tried to save unloaded " + name_);
        auto written = storage_.write(name_, format_, *resource_);
        if (!written) {
            log_write_failure(written.error(), "failed to save new {} to {}");
        } else {
            log().info("saved new {} to {}", name_, storage_.to_string());
        }
        return written;
    }

    // Replaces the record in memory by the file's; a failure keeps the old record.
    common::Expected<void, StorageError> reload() {
        auto record = read_file();
        if (!record) {
            const auto& error = record.error();
            if (error.template is<StorageError::Filesystem>()) {
                log().error("failed to reload {} from {}: {}", name_, storage_.to_string(), error.to_string());
                return error;
            }
            log().error("failed to reload {} from {} due to a deserialization error", name_, storage_.to_string());
            if (!revert_to_default_on_deserialization_errors_) return error;
            log().info("attempting to revert {} to default in {} automatically", name_, storage_.to_string());
            // The revert logs its own failure; the caller hears of what started it.
            if (revert_to_default()) return {};
            return error;
        }
        resource_ = std::move(record).value();
        log().info("reloaded {} from {}", name_, storage_.to_string());
        return {};
    }

    // Writes the default to the file and, when loaded, makes memory a copy of it.
    common::Expected<void, StorageError> revert_to_default() {
        if (!default_) common::fatal("tried to revert non-revertible " + name_);
        auto written = storage_.write(name_, format_, *default_);
        if (!written) {
            log_write_failure(written.error(), "failed to revert {} to default in {}");
            return written;
        }
        log().info("reverted {} to default in {}", name_, storage_.to_string());
        if (!resource_) return {};
        return revert_to_default_in_memory();
    }

    // Makes memory a copy of the default; the file is not touched.
    common::Expected<void, StorageError> revert_to_default_in_memory() {
        if (!default_) common::fatal("tried to revert non-revertible " + name_);
        auto bytes = format_.serialize(name_, *default_);
        if (!bytes) {
            log().error("failed to revert {} to default in memory due to a serialization error", name_);
            return bytes.error();
        }
        auto copy = format_.template deserialize<T>(name_, *bytes);
        if (!copy) {
            log().error("failed to revert {} to default in memory due to a deserialization error", name_);
            return copy.error();
        }
        resource_ = std::move(copy).value();
        log().info("reverted {} to default in memory", name_);
        return {};
    }

    const std::string& name() const { return name_; }
    StorageFormat format() const { return format_; }
    const Storage& storage() const { return storage_; }
    bool is_loaded() const { return resource_.has_value(); }
    bool is_revertible() const { return default_.has_value(); }
    bool reverts_on_deserialization_errors() const { return revert_to_default_on_deserialization_errors_; }

private:
    Persistent(std::string name, StorageFormat format, Storage storage, bool revert_on_errors)
        : name_(std::move(name)),
          format_(format),
          storage_(std::move(storage)),
          revert_to_default_on_deserialization_errors_(revert_on_errors) {}

    static spdlog::logger& log() { return *detail::persistent_log(); }

    // `failure` is the message for a file-system error; without its last ": {}" it is also
    // the start of the line for every other error, which can only be a serialization one.
    void log_write_failure(const StorageError& error, std::string_view failure) const {
        if (error.template is<StorageError::Filesystem>()) {
            log().error(fmt::runtime(std::string(failure) + ": {}"), name_, storage_.to_string(), error.to_string());
        } else {
            log().error(fmt::runtime(std::string(failure) + " due to a serialization error"), name_,
                        storage_.to_string());
        }
    }

    common::Expected<T, StorageError> read_file() const {
        auto bytes = storage_.read();
        if (!bytes) return bytes.error();
        return format_.template deserialize<T>(name_, *bytes);
    }

    static common::Expected<Persistent, StorageError> load_existing(Persistent self, bool loaded, T default_value,
                                                                    bool revertible) {
        if (revertible) self.default_ = std::move(default_value);
        if (!loaded) return self;
        auto record = self.read_file();
        if (record) {
            self.resource_ = std::move(record).value();
            log().info("loaded {} from {}", self.name_, self.storage_.to_string());
            return self;
        }
        const auto& error = record.error();
        if (error.template is<StorageError::Filesystem>()) {
            log().error("failed to load {} from {}: {}", self.name_, self.storage_.to_string(), error.to_string());
            return error;
        }
        log().error("failed to load {} from {} due to a deserialization error", self.name_, self.storage_.to_string());
        if (!self.revert_to_default_on_deserialization_errors_) return error;
        log().info("attempting to revert {} to default in {} automatically", self.name_, self.storage_.to_string());
        // Unloaded, the revert only writes the file; the copy in memory comes second.
        if (!self.revert_to_default() || !self.revert_to_default_in_memory()) return error;
        return self;
    }

    static common::Expected<Persistent, StorageError> create_missing(Persistent self, bool loaded, T default_value,
                                                                     bool revertible) {
        if (auto made = self.storage_.create_parent_dir(); !made) {
            log().error("failed to create the parent directory for {} at {}: {}", self.name_, self.storage_.to_string(),
                        made.error().to_string());
            return made.error();
        }
        auto written = self.storage_.write(self.name_, self.format_, default_value);
        if (!written) {
            self.log_write_failure(written.error(), "failed to save default {} to {}");
            return written.error();
        }
        log().info("saved default {} to {}", self.name_, self.storage_.to_string());
        if (loaded) {
            auto bytes = self.format_.serialize(self.name_, default_value);
            if (!bytes) {
                log().error("failed to clone default {} due to a serialization error", self.name_);
                return bytes.error();
            }
            auto copy = self.format_.template deserialize<T>(self.name_, *bytes);
            if (!copy) {
                log().error("failed to clone default {} due to a deserialization error", self.name_);
                return copy.error();
            }
            self.resource_ = std::move(copy).value();
        }
        if (revertible) self.default_ = std::move(default_value);
        return self;
    }

    std::string name_;
    StorageFormat format_;
    Storage storage_;
    std::optional<T> resource_;
    std::optional<T> default_;  // present exactly when revertible
    bool revert_to_default_on_deserialization_errors_;
};

}  // namespace pendrel
