#pragma once
// `tessary --check-gpu`: counts the graphics adapters of each back end and prints them as
// one line of JSON, e.g. {"dx12_adapters":0,"vulkan_adapters":1}, then ends the process.
//
// The Vulkan count runs on its own thread and is waited for at most two seconds, so a
// broken driver installation cannot hang the caller (the companion application asks this
// before it starts the program for real).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tessary {

// Counts the adapters that one graphics back end can see. Implementations must not throw;
// a back end that cannot be reached has zero adapters.
class AdapterCounter {
public:
    virtual ~AdapterCounter() = default;
    virtual std::uint32_t count_adapters() = 0;
};

// This platform has no DirectX 12 back end: always zero.
class NoDx12Adapters final : public AdapterCounter {
public:
    std::uint32_t count_adapters() override { return 0; }
};

// The physical devices that the Vulkan loader lists. The loader is opened at run time, so a
// machine without Vulkan still starts the program and simply counts zero.
class VulkanAdapters final : public AdapterCounter {
public:
    explicit VulkanAdapters(std::string loader_library = "libvulkan.so.1");
    std::uint32_t count_adapters() override;

private:
    std::string loader_library_;
};

inline constexpr std::chrono::milliseconds kVulkanProbeLimit{2000};

// {"dx12_adapters":<dx12>,"vulkan_adapters":<vulkan>}: the one line `--check-gpu` prints.
std::string gpu_report_line(std::uint32_t dx12, std::uint32_t vulkan);

// Runs `counter` on the detached thread `gpu_probe_thread` and waits at most `limit` for
// its count; 0 when it is late or ends without one. The thread keeps the counter alive for
// as long as it runs.
std::uint32_t count_within(std::shared_ptr<AdapterCounter> counter, std::chrono::milliseconds limit);

// Counts both back ends (DirectX 12 on the calling thread, Vulkan within the limit) and
// returns the report line.
std::string gpu_report(AdapterCounter& dx12, std::shared_ptr<AdapterCounter> vulkan,
                       std::chrono::milliseconds limit = kVulkanProbeLimit);

// Prints the report of these counters on standard output and ends the process with status 0.
[[noreturn]] void check_gpu_adapters(AdapterCounter& dx12, std::shared_ptr<AdapterCounter> vulkan);

// The same with this platform's counters.
[[noreturn]] void check_gpu_adapters();

}  // namespace tessary
