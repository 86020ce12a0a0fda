/*
 * Routes messages between the application and its plugins, and exposes the plugin half as C
 * functions. A message in either direction looks up the receiving side's handler under a lock and
 * is then posted to the dispatcher, as is its reply, so no handler runs inside the send call
 * itself. The C functions turn opaque references back into the host objects and wrap plain
 * callbacks with their user data into handlers and replies.
 */
#include "channels/host_messenger.hpp"

// Carries one message's reply function across the C boundary; it is allocated per message and
// freed when the response is sent.
struct VelmoraResponseHandle {
  velmora::channels::ReplyCallback reply;
};

namespace velmora::channels {

// As a friend of both host classes, this gives the C functions their private parts. The casts undo
// those in ref(), so a reference must come from there and its object must still be alive.
struct MessengerAccess {
  static HostMessenger& messenger(VelmoraMessengerRef ref) {
    return *reinterpret_cast<HostMessenger*>(ref);
  }
  static HostRegistrar& registrar(VelmoraPluginRegistrarRef ref) {
    return *reinterpret_cast<HostRegistrar*>(ref);
  }
  static void setDestructionHandler(HostRegistrar& registrar, VelmoraRegistrarDestroyed callback) {
    registrar.onDestroyed_ = callback;
  }
  static bool sendToApplication(HostMessenger& messenger, const std::string& channel,
                                std::vector<std::uint8_t> message, ReplyCallback reply) {
    return messenger.deliver(HostMessenger::Side::application, channel, std::move(message),
                             std::move(reply));
  }
  static void installPluginHandler(HostMessenger& messenger, const std::string& channel,
                                   MessageHandler handler) {
    messenger.install(HostMessenger::Side::plugin, channel, std::move(handler));
  }
};

void QueueDispatcher::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

// The lock covers only taking a task off the queue, not running it, so a task may post more work
// without deadlock. One queued task that posts a second gives a result of 2.
int QueueDispatcher::drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

HostMessenger::HostMessenger(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
HostMessenger::~HostMessenger() = default;

// The reference is the object's own address and carries no ownership.
VelmoraMessengerRef HostMessenger::ref() { return reinterpret_cast<VelmoraMessengerRef>(this); }

bool HostMessenger::send(const std::string& channel, std::vector<std::uint8_t> message,
                         ReplyCallback reply) {
  return deliver(Side::plugin, channel, std::move(message), std::move(reply));
}

void HostMessenger::setHandler(const std::string& channel, MessageHandler handler) {
  install(Side::application, channel, std::move(handler));
}

// Copies the channel's handler under the lock and posts the call, so replacing or removing the
// handler later does not affect a message already queued. Without a handler it returns false,
// nothing is queued and the reply is dropped.
bool HostMessenger::deliver(Side to, const std::string& channel, std::vector<std::uint8_t> message,
                            ReplyCallback reply) {
  MessageHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto& handlers = to == Side::plugin ? pluginHandlers_ : applicationHandlers_;
    const auto found = handlers.find(channel);
    if (found == handlers.end()) return false;
    handler = found->second;
  }
  // The reply, like the message, reaches its receiver through the dispatcher.
  ReplyCallback deliverReply = [this, reply = std::move(reply)](std::vector<std::uint8_t> bytes) {
    // Handlers receive a callable reply even when the sender passed none; answering then does
    // nothing.
    if (!reply) return;
    dispatcher_.post([reply, bytes = std::move(bytes)]() mutable { reply(std::move(bytes)); });
  };
  // The task is mutable because it moves its captures into the handler, so a dispatcher must run
  // it just once.
  dispatcher_.post([handler = std::move(handler), message = std::move(message),
                    deliverReply = std::move(deliverReply)]() mutable {
    handler(std::move(message), std::move(deliverReply));
  });
  return true;
}

void HostMessenger::install(Side side, const std::string& channel, MessageHandler handler) {
  std::lock_guard lock(mutex_);
  auto& handlers = side == Side::plugin ? pluginHandlers_ : applicationHandlers_;
  // An empty handler is erased rather than stored; otherwise deliver would find it, report success
  // and later call an empty function.
  if (handler) {
    handlers[channel] = std::move(handler);
  } else {
    handlers.erase(channel);
  }
}

HostRegistrar::HostRegistrar(HostMessenger& messenger) : messenger_(messenger) {}

HostRegistrar::~HostRegistrar() {
  // Members are still intact in the destructor body, so the plugin can use the registrar during
  // this callback.
  if (onDestroyed_ != nullptr) onDestroyed_(ref());
}

VelmoraPluginRegistrarRef HostRegistrar::ref() {
  return reinterpret_cast<VelmoraPluginRegistrarRef>(this);
}

}  // namespace velmora::channels

