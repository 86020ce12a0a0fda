#pragma once

// The update events of "tessel/app_updater/events". The framework reports on
// threads of its own through plain C callbacks without a context, so the
// process keeps one sink; each event is sent through the host's messenger,
// which delivers it on the platform thread. Events while nobody listens are dropped.

#include "channels/plugin_client.hpp"
#include "winsparkle_api.h"

#include <memory>
#include <string>

namespace tessel_app_updater {

class UpdateEvents {
 public:
  // Sets the framework's callbacks (the data-carrying ones when it has them).
  static void connect(const WinSparkleApi& api, std::string feedUrl, std::string currentVersion);
  static void attach(std::unique_ptr<velmora::channels::EventSink> sink);
  static void detach();
  // From any thread.
  static void post(velmora::channels::EncodableMap event);
};

}  // namespace tessel_app_updater
