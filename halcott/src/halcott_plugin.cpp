#include "halcott_plugin.hpp"

#include <sstream>
#include <utility>

namespace halcott {

void HalcottPlugin::Register(flutter::PluginRegistrarWindows* registrar) {
    Register(registrar, MakeSystemVersionProbe());
}

void HalcottPlugin::Register(flutter::PluginRegistrarWindows* registrar, std::unique_ptr<VersionProbe> probe) {
    const flutter::MethodChannel channel(registrar->messenger(), "halcott", flutter::StandardMethodCodec());
    auto plugin = std::make_unique<HalcottPlugin>(std::move(probe));
    // A plain pointer is enough: the registrar removes this handler before it destroys the
    // plug-in, so the handler never outlives what it points at.
    channel.SetMethodCallHandler(
        [answering = plugin.get()](const flutter::MethodCall& call, std::unique_ptr<flutter::MethodResult> result) {
            answering->AnswerMethodCall(call, std::move(result));
        });
    registrar->AddPlugin(std::move(plugin));
}

HalcottPlugin::HalcottPlugin(std::unique_ptr<VersionProbe> probe) : probe_(std::move(probe)) {}

HalcottPlugin::~HalcottPlugin() = default;

void HalcottPlugin::AnswerMethodCall(const flutter::MethodCall& call,
                                     std::unique_ptr<flutter::MethodResult> result) const {
    if (call.method_name() != "getPlatformVersion") {
        result->NotImplemented();
        return;
    }
    // Newest first: every later Windows also passes the older tests. Older than 7 gets no
    // number at all, the blank after "Windows" included.
    std::ostringstream text;
    text << "Windows ";
    if (probe_->IsWindowsVersionAtLeast(10, 0, 0)) {
        text << "10+";
    } else if (probe_->IsWindowsVersionAtLeast(6, 2, 0)) {
        text << "8";
    } else if (probe_->IsWindowsVersionAtLeast(6, 1, 0)) {
        text << "7";
    }
    result->Success(flutter::EncodableValue(text.str()));
}

}  // namespace halcott
