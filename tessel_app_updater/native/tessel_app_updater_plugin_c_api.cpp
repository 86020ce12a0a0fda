/*
 * Joins the host's registrar with the loaded function table, or nullopt, and leaves the channel
 * set-up to registerPlugin.
 */
#include "tessel_app_updater_plugin_c_api.h"

#include "channels/plugin_client.hpp"
#include "tessel_app_updater_plugin.h"

void TesselAppUpdaterPluginCApiRegisterWithRegistrar(VelmoraPluginRegistrarRef registrar) {
  tessel_app_updater::TesselAppUpdaterPlugin::registerPlugin(
      velmora::channels::PluginRegistrarWindows::forHandle(registrar),
      tessel_app_updater::loadWinSparkle());
}
