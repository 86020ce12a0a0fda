#pragma once

// The application's side of a method channel: a call is sent through the
// host messenger and awaited on the UI thread's event loop, never blocking it.

#include "channels/channel_errors.hpp"
#include "channels/host_messenger.hpp"
#include "channels/standard_codec.hpp"

#include <QCoro/QCoroTask>

#include <string>

namespace velmora::channels {

// The messenger of the application's own channels, set once by the host at
// start-up. Without one, every call fails with MissingPluginException.
void setDefaultMessenger(HostMessenger* messenger);
HostMessenger* defaultMessenger();

// The default messenger for as long as this lives (the host's context owns
// one); the one before comes back when it goes.
class InstalledDefaultMessenger {
 public:
  explicit InstalledDefaultMessenger(HostMessenger& messenger) : previous_(defaultMessenger()) {
    setDefaultMessenger(&messenger);
  }
  ~InstalledDefaultMessenger() { setDefaultMessenger(previous_); }
  InstalledDefaultMessenger(const InstalledDefaultMessenger&) = delete;
  InstalledDefaultMessenger& operator=(const InstalledDefaultMessenger&) = delete;

 private:
  HostMessenger* previous_;
};

class AppMethodChannel {
 public:
  explicit AppMethodChannel(std::string name, HostMessenger* messenger = nullptr);

  const std::string& name() const { return name_; }

  // The success value; an error reply throws PlatformException, a missing
  // handler or a "not implemented" reply MissingPluginException.
  QCoro::Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = {}) const;

  // Handles calls that the host or a plugin sends to the application on this
  // channel: the handler's value is the success reply, a PlatformException
  // an error reply, MissingPluginException "not implemented"; any other
  // failure becomes the error "ERROR". A null handler removes it.
  using CallHandler = std::function<QCoro::Task<EncodableValue>(MethodCall call)>;
  void setMethodCallHandler(CallHandler handler) const;

 private:
  std::string name_;
  HostMessenger* messenger_;  // null: the default messenger at call time
};

}  // namespace velmora::channels
