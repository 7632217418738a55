/*
 * Stands in for the HID library, so drivers can be run against scripted devices. The provider
 * searches its devices by ids, path or serial and opens a FakeConnection on the one that matches.
 * Device and connections share one Script behind a mutex, so a test can queue reads and look at
 * writes while a driver holds the connection. Reads take entries from the front of one queue, and
 * a write may append scripted answers to that same queue. Nothing here waits: a read is answered
 * at once from what is queued by then, so reports have to be scripted before the driver asks for
 * them.
 */
#include "fake_hid.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace glimwick::testing {

// Held by the device and by each connection opened on it, so two connections drain the same queue,
// and the recorded writes outlast the connection that made them.
struct FakeHidDevice::Script {
    mutable std::mutex mutex;
    std::deque<FakeRead> reads;
    struct Reply {
        std::vector<std::uint8_t> prefix;
        std::vector<std::vector<std::uint8_t>> answers;
        // When false, a matching write queues all answers, every time. When true, it queues only
        // the one at next, and nothing once they are used up.
        bool in_turn = false;
        std::size_t next = 0;
    };
    // Searched in the order added, and the first match wins, so a longer prefix has to be added
    // before a shorter one that it starts with.
    std::vector<Reply> replies;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<bool> blocking_modes;
    std::optional<std::string> write_failure;
    std::optional<std::string> blocking_failure;
    bool open_fails = false;
    // Counts every successful open and never goes down, unlike open_connections, which falls again
    // when a connection is destroyed.
    int opens = 0;
    int open_connections = 0;
};

namespace {

using Script = FakeHidDevice::Script;

class FakeConnection final : public HidConnection {
public:
    explicit FakeConnection(std::shared_ptr<Script> script) : script_(std::move(script)) {
        // Locks through the member, because the parameter was moved from and is null by now.
        std::lock_guard lock(script_->mutex);
        ++script_->opens;
        ++script_->open_connections;
    }
    ~FakeConnection() override {
        std::lock_guard lock(script_->mutex);
        --script_->open_connections;
    }
    // A copy would lower open_connections on destruction without ever having raised it.
    FakeConnection(const FakeConnection&) = delete;
    FakeConnection& operator=(const FakeConnection&) = delete;

    HidResult<std::size_t> write(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(script_->mutex);
        // A failed write is neither recorded nor answered.
        if (script_->write_failure) return HidLayerError::other(*script_->write_failure);
        script_->writes.emplace_back(report.begin(), report.end());
        for (auto& reply : script_->replies) {
            // The length is checked first, so the comparison cannot run past a report shorter than
            // the prefix. An empty prefix matches every write.
            if (report.size() >= reply.prefix.size() &&
                std::equal(reply.prefix.begin(), reply.prefix.end(), report.begin())) {
                if (!reply.in_turn) {
                    for (const auto& answer : reply.answers) script_->reads.push_back(FakeRead::report(answer));
                } else if (reply.next < reply.answers.size()) {
                    // With two answers, the first matching write queues the first, the second
                    // write the second, and a third write queues nothing.
                    script_->reads.push_back(FakeRead::report(reply.answers[reply.next++]));
                }
                break;
            }
        }
        return report.size();
    }

    HidResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(script_->mutex);
        // A real blocking read would wait for ever here; an error lets the test fail instead of
        // hanging.
        if (script_->reads.empty()) return HidLayerError::other("fake device: blocking read with nothing scripted");
        return take(buffer);
    }

    // The timeout is ignored: an empty queue gives 0 bytes at once, so a driver that polls through
    // this call does so without any pause.
    HidResult<std::size_t> read_timeout(std::span<std::uint8_t> buffer, std::int32_t) override {
        std::lock_guard lock(script_->mutex);
        if (script_->reads.empty()) return std::size_t{0};
        return take(buffer);
    }

    HidResult<void> set_blocking_mode(bool blocking) override {
        std::lock_guard lock(script_->mutex);
        if (script_->blocking_failure) return HidLayerError::other(*script_->blocking_failure);
        script_->blocking_modes.push_back(blocking);
        return {};
    }

private:
    // Called with the lock held.
    HidResult<std::size_t> take(std::span<std::uint8_t> buffer) {
        // Moved out before the pop, which destroys the entry.
        FakeRead next = std::move(script_->reads.front());
        script_->reads.pop_front();
        switch (next.kind) {
            case FakeRead::Kind::Timeout: return std::size_t{0};
            case FakeRead::Kind::Failure: return HidLayerError::other(next.error);
            case FakeRead::Kind::Report: break;
        }
        // Like a HID read, a report longer than the buffer is cut.
        const std::size_t n = std::min(buffer.size(), next.bytes.size());
        // For 100 bytes and a buffer of 64, the first 64 are copied and the other 36 are lost with
        // the entry; the next read starts on the next report.
        std::copy_n(next.bytes.begin(), n, buffer.begin());
        return n;
    }

    std::shared_ptr<Script> script_;
};

}  // namespace

DeviceInfo device_info(std::uint16_t vendor_id, std::uint16_t product_id, std::int32_t interface_number,
                       std::string path) {
    DeviceInfo info;
    info.vendor_id = vendor_id;
    info.product_id = product_id;
    info.interface_number = interface_number;
    info.path = std::move(path);
    return info;
}

FakeHidDevice::FakeHidDevice(DeviceInfo info) : info_(std::move(info)), script_(std::make_shared<Script>()) {}

FakeHidDevice& FakeHidDevice::queue_report(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(script_->mutex);
    script_->reads.push_back(FakeRead::report(std::move(bytes)));
    return *this;
}

FakeHidDevice& FakeHidDevice::queue_timeout() {
    std::lock_guard lock(script_->mutex);
    script_->reads.push_back(FakeRead::timeout());
    return *this;
}

