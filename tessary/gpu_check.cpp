#include "tessary/gpu_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <pthread.h>

// Types only: every entry point is looked up through the loader opened at run time, so the
// program has no link-time dependency on Vulkan.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "common/channel.hpp"
#include "common/print.hpp"

namespace tessary {
namespace {

template <class Function>
Function entry_point(PFN_vkGetInstanceProcAddr get_proc, VkInstance instance, const char* name) {
    return reinterpret_cast<Function>(get_proc(instance, name));
}

class LoaderLibrary {
public:
    explicit LoaderLibrary(const std::string& name) : handle_(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoaderLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    LoaderLibrary(const LoaderLibrary&) = delete;
    LoaderLibrary& operator=(const LoaderLibrary&) = delete;

    PFN_vkGetInstanceProcAddr get_instance_proc_addr() const {
        if (handle_ == nullptr) return nullptr;
        return reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(handle_, "vkGetInstanceProcAddr"));
    }

private:
    void* handle_;
};

// Thread body: one count, sent once. The receiver may have given up already; then the
// count has nobody to go to and is dropped.
void gpu_probe_thread(common::Sender<std::uint32_t> sender, std::shared_ptr<AdapterCounter> counter) {
    pthread_setname_np(pthread_self(), "gpu_probe");
    (void)sender.send(counter->count_adapters());
}

}  // namespace

VulkanAdapters::VulkanAdapters(std::string loader_library) : loader_library_(std::move(loader_library)) {}

std::uint32_t VulkanAdapters::count_adapters() {
    const LoaderLibrary loader(loader_library_);
    const PFN_vkGetInstanceProcAddr get_proc = loader.get_instance_proc_addr();
    if (get_proc == nullptr) return 0;
    const auto create_instance = entry_point<PFN_vkCreateInstance>(get_proc, VK_NULL_HANDLE, "vkCreateInstance");
    if (create_instance == nullptr) return 0;

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "tessary";
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo create_info{};
    create_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create_info.pApplicationInfo = &application;

    VkInstance instance = VK_NULL_HANDLE;
    // A loader without any driver answers VK_ERROR_INCOMPATIBLE_DRIVER here: zero adapters.
    if (create_instance(&create_info, nullptr, &instance) != VK_SUCCESS) return 0;

    const auto enumerate = entry_point<PFN_vkEnumeratePhysicalDevices>(get_proc, instance,
                                                                       "vkEnumeratePhysicalDevices");
    const auto destroy = entry_point<PFN_vkDestroyInstance>(get_proc, instance, "vkDestroyInstance");
    std::uint32_t count = 0;
    if (enumerate == nullptr || enumerate(instance, &count, nullptr) != VK_SUCCESS) count = 0;
    if (destroy != nullptr) destroy(instance, nullptr);
    return count;
}

std::string gpu_report_line(std::uint32_t dx12, std::uint32_t vulkan) {
    return "{\"dx12_adapters\":" + std::to_string(dx12) + ",\"vulkan_adapters\":" + std::to_string(vulkan) + "}";
}

std::uint32_t count_within(std::shared_ptr<AdapterCounter> counter, std::chrono::milliseconds limit) {
    auto [sender, receiver] = common::unbounded_channel<std::uint32_t>();
    // Detached on purpose: a driver that hangs in its listing cannot be interrupted, and the
    // caller ends the process right after the report, which ends the thread with it.
    std::thread(gpu_probe_thread, std::move(sender), std::move(counter)).detach();
    auto count = receiver.recv_timeout(limit);
    return count ? *count : 0;
}

std::string gpu_report(AdapterCounter& dx12, std::shared_ptr<AdapterCounter> vulkan, std::chrono::milliseconds limit) {
    // DirectX 12 first and to its end, so the two listings never run at the same time.
    const std::uint32_t dx12_count = dx12.count_adapters();
    const std::uint32_t vulkan_count = count_within(std::move(vulkan), limit);
    return gpu_report_line(dx12_count, vulkan_count);
}

void check_gpu_adapters(AdapterCounter& dx12, std::shared_ptr<AdapterCounter> vulkan) {
    common::print_line(gpu_report(dx12, std::move(vulkan)));
    // No exit handlers or static destructors: a late probe thread may still be inside the
    // Vulkan driver, and tearing down the process's state under it is what could crash.
    std::_Exit(0);
}

void check_gpu_adapters() {
    NoDx12Adapters dx12;
    check_gpu_adapters(dx12, std::make_shared<VulkanAdapters>());
}

}  // namespace tessary
