#pragma once

// The client library compiled into each plugin: a C++ face over the host's
// messenger C API. Plugins talk to the host only through that C API.

#include "channels/messenger_c_api.h"
#include "channels/standard_codec.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::channels {

// The base of every plugin object; the registrar owns and destroys them.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrarWindows {
 public:
  // The one registrar object of this handle, made on first use and destroyed
  // (with the plugins it owns) when the host destroys the registrar.
  static PluginRegistrarWindows& forHandle(VelmoraPluginRegistrarRef handle);

  VelmoraMessengerRef messenger() const { return messenger_; }
  // The host's top-level window now (null before it exists).
  void* view() const { return VelmoraPluginRegistrarGetView(handle_); }
  void addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

  explicit PluginRegistrarWindows(VelmoraPluginRegistrarRef handle);

 private:
  VelmoraPluginRegistrarRef handle_;
  VelmoraMessengerRef messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// The reply object of one incoming call: exactly one reply is sent. A result
// dropped without a reply answers "not implemented" so the caller never hangs.
class MethodResult {
 public:
  MethodResult(VelmoraMessengerRef messenger, VelmoraResponseHandle* response);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& value = EncodableValue());
  void error(const std::string& code, const std::string& message,
             const EncodableValue& details = EncodableValue());
  void notImplemented();
  bool replied() const { return response_ == nullptr; }

 private:
  void send(const Message& reply);
  VelmoraMessengerRef messenger_;
  VelmoraResponseHandle* response_;  // handed back to the host with the reply
};

using MethodCallHandler = std::function<void(const MethodCall&, std::unique_ptr<MethodResult>)>;

class MethodChannel {
 public:
  MethodChannel(VelmoraMessengerRef messenger, std::string name);

  // The handler stays registered on the messenger after this object is gone;
  // a null handler removes it.
  void setMethodCallHandler(MethodCallHandler handler);
  // Sends a call to whoever handles the channel on the other side.
  void invokeMethod(const std::string& method, const EncodableValue& arguments,
                    std::function<void(MethodReply)> onReply = nullptr);

 private:
  VelmoraMessengerRef messenger_;
  std::string name_;
};

// Events from the plugin to the application. The application starts and stops
// the stream with the calls "listen" and "cancel" on the channel; each event
// travels as a success or error envelope, the end of the stream as an empty message.
class EventSink {
 public:
  EventSink(VelmoraMessengerRef messenger, std::string channel)
      : messenger_(messenger), channel_(std::move(channel)) {}
  void success(const EncodableValue& event = EncodableValue());
  void error(const std::string& code, const std::string& message,
             const EncodableValue& details = EncodableValue());
  void endOfStream();

 private:
  void send(const Message& message);
  VelmoraMessengerRef messenger_;
  std::string channel_;
};

struct StreamHandler {
  // Returns an error reply to refuse the listener, or nullopt to accept it.
  std::function<std::optional<MethodReply>(const EncodableValue& arguments,
                                           std::unique_ptr<EventSink> sink)>
      onListen;
  std::function<std::optional<MethodReply>(const EncodableValue& arguments)> onCancel;
};

class EventChannel {
 public:
  EventChannel(VelmoraMessengerRef messenger, std::string name);
  void setStreamHandler(StreamHandler handler);

 private:
  VelmoraMessengerRef messenger_;
  std::string name_;
};

}  // namespace velmora::channels
