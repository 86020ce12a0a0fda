/*
 * Lets the application call plugin methods as coroutines and answer calls that come the other way.
 * An outgoing call is encoded, sent and suspended until its reply resumes it, and the envelope
 * then becomes a value or an exception. An incoming call does the reverse: the handler's value or
 * exception becomes an envelope. Both directions fall back to a shared default messenger, looked
 * up when the call or registration is made.
 */
#include "channels/app_method_channel.hpp"

#include <atomic>
#include <coroutine>
#include <optional>

namespace velmora::channels {
namespace {

std::atomic<HostMessenger*> gDefaultMessenger{nullptr};

// Suspends the calling coroutine until the reply arrives through the
// messenger's dispatcher (the UI thread's event loop), which resumes it.
class ReplyAwaitable {
 public:
  // The channel is kept by reference, so the caller's string must outlive the wait; invokeMethod
  // holds it in its coroutine frame.
  ReplyAwaitable(HostMessenger* messenger, const std::string& channel, Message message)
      : messenger_(messenger), channel_(channel), message_(std::move(message)) {}

  // Without a messenger the coroutine does not suspend, and await_resume yields no value.
  bool await_ready() const noexcept { return messenger_ == nullptr; }
  bool await_suspend(std::coroutine_handle<> caller) {
    const bool sent = messenger_->send(channel_, std::move(message_),
                                       [this, caller](std::vector<std::uint8_t> bytes) {
                                         reply_ = std::move(bytes);
                                         caller.resume();
                                       });
    return sent;  // nobody listening: carry on at once, without a reply
  }
  // No value means that nothing was sent; a reply of zero bytes is still a value.
  std::optional<std::vector<std::uint8_t>> await_resume() { return std::move(reply_); }

 private:
  HostMessenger* messenger_;
  const std::string& channel_;
  Message message_;
  std::optional<std::vector<std::uint8_t>> reply_;
};

}  // namespace

void setDefaultMessenger(HostMessenger* messenger) { gDefaultMessenger = messenger; }
HostMessenger* defaultMessenger() { return gDefaultMessenger; }

AppMethodChannel::AppMethodChannel(std::string name, HostMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<EncodableValue> AppMethodChannel::invokeMethod(std::string method,
                                                           EncodableValue arguments) const {
  HostMessenger* messenger = messenger_ != nullptr ? messenger_ : defaultMessenger();
  // With the name copied, the rest of the coroutine uses no member of the channel object.
  const std::string channel = name_;
  // Built before the co_await: GCC 12 mishandles temporaries inside its operand.
  MethodCall call{method, std::move(arguments)};
  Message message = encodeMethodCall(call);
  ReplyAwaitable awaitable(messenger, channel, std::move(message));
  const std::optional<std::vector<std::uint8_t>> bytes = co_await awaitable;
  if (!bytes) throw MissingPluginException(method, channel);
  MethodReply reply = decodeReply(*bytes);
  switch (reply.kind) {
    case MethodReply::Kind::success:
      co_return std::move(reply.value);
    case MethodReply::Kind::error:
      throw PlatformException(std::move(reply.errorCode), std::move(reply.errorMessage),
                              std::move(reply.errorDetails));
    case MethodReply::Kind::notImplemented:
      break;
  }
  throw MissingPluginException(method, channel);
}

namespace {

// The parameters are taken by value so that they live in the coroutine frame. This also keeps the
// handler's captures alive while its own coroutine is suspended.
QCoro::Task<void> answer(AppMethodChannel::CallHandler handler, std::vector<std::uint8_t> message,
                         ReplyCallback reply) {
  MethodReply outcome;
  // The two channel exceptions derive from std::runtime_error, so their catch clauses must stay
  // ahead of the std::exception one, or both would be answered as "ERROR".
  try {
    MethodCall call = decodeMethodCall(message);
    outcome = MethodReply::success(co_await handler(std::move(call)));
  } catch (const PlatformException& e) {
    outcome = MethodReply::error(e.code(), e.message(), e.details());
  } catch (const MissingPluginException&) {
    outcome = MethodReply::notImplemented();
  } catch (const std::exception& e) {
    outcome = MethodReply::error("ERROR", std::string(e.what()));
  }
  if (reply) reply(encodeReply(outcome));
}

}  // namespace

// The handler lands on the messenger found now; changing the default later does not move it.
void AppMethodChannel::setMethodCallHandler(CallHandler handler) const {
  HostMessenger* messenger = messenger_ != nullptr ? messenger_ : defaultMessenger();
  if (messenger == nullptr) return;
  if (!handler) {
    messenger->setHandler(name_, nullptr);
    return;
  }
  messenger->setHandler(name_, [handler](std::vector<std::uint8_t> message, ReplyCallback reply) {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // Task object.
    answer(handler, std::move(message), std::move(reply));
  });
}

}  // namespace velmora::channels
