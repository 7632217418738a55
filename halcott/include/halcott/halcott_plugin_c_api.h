#pragma once
/* The plug-in library's one entry point, found by its plain name when the host loads it. */

#include "embedder.h"

#if defined(_WIN32)
#define HALCOTT_PLUGIN_EXPORT __declspec(dllexport)
#else
#define HALCOTT_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Serves the "halcott" method channel on the registrar's messenger until the registrar goes. */
HALCOTT_PLUGIN_EXPORT void HalcottPluginCApiRegisterWithRegistrar(EmbedderRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
