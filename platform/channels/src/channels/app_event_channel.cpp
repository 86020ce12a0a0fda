/*
 * Turns a plugin's event stream into callbacks. Listening installs a handler on the messenger and
 * then sends "listen"; each incoming message is decoded as a reply envelope and routed to the
 * event, error or done callback. The returned subscription keeps the messenger and channel name,
 * so destroying it can undo both steps.
 */
#include "channels/app_event_channel.hpp"

#include "channels/app_method_channel.hpp"

namespace velmora::channels {

AppEventSubscription::AppEventSubscription(HostMessenger* messenger, std::string channel)
    : messenger_(messenger), channel_(std::move(channel)) {}

AppEventSubscription::~AppEventSubscription() {
  // Messages sent after this find no application handler, while one already posted carries its own
  // copy and still runs.
  messenger_->setHandler(channel_, nullptr);
  messenger_->send(channel_, encodeMethodCall({"cancel", EncodableValue()}), nullptr);
}

AppEventChannel::AppEventChannel(std::string name, HostMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

std::unique_ptr<AppEventSubscription> AppEventChannel::listen(EventHandler onEvent,
                                                              ErrorHandler onError,
                                                              std::function<void()> onDone) const {
  HostMessenger* messenger = messenger_ != nullptr ? messenger_ : defaultMessenger();
  if (messenger == nullptr) return nullptr;
  // The handler goes in before "listen" is sent, so the first event already has a receiver.
  messenger->setHandler(name_, [onEvent, onError, onDone](std::vector<std::uint8_t> message,
                                                          ReplyCallback reply) {
    // The sender gets an empty acknowledgement before the message is examined, whatever the
    // callbacks then do.
    if (reply) reply({});
    if (message.empty()) {
      if (onDone) onDone();
      return;
    }
    MethodReply envelope;
    try {
      envelope = decodeReply(message);
    } catch (const CodecError& error) {
      // Bytes that are not an envelope are reported as a failed event, not dropped.
      if (onError) onError(PlatformException("bad_event", std::string(error.what()), {}));
      return;
    }
    if (envelope.kind == MethodReply::Kind::success) {
      if (onEvent) onEvent(envelope.value);
    } else if (onError) {
      onError(PlatformException(envelope.errorCode, envelope.errorMessage, envelope.errorDetails));
    }
  });
  messenger->send(name_, encodeMethodCall({"listen", EncodableValue()}), nullptr);
  return std::make_unique<AppEventSubscription>(messenger, name_);
}

}  // namespace velmora::channels
