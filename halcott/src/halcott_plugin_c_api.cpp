/*
 * Finds or makes this library's wrapper for the host's registrar handle and registers the plug-in
 * on it.
 */
#include "halcott/halcott_plugin_c_api.h"

#include "flutter/plugin_registrar.hpp"
#include "halcott_plugin.hpp"

void HalcottPluginCApiRegisterWithRegistrar(EmbedderRegistrarRef registrar) {
    halcott::HalcottPlugin::Register(flutter::PluginRegistrarManager::GetInstance().GetRegistrar(registrar));
}