FakeHidDevice& FakeHidDevice::queue_failure(std::string text) {
    std::lock_guard lock(script_->mutex);
    script_->reads.push_back(FakeRead::failure(std::move(text)));
    return *this;
}

FakeHidDevice& FakeHidDevice::reply_to(std::vector<std::uint8_t> prefix,
                                       std::vector<std::vector<std::uint8_t>> answers) {
    std::lock_guard lock(script_->mutex);
    // in_turn and next keep their defaults, so every matching write queues the full list of
    // answers.
    script_->replies.push_back({std::move(prefix), std::move(answers)});
    return *this;
}

FakeHidDevice& FakeHidDevice::reply_in_turn(std::vector<std::uint8_t> prefix,
                                            std::vector<std::vector<std::uint8_t>> answers) {
    std::lock_guard lock(script_->mutex);
    script_->replies.push_back({std::move(prefix), std::move(answers), true, 0});
    return *this;
}

FakeHidDevice& FakeHidDevice::fail_open() {
    std::lock_guard lock(script_->mutex);
    // Affects later opens only; a connection already open goes on working.
    script_->open_fails = true;
    return *this;
}

FakeHidDevice& FakeHidDevice::fail_writes(std::string text) {
    std::lock_guard lock(script_->mutex);
    // Takes effect at once on open connections too, as they look at the same script on every
    // write. A test can therefore let a driver open normally and break its writes afterwards.
    script_->write_failure = std::move(text);
    return *this;
}

FakeHidDevice& FakeHidDevice::fail_blocking_mode(std::string text) {
    std::lock_guard lock(script_->mutex);
    script_->blocking_failure = std::move(text);
    return *this;
}

// Returns a copy made under the lock, so the caller can compare it while a driver goes on writing.
std::vector<std::vector<std::uint8_t>> FakeHidDevice::writes() const {
    std::lock_guard lock(script_->mutex);
    return script_->writes;
}

std::vector<bool> FakeHidDevice::blocking_modes() const {
    std::lock_guard lock(script_->mutex);
    return script_->blocking_modes;
}

std::size_t FakeHidDevice::pending_reads() const {
    std::lock_guard lock(script_->mutex);
    return script_->reads.size();
}

int FakeHidDevice::opens() const {
    std::lock_guard lock(script_->mutex);
    return script_->opens;
}

int FakeHidDevice::open_connections() const {
    std::lock_guard lock(script_->mutex);
    return script_->open_connections;
}

// The context holds a pointer to this very object, so the provider has to stay where it was made
// for as long as the context is used.
FakeHidProvider::FakeHidProvider() : context_(static_cast<HidProvider*>(this)) {}

FakeHidDevice& FakeHidProvider::add(DeviceInfo info) {
    // Copied here first, because the next line moves info into the device.
    infos_.push_back(info);
    return devices_.emplace_back(std::move(info));
}

HidResult<std::unique_ptr<HidConnection>> FakeHidProvider::open_device(FakeHidDevice* device) {
    // Null is how the open functions below report that no device matched, so an unknown device and
    // one set to fail give the same error.
    if (device == nullptr) return HidLayerError::of(HidLayerError::Kind::OpenHidDeviceError);
    {
        // The lock is confined to this block: the FakeConnection constructor takes the same mutex,
        // and locking it twice on one thread would deadlock.
        std::lock_guard lock(device->script()->mutex);
        if (device->script()->open_fails) return HidLayerError::of(HidLayerError::Kind::OpenHidDeviceError);
    }
    return std::unique_ptr<HidConnection>(std::make_unique<FakeConnection>(device->script()));
}

HidResult<std::unique_ptr<HidConnection>> FakeHidProvider::open(std::uint16_t vendor_id, std::uint16_t product_id) {
    // Noted before the search, so failed attempts are listed too. Ids are padded to four hex
    // digits: 0x486 appears as 0486.
    open_calls_.push_back(fmt::format("open {:04x}:{:04x}", vendor_id, product_id));
    // When several interfaces share the ids, the one added first is opened; the others are reached
    // through open_path.
    for (auto& device : devices_) {
        if (device.info().vendor_id == vendor_id && device.info().product_id == product_id) return open_device(&device);
    }
    return open_device(nullptr);
}

HidResult<std::unique_ptr<HidConnection>> FakeHidProvider::open_path(const std::string& path) {
    open_calls_.push_back("open_path " + path);
    for (auto& device : devices_) {
        if (device.info().path == path) return open_device(&device);
    }
    return open_device(nullptr);
}

HidResult<std::unique_ptr<HidConnection>> FakeHidProvider::open_serial(std::uint16_t vendor_id,
                                                                       std::uint16_t product_id,
                                                                       const std::string& serial_number) {
    open_calls_.push_back(fmt::format("open_serial {:04x}:{:04x} {}", vendor_id, product_id, serial_number));
    for (auto& device : devices_) {
        const auto& info = device.info();
        if (info.vendor_id == vendor_id && info.product_id == product_id && info.serial_number == serial_number) {
            return open_device(&device);
        }
    }
    return open_device(nullptr);
}

std::vector<std::string> FakeHidProvider::open_calls() const { return open_calls_; }

std::function<const HidContext&()> FakeHidProvider::accessor() {
    // Captures this, so the provider has to outlive the function. Each call raises the counter,
    // which lets a test show that a driver never asked for the HID context.
    return [this, requests = context_requests_]() -> const HidContext& {
        ++*requests;
        return context_;
    };
}

const HidContext& failed_hid_context() {
    // Static, so the returned reference stays valid after the call and each call gives the same
    // failed context.
    static const HidContext failed = HidLayerError::of(HidLayerError::Kind::InitializationError);
    return failed;
}

}  // namespace glimwick::testing
