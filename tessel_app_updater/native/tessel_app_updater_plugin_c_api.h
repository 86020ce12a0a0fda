/* The updater plugin's one export: the host calls it once at start-up with
 * the registrar of the plugin. */
#ifndef TESSEL_APP_UPDATER_PLUGIN_C_API_H_
#define TESSEL_APP_UPDATER_PLUGIN_C_API_H_

#include "channels/messenger_c_api.h"

#if defined(_WIN32)
#define TESSEL_APP_UPDATER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TESSEL_APP_UPDATER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TESSEL_APP_UPDATER_PLUGIN_EXPORT void TesselAppUpdaterPluginCApiRegisterWithRegistrar(
    VelmoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif /* TESSEL_APP_UPDATER_PLUGIN_C_API_H_ */
