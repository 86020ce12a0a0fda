#pragma once

// The application's side of an event channel: listening sends "listen" to the
// plugin, whose events then arrive on the UI thread's event loop, each as a
// success envelope (an event) or an error envelope (a failed event); an empty
// message ends the stream. Dropping the subscription sends "cancel".

#include "channels/channel_errors.hpp"
#include "channels/host_messenger.hpp"
#include "channels/standard_codec.hpp"

#include <functional>
#include <memory>
#include <string>

namespace velmora::channels {

class AppEventSubscription {
 public:
  AppEventSubscription(HostMessenger* messenger, std::string channel);
  ~AppEventSubscription();
  AppEventSubscription(const AppEventSubscription&) = delete;
  AppEventSubscription& operator=(const AppEventSubscription&) = delete;

 private:
  HostMessenger* messenger_;
  std::string channel_;
};

class AppEventChannel {
 public:
  explicit AppEventChannel(std::string name, HostMessenger* messenger = nullptr);

  using EventHandler = std::function<void(const EncodableValue& event)>;
  using ErrorHandler = std::function<void(const PlatformException& error)>;
  // One listener per channel: a second listen replaces the first. Null when
  // the application has no messenger.
  std::unique_ptr<AppEventSubscription> listen(EventHandler onEvent, ErrorHandler onError,
                                               std::function<void()> onDone = nullptr) const;

 private:
  std::string name_;
  HostMessenger* messenger_;
};

}  // namespace velmora::channels
