#pragma once

// The updater plugin: the method channel "tessel/app_updater" over the update
// framework, whose calls run on the host's platform thread one at a time, and
// the events of "tessel/app_updater/events".

#include "channels/plugin_client.hpp"
#include "winsparkle_api.h"

#include <memory>
#include <optional>

namespace tessel_app_updater {

using velmora::channels::EncodableValue;
using velmora::channels::MethodCall;
using velmora::channels::MethodResult;

class TesselAppUpdaterPlugin final : public velmora::channels::Plugin {
 public:
  // `api` is the update framework; nullopt when it could not be loaded, in
  // which case setConfig fails and the plugin stays unconfigured.
  static void registerPlugin(velmora::channels::PluginRegistrarWindows& registrar,
                             std::optional<WinSparkleApi> api);

  TesselAppUpdaterPlugin(VelmoraMessengerRef messenger, std::optional<WinSparkleApi> api)
      : messenger_(messenger), api_(std::move(api)) {}
  ~TesselAppUpdaterPlugin() override;
  TesselAppUpdaterPlugin(const TesselAppUpdaterPlugin&) = delete;
  TesselAppUpdaterPlugin& operator=(const TesselAppUpdaterPlugin&) = delete;

  void handleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

 private:
  void handleSetConfig(const EncodableValue& arguments, MethodResult& result);
  void handleCheckForUpdates(const EncodableValue& arguments, MethodResult& result);
  void handleSetAutomaticChecks(const EncodableValue& arguments, MethodResult& result);

  VelmoraMessengerRef messenger_;
  std::optional<WinSparkleApi> api_;
  bool configured_ = false;
};

}  // namespace tessel_app_updater
