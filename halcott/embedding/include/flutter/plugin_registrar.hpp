#pragma once
// A plug-in's C++ view of the registrar handle the host gave it.

#include <map>
#include <memory>
#include <vector>

#include "embedder.h"
#include "flutter/binary_messenger.hpp"

namespace flutter {

// What a registrar keeps alive on a plug-in's behalf.
class Plugin {
public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    virtual ~Plugin() = default;
};

class PluginRegistrarWindows {
public:
    explicit PluginRegistrarWindows(EmbedderRegistrarRef registrar);
    PluginRegistrarWindows(const PluginRegistrarWindows&) = delete;
    PluginRegistrarWindows& operator=(const PluginRegistrarWindows&) = delete;
    ~PluginRegistrarWindows();

    BinaryMessenger* messenger() { return &messenger_; }

    // The registrar owns the plug-in from now on, for as long as it lives.
    void AddPlugin(std::unique_ptr<Plugin> plugin);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    // Declared after the plug-ins so that it goes first: its handlers may point at them, and
    // once it is gone no message can reach a plug-in that is being destroyed.
    BinaryMessenger messenger_;
};

// One wrapper per registrar handle, made on first use and dropped when the embedding destroys
// the registrar.
//
// The one instance lives in each library that links this wrapper: the C entry point receives
// nothing but the handle, so the wrappers have to be found somewhere that outlives every call.
// Hosts and plug-ins never share it; all they share is the handle. Used on the platform thread
// only, like the embedding itself, so it is not locked.
class PluginRegistrarManager {
public:
    static PluginRegistrarManager& GetInstance();

    PluginRegistrarManager() = default;
    PluginRegistrarManager(const PluginRegistrarManager&) = delete;
    PluginRegistrarManager& operator=(const PluginRegistrarManager&) = delete;
    // Unhooks from registrars still alive, so that they can outlive this library.
    ~PluginRegistrarManager();

    PluginRegistrarWindows* GetRegistrar(EmbedderRegistrarRef registrar);

private:
    static void OnRegistrarDestroyed(EmbedderRegistrarRef registrar, void* user_data);

    std::map<EmbedderRegistrarRef, std::unique_ptr<PluginRegistrarWindows>> registrars_;
};

}  // namespace flutter
