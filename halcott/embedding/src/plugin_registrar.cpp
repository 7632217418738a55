/*
 * Ties the lifetime of C++ wrappers to the registrar handles they were made for. The manager
 * creates a wrapper on the first request and asks the embedding to report the registrar's end;
 * that report erases the wrapper, which unhooks its message handlers and then destroys its
 * plug-ins.
 */
#include "flutter/plugin_registrar.hpp"

#include <utility>

namespace flutter {

PluginRegistrarWindows::PluginRegistrarWindows(EmbedderRegistrarRef registrar)
    : messenger_(EmbedderRegistrarGetMessenger(registrar)) {}

PluginRegistrarWindows::~PluginRegistrarWindows() = default;

void PluginRegistrarWindows::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

PluginRegistrarManager& PluginRegistrarManager::GetInstance() {
    static PluginRegistrarManager instance;
    return instance;
}

PluginRegistrarManager::~PluginRegistrarManager() {
    for (const auto& [registrar, wrapper] : registrars_) {
        // Otherwise a registrar that lives on would call back with a dangling `this`. The wrappers
        // go after this loop, when the map is destroyed.
        EmbedderRegistrarRemoveDestructionHandler(registrar, &OnRegistrarDestroyed, this);
    }
}

PluginRegistrarWindows* PluginRegistrarManager::GetRegistrar(EmbedderRegistrarRef registrar) {
    if (const auto found = registrars_.find(registrar); found != registrars_.end()) {
        return found->second.get();
    }
    auto wrapper = std::make_unique<PluginRegistrarWindows>(registrar);
    auto* const made = wrapper.get();
    registrars_.emplace(registrar, std::move(wrapper));
    EmbedderRegistrarAddDestructionHandler(registrar, &OnRegistrarDestroyed, this);
    return made;
}

void PluginRegistrarManager::OnRegistrarDestroyed(EmbedderRegistrarRef registrar, void* user_data) {
    // The registrar is still intact during this callback, which the wrapper needs to remove its
    // channels from the messenger.
    static_cast<PluginRegistrarManager*>(user_data)->registrars_.erase(registrar);
}

}  // namespace flutter
