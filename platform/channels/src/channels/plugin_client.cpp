/*
 * Carries method calls, replies and stream events between plugin code and the host's C messenger.
 * An incoming message is decoded, matched to a handler by messenger and channel name, and answered
 * through a result object that holds the response handle until a reply is sent. An outgoing call
 * moves its reply callback to the heap and passes it through the C API as user data. Event streams
 * reuse the method-call path for listen and cancel, and send their events as messages on the same
 * channel name. Two function-local static maps keep the registrars and handlers alive between
 * calls.
 */
#include "channels/plugin_client.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace velmora::channels {
namespace {

std::map<VelmoraPluginRegistrarRef, std::unique_ptr<PluginRegistrarWindows>>& registrars() {
  static std::map<VelmoraPluginRegistrarRef, std::unique_ptr<PluginRegistrarWindows>> map;
  return map;
}

// Erasing the entry destroys the registrar and the plugins it owns, so a reference obtained from
// forHandle dangles from here on.
void onRegistrarDestroyed(VelmoraPluginRegistrarRef handle) { registrars().erase(handle); }

// Handlers outlive the MethodChannel objects that installed them.
std::map<std::pair<VelmoraMessengerRef, std::string>, std::shared_ptr<MethodCallHandler>>&
handlers() {
  static std::map<std::pair<VelmoraMessengerRef, std::string>, std::shared_ptr<MethodCallHandler>>
      map;
  return map;
}

// The handler is looked up when the message is delivered, not taken from the
// registration: a message already on its way when the handler was replaced or
// removed reaches the current one (or is answered "not implemented"), never a
// handler that is gone. The running handler is kept alive while it runs.
void onMessage(VelmoraMessengerRef messenger, const char* channel, const uint8_t* data, size_t size,
               VelmoraResponseHandle* response, void*) {
  // Made before decoding so that every way out of this function, the early returns included, ends
  // in a reply.
  auto result = std::make_unique<MethodResult>(messenger, response);
  MethodCall call;
  try {
    call = decodeMethodCall(std::span<const std::uint8_t>(data, size));
  } catch (const CodecError& error) {
    result->error("DECODE_ERROR", error.what());
    return;
  }
  const auto found = handlers().find(std::make_pair(messenger, std::string(channel)));
  if (found == handlers().end()) return;  // the result answers "not implemented"
  // A handler may replace or remove itself through setMethodCallHandler; without this copy, that
  // would destroy the function object in the middle of its own call.
  const std::shared_ptr<MethodCallHandler> handler = found->second;
  (*handler)(call, std::move(result));
}

// Carries a C++ callback through the void* user data of the C API, one object for each call sent.
struct ReplyContext {
  std::function<void(MethodReply)> onReply;
};

void onReplyBytes(const uint8_t* data, size_t size, void* userData) {
  // Takes back the ownership that invokeMethod released, so the context is freed on every path.
  // This relies on the host calling back once per accepted send; a second call would free it
  // twice.
  std::unique_ptr<ReplyContext> context(static_cast<ReplyContext*>(userData));
  MethodReply reply;
  try {
    reply = decodeReply(std::span<const std::uint8_t>(data, size));
  } catch (const CodecError& error) {
    // The caller's callback still runs when the reply can't be decoded. An empty reply is no
    // failure: decodeReply reads it as "not implemented".
    reply = MethodReply::error("DECODE_ERROR", std::string(error.what()));
  }
  if (context->onReply) context->onReply(std::move(reply));
}

}  // namespace

PluginRegistrarWindows& PluginRegistrarWindows::forHandle(VelmoraPluginRegistrarRef handle) {
  auto& map = registrars();
  auto found = map.find(handle);
  if (found == map.end()) {
    found = map.emplace(handle, std::make_unique<PluginRegistrarWindows>(handle)).first;
    // Set only when the entry is created, which ties the map entry to the life of the host's
    // registrar.
    VelmoraPluginRegistrarSetDestructionHandler(handle, &onRegistrarDestroyed);
  }
  return *found->second;
}

PluginRegistrarWindows::PluginRegistrarWindows(VelmoraPluginRegistrarRef handle)
    : handle_(handle), messenger_(VelmoraPluginRegistrarGetMessenger(handle)) {}

MethodResult::MethodResult(VelmoraMessengerRef messenger, VelmoraResponseHandle* response)
    : messenger_(messenger), response_(response) {}

