/*
 * Wraps the host's registrar handle in its C++ counterpart and passes that to the plugin's
 * registration.
 */
#include "sigcard_windows_plugin_c_api.h"

#include "channels/plugin_client.hpp"
#include "sigcard_windows_plugin.h"

void SigcardWindowsPluginCApiRegisterWithRegistrar(VelmoraPluginRegistrarRef registrar) {
  sigcard_windows::SigcardWindowsPlugin::registerPlugin(
      velmora::channels::PluginRegistrarWindows::forHandle(registrar));
}
