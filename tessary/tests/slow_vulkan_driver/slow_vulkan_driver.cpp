// A Vulkan driver that never finishes answering: the loader asks it for its instance
// extensions while creating an instance, and it sleeps there for a minute. Lets the program's
// GPU check meet a hanging driver installation for real.

#include <chrono>
#include <cstring>
#include <thread>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

namespace {

VKAPI_ATTR VkResult VKAPI_CALL enumerate_instance_extension_properties(const char*, std::uint32_t* count,
                                                                       VkExtensionProperties*) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    *count = 0;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL create_instance(const VkInstanceCreateInfo*, const VkAllocationCallbacks*, VkInstance*) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return VK_ERROR_INITIALIZATION_FAILED;
}

}  // namespace

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vk_icdNegotiateLoaderICDInterfaceVersion(std::uint32_t* version) {
    if (*version > 5) *version = 5;
    return VK_SUCCESS;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetInstanceProcAddr(VkInstance, const char* name) {
    if (std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&enumerate_instance_extension_properties);
    }
    if (std::strcmp(name, "vkCreateInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&create_instance);
    return nullptr;
}

}  // extern "C"
