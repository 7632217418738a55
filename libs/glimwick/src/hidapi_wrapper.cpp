/*
 * Exposes HID devices through hidapi behind the HidProvider and HidConnection interfaces. The
 * first call of shared_hid_provider initialises hidapi, lists the devices present once and keeps
 * the resulting provider, or the error, for the life of the process; a failure is not retried.
 * Opening a device asks hidapi directly and does not consult that list. An opened handle belongs
 * to a connection object, which closes it on destruction. Negative return codes and null handles
 * from hidapi become HidLayerError values.
 */
#include "glimwick/hidapi_wrapper.hpp"

#include <hidapi.h>

#include <cwchar>
#include <limits>

namespace glimwick {

namespace {

// hidapi hands out wide strings (UTF-32 here). A string that is missing or holds something
// that is no Unicode scalar value is absent rather than half-converted.
std::optional<std::string> utf8_from_wide(const wchar_t* wide) {
    // A null pointer gives nullopt, while an empty string gives an empty but present value.
    if (wide == nullptr) return std::nullopt;
    std::string out;
    for (const wchar_t* p = wide; *p != L'\0'; ++p) {
        // The unsigned cast turns a negative wchar_t into a number above 0x10FFFF, so the range
        // check rejects it too.
        const auto c = static_cast<std::uint32_t>(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte tells how many bytes follow, and each of those adds its six low bits: C3 A9 starts
// as 3 and ends as (3 << 6) | 0x29 = 0xE9. Following bytes are masked, not checked, so the text is
// expected to be UTF-8 already.
std::wstring wide_from_utf8(const std::string& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = b;
        std::size_t extra = 0;
        if (b >= 0xF0) {
            c = b & 0x07u;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0Fu;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1Fu;
            extra = 1;
        }
        // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
        for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

// hidapi keeps the text of the last failure on a handle, so this has to run before another call on
// the same device. The fixed text is used when hid_error gives null or a string that does not
// convert.
HidLayerError library_error(hid_device* device) {
    auto text = utf8_from_wide(hid_error(device));
    return HidLayerError::other(text ? *text : std::string("hidapi error"));
}

// Owns one open handle. connection_or_error turns null away before constructing it, and copying is
// deleted because two copies would close the same handle twice.
class HidApiConnection final : public HidConnection {
public:
    explicit HidApiConnection(hid_device* device) : device_(device) {}
    ~HidApiConnection() override { hid_close(device_); }
    HidApiConnection(const HidApiConnection&) = delete;
    HidApiConnection& operator=(const HidApiConnection&) = delete;

    HidResult<std::size_t> write(std::span<const std::uint8_t> report) override {
        const int n = hid_write(device_, report.data(), report.size());
        if (n < 0) return library_error(device_);
        return static_cast<std::size_t>(n);
    }

    HidResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
        const int n = hid_read(device_, buffer.data(), buffer.size());
        if (n < 0) return library_error(device_);
        return static_cast<std::size_t>(n);
    }

    // A result of 0 is no error: the time ran out without a report. hidapi takes -1 milliseconds
    // as a wait without limit.
    HidResult<std::size_t> read_timeout(std::span<std::uint8_t> buffer, std::int32_t milliseconds) override {
        const int n = hid_read_timeout(device_, buffer.data(), buffer.size(), milliseconds);
        if (n < 0) return library_error(device_);
        return static_cast<std::size_t>(n);
    }

    HidResult<void> set_blocking_mode(bool blocking) override {
        // hidapi's flag has the opposite sense: 1 asks for non-blocking, so blocking == true is
        // passed as 0.
        if (hid_set_nonblocking(device_, blocking ? 0 : 1) < 0) return library_error(device_);
        return {};
    }

private:
    hid_device* device_;
};

HidResult<std::unique_ptr<HidConnection>> connection_or_error(hid_device* device) {
    if (device == nullptr) return HidLayerError::of(HidLayerError::Kind::OpenHidDeviceError);
    return std::unique_ptr<HidConnection>(std::make_unique<HidApiConnection>(device));
}

class HidApiProvider final : public HidProvider {
public:
    explicit HidApiProvider(std::vector<DeviceInfo> devices) : devices_(std::move(devices)) {}

    const std::vector<DeviceInfo>& device_list() const override { return devices_; }

    HidResult<std::unique_ptr<HidConnection>> open(std::uint16_t vendor_id, std::uint16_t product_id) override {
        // With a null serial number hidapi takes the first device that matches both ids.
        return connection_or_error(hid_open(vendor_id, product_id, nullptr));
    }

    HidResult<std::unique_ptr<HidConnection>> open_path(const std::string& path) override {
        return connection_or_error(hid_open_path(path.c_str()));
    }

    HidResult<std::unique_ptr<HidConnection>> open_serial(std::uint16_t vendor_id, std::uint16_t product_id,
                                                          const std::string& serial_number) override {
        const std::wstring serial = wide_from_utf8(serial_number);
        return connection_or_error(hid_open(vendor_id, product_id, serial.c_str()));
    }

private:
    std::vector<DeviceInfo> devices_;
};

std::vector<DeviceInfo> enumerate_all() {
    std::vector<DeviceInfo> devices;
    hid_device_info* list = hid_enumerate(0, 0);  // vendor 0, product 0: every device
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
        DeviceInfo info;
        info.serial_number = utf8_from_wide(d->serial_number);
        info.manufacturer = utf8_from_wide(d->manufacturer_string);
        info.product = utf8_from_wide(d->product_string);
        // A std::string cannot be built from a null pointer, so a missing path becomes an empty
        // one.
        info.path = d->path != nullptr ? d->path : "";
        info.interface_number = d->interface_number;
        info.vendor_id = d->vendor_id;
        info.product_id = d->product_id;
        info.release_number = d->release_number;
        info.usage_page = d->usage_page;
        info.usage = d->usage;
        devices.push_back(std::move(info));
    }
    // The strings above were copied into DeviceInfo, so nothing in the result points into the list
    // once it is freed.
    hid_free_enumeration(list);
    return devices;
}

HidContext create_context() {
    if (hid_init() != 0) return HidLayerError::of(HidLayerError::Kind::InitializationError);
    // Never deleted: hid_exit at process exit could pull the library from under a bridge
    // thread that still reads a device.
    HidProvider* provider = new HidApiProvider(enumerate_all());
    return provider;
}

}  // namespace

const HidContext& shared_hid_provider() {
    // A function-local static is initialised exactly once even when threads race to it.
    static const HidContext context = create_context();
    return context;
}

}  // namespace glimwick
