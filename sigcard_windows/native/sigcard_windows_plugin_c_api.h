/* The token plugin's one export: the host calls it once at start-up with the
 * registrar of the plugin. */
#ifndef SIGCARD_WINDOWS_PLUGIN_C_API_H_
#define SIGCARD_WINDOWS_PLUGIN_C_API_H_

#include "channels/messenger_c_api.h"

#if defined(_WIN32)
#define SIGCARD_WINDOWS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define SIGCARD_WINDOWS_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

SIGCARD_WINDOWS_PLUGIN_EXPORT void SigcardWindowsPluginCApiRegisterWithRegistrar(
    VelmoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif /* SIGCARD_WINDOWS_PLUGIN_C_API_H_ */