using velmora::channels::MessengerAccess;

extern "C" {

VelmoraMessengerRef VelmoraPluginRegistrarGetMessenger(VelmoraPluginRegistrarRef registrar) {
  return MessengerAccess::registrar(registrar).messenger().ref();
}

void* VelmoraPluginRegistrarGetView(VelmoraPluginRegistrarRef registrar) {
  return MessengerAccess::registrar(registrar).view();
}

// Only one callback is held: a later one replaces it, and null means no notice.
void VelmoraPluginRegistrarSetDestructionHandler(VelmoraPluginRegistrarRef registrar,
                                                 VelmoraRegistrarDestroyed callback) {
  MessengerAccess::setDestructionHandler(MessengerAccess::registrar(registrar), callback);
}

// The bytes are copied before returning, so the plugin may reuse its buffer at once.
bool VelmoraMessengerSend(VelmoraMessengerRef messenger, const char* channel, const uint8_t* data,
                          size_t size, VelmoraBinaryReply reply, void* user_data) {
  velmora::channels::ReplyCallback callback;
  if (reply != nullptr) {
    callback = [reply, user_data](std::vector<std::uint8_t> bytes) {
      // The reply's bytes belong to this call; the plugin must copy what it wants to keep.
      reply(bytes.data(), bytes.size(), user_data);
    };
  }
  return MessengerAccess::sendToApplication(MessengerAccess::messenger(messenger), channel,
                                            std::vector<std::uint8_t>(data, data + size),
                                            std::move(callback));
}

void VelmoraMessengerSendResponse(VelmoraMessengerRef, VelmoraResponseHandle* response,
                                  const uint8_t* data, size_t size) {
  // The handle was handed out once per message; answering consumes it.
  std::unique_ptr<VelmoraResponseHandle> owned(response);
  // A null handle is ignored, and the handle is freed whether or not it holds a reply.
  if (owned && owned->reply) owned->reply(std::vector<std::uint8_t>(data, data + size));
}

void VelmoraMessengerSetCallback(VelmoraMessengerRef messenger, const char* channel,
                                 VelmoraMessageCallback callback, void* user_data) {
  if (callback == nullptr) {
    MessengerAccess::installPluginHandler(MessengerAccess::messenger(messenger), channel, nullptr);
    return;
  }
  // The name is copied because the handler outlives this call, while the plugin's pointer need
  // not.
  const std::string name = channel;
  MessengerAccess::installPluginHandler(
      MessengerAccess::messenger(messenger), channel,
      [messenger, name, callback, user_data](std::vector<std::uint8_t> message,
                                             velmora::channels::ReplyCallback reply) {
        auto handle = std::make_unique<VelmoraResponseHandle>();
        handle->reply = std::move(reply);
        // Ownership of the handle passes to the plugin here and comes back through
        // VelmoraMessengerSendResponse, which may happen after the callback returns. The message
        // bytes last only for the callback.
        callback(messenger, name.c_str(), message.data(), message.size(), handle.release(),
                 user_data);
      });
}

}  // extern "C"