MethodResult::~MethodResult() {
  if (!replied()) notImplemented();
}

void MethodResult::send(const Message& reply) {
  if (replied()) return;  // exactly one reply; later ones are dropped
  // Cleared before the host is called, so replied() is already true while the reply is being sent
  // and the destructor won't send another.
  VelmoraResponseHandle* response = std::exchange(response_, nullptr);
  VelmoraMessengerSendResponse(messenger_, response, reply.data(), reply.size());
}

void MethodResult::success(const EncodableValue& value) {
  send(encodeReply(MethodReply::success(value)));
}

void MethodResult::error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  send(encodeReply(MethodReply::error(code, message, details)));
}

void MethodResult::notImplemented() { send(encodeReply(MethodReply::notImplemented())); }

MethodChannel::MethodChannel(VelmoraMessengerRef messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  // The messenger is part of the key, so the same channel name on two messengers keeps two
  // separate handlers.
  const auto key = std::make_pair(messenger_, name_);
  if (!handler) {
    VelmoraMessengerSetCallback(messenger_, name_.c_str(), nullptr, nullptr);
    handlers().erase(key);
    return;
  }
  // A fresh object rather than an assignment into the old one: a call still running holds the old
  // handler and finishes with it.
  auto stored = std::make_shared<MethodCallHandler>(std::move(handler));
  VelmoraMessengerSetCallback(messenger_, name_.c_str(), &onMessage, nullptr);
  handlers()[key] = std::move(stored);
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(MethodReply)> onReply) {
  const Message message = encodeMethodCall({method, arguments});
  auto context = std::make_unique<ReplyContext>(ReplyContext{std::move(onReply)});
  ReplyContext* raw = context.get();
  // The unique_ptr keeps ownership until the send is accepted. On refusal the callback runs at
  // once, inside invokeMethod, and the context is freed on return.
  if (VelmoraMessengerSend(messenger_, name_.c_str(), message.data(), message.size(), &onReplyBytes,
                           raw)) {
    (void)context.release();  // owned by the pending reply now
  } else if (context->onReply) {
    context->onReply(
        MethodReply::error("MISSING_PLUGIN", "No handler is registered for channel " + name_));
  }
}

void EventSink::send(const Message& message) {
  // Events expect no reply, and the result of the send is ignored, so the plugin isn't told when
  // nobody receives one.
  VelmoraMessengerSend(messenger_, channel_.c_str(), message.data(), message.size(), nullptr,
                       nullptr);
}

void EventSink::success(const EncodableValue& event) {
  send(encodeReply(MethodReply::success(event)));
}

void EventSink::error(const std::string& code, const std::string& message,
                      const EncodableValue& details) {
  send(encodeReply(MethodReply::error(code, message, details)));
}

// Can't be mistaken for an event, because an encoded event has at least its envelope byte.
void EventSink::endOfStream() { send({}); }

EventChannel::EventChannel(VelmoraMessengerRef messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void EventChannel::setStreamHandler(StreamHandler handler) {
  auto shared = std::make_shared<StreamHandler>(std::move(handler));
  // The lambda captures copies of the messenger and name instead of this, since the EventChannel
  // may be gone when "listen" arrives.
  MethodChannel(messenger_, name_)
      .setMethodCallHandler([shared, messenger = messenger_, name = name_](
                                const MethodCall& call, std::unique_ptr<MethodResult> result) {
        std::optional<MethodReply> refusal;
        if (call.method == "listen") {
          if (shared->onListen) {
            // The sink is usable right away: an event sent from inside onListen goes out before
            // the reply to "listen".
            refusal =
                shared->onListen(call.arguments, std::make_unique<EventSink>(messenger, name));
          }
        } else if (call.method == "cancel") {
          if (shared->onCancel) refusal = shared->onCancel(call.arguments);
        } else {
          result->notImplemented();
          return;
        }
        // Only an error reply refuses. An empty optional, a reply of another kind or an unset
        // callback all lead to a success reply without a value.
        if (refusal && refusal->kind == MethodReply::Kind::error) {
          result->error(refusal->errorCode, refusal->errorMessage.value_or(""),
                        refusal->errorDetails);
        } else {
          result->success();
        }
      });
}

}  // namespace velmora::channels
