#pragma once
// The plug-in: serves the "halcott" method channel and answers "getPlatformVersion" with the
// Windows version, every other method as not implemented.

#include <memory>

#include "flutter/method_channel.hpp"
#include "flutter/plugin_registrar.hpp"
#include "version_probe.hpp"

namespace halcott {

class HalcottPlugin : public flutter::Plugin {
public:
    // Installs the channel's handler on the registrar's messenger and hands the plug-in to the
    // registrar, which keeps it as long as it lives. The first form asks the running system.
    static void Register(flutter::PluginRegistrarWindows* registrar);
    static void Register(flutter::PluginRegistrarWindows* registrar, std::unique_ptr<VersionProbe> probe);

    explicit HalcottPlugin(std::unique_ptr<VersionProbe> probe);
    ~HalcottPlugin() override;

    // Looks only at the method name; the arguments never change the answer.
    void AnswerMethodCall(const flutter::MethodCall& call, std::unique_ptr<flutter::MethodResult> result) const;

private:
    std::unique_ptr<VersionProbe> probe_;
};

}  // namespace halcott
