#include "sigcard_windows/sigcard_windows.hpp"

#include "channel/certificate_wire.hpp"
#include "devlog/dev_log.hpp"
#include "exceptions/channel_error_mapping.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "http/http_client.hpp"
#include "sigcard_windows/thread_bridge.hpp"

#include <QCoreApplication>

#include <coroutine>

namespace velmora::sigcard {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::PlatformException;

// One "initialize" under way, shared by every caller that arrives meanwhile.
struct SigcardWindows::PendingInitialization {
  bool completed = false;
  std::exception_ptr failure;
  std::vector<std::coroutine_handle<>> waiters;

  void complete(std::exception_ptr outcome) {
    completed = true;
    failure = std::move(outcome);
    // Waiters resume from the event loop, after the first caller has finished.
    for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
  }

  // `co_await` gives the shared outcome.
  struct Awaiter {
    std::shared_ptr<PendingInitialization> pending;
    bool await_ready() const noexcept { return pending->completed; }
    void await_suspend(std::coroutine_handle<> caller) { pending->waiters.push_back(caller); }
    void await_resume() const {
      if (pending->failure) std::rethrow_exception(pending->failure);
    }
  };
};

SigcardWindows::SigcardWindows(channels::HostMessenger* messenger, EngineOptions engineOptions)
    : channel_("sigcard_windows", messenger),
      engineOptions_(std::move(engineOptions)),
      uiContext_(std::make_unique<QObject>()),
      workers_(std::make_unique<WorkerThreads>()) {}

SigcardWindows::~SigcardWindows() {
  // Workers are stopped and joined first (one waiting for the token gives up
  // at once; one in a network exchange ends with it), while the context they
  // post to still exists. What they posted is then delivered: token calls
  // refuse (the platform is closing), awaiting coroutines resume with their
  // results and end. Only then does the context go.
  closing_->store(true);
  workers_->joinAll();
  QCoreApplication::sendPostedEvents(uiContext_.get(), QEvent::MetaCall);
  uiContext_.reset();
}

void SigcardWindows::registerWith(channels::HostMessenger* messenger) {
  try {
    SigCardPlatform::setInstance(std::make_shared<SigcardWindows>(messenger));
  } catch (const std::exception& e) {
    devlog::warning("SigcardWindows.registerWith failed", "SigcardWindows", e.what());
  }
}

QCoro::Task<void> SigcardWindows::initialize() {
  if (initialized_) co_return;
  if (pending_) {
    // A named awaiter: GCC 12 destroys a temporary one in a co_await twice.
    PendingInitialization::Awaiter shared{pending_};
    co_await shared;
    co_return;
  }
  const auto pending = std::make_shared<PendingInitialization>();
  pending_ = pending;
  std::exception_ptr failure;
  try {
    co_await channel_.invokeMethod("initialize");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (pending_ == pending) pending_.reset();  // the next call tries again
    pending->complete(failure);
    std::rethrow_exception(failure);
  }
  initialized_ = true;
  pending->complete(nullptr);
}

QCoro::Task<void> SigcardWindows::dispose() {
  co_await channel_.invokeMethod("dispose");
  initialized_ = false;
  pending_.reset();
}

QCoro::Task<bool> SigcardWindows::isTokenAvailable() {
  const EncodableValue reply = co_await channel_.invokeMethod("isTokenAvailable");
  const bool* available = reply.getIf<bool>();
  co_return available != nullptr&&* available;
}

QCoro::Task<std::vector<QesCertificate>> SigcardWindows::getCertificates() {
  EncodableMap arguments;
  arguments.emplace("onlyForSigning", true);
  const EncodableValue reply =
      co_await channel_.invokeMethod("getCertificates", EncodableValue(std::move(arguments)));
  co_return certificatesFromReply(reply, SerialRadix::hexadecimal);
}

QCoro::Task<Bytes> SigcardWindows::signData(Bytes data, Bytes keyId) {
  EncodableMap arguments;
  arguments.emplace("data", std::move(data));
  arguments.emplace("keyId", std::move(keyId));
  EncodableValue reply;
  std::exception_ptr mapped;
  try {
    reply = co_await channel_.invokeMethod("signData", EncodableValue(std::move(arguments)));
  } catch (const PlatformException& e) {
    mapped = exceptionForChannelError(e.code(), e.message());
  }
  if (mapped) std::rethrow_exception(mapped);
  if (reply.isNull()) throw SigCardException("signData returned null");
  const auto* signature = reply.getIf<std::vector<std::uint8_t>>();
  if (signature == nullptr) throw ChannelFormatError("signData: the reply is not a byte array");
  co_return *signature;
}

QCoro::Task<std::optional<int>> SigcardWindows::getPinRetryCount(Bytes keyId) {
  EncodableMap arguments;
  arguments.emplace("keyId", std::move(keyId));
  EncodableValue reply;
  bool errorReply = false;
  try {
    reply =
        co_await channel_.invokeMethod("getPinRetryCount", EncodableValue(std::move(arguments)));
  } catch (const PlatformException&) {
    errorReply = true;  // no count, not a failure
  }
  if (errorReply) co_return std::nullopt;
  if (const auto* count = reply.getIf<std::int32_t>()) co_return *count;
  if (const auto* count = reply.getIf<std::int64_t>()) co_return static_cast<int>(*count);
  co_return std::nullopt;
}

QCoro::Task<void> SigcardWindows::beginSigningSession(Bytes keyId) {
  EncodableMap arguments;
  arguments.emplace("keyId", std::move(keyId));
  (void)co_await channel_.invokeMethod("beginSigningSession", EncodableValue(std::move(arguments)));
}

QCoro::Task<void> SigcardWindows::endSigningSession() {
  (void)co_await channel_.invokeMethod("endSigningSession");
}

QCoro::Task<SigningResult> SigcardWindows::sign(Bytes pdfBytes, SigningConfig config) {
  QObject* uiThread = uiContext_.get();
  // Called by the engine on its worker: the token is reached over the channel
  // on the UI thread, and the worker waits for the reply.
  SigningCallback signingCallback = [this, uiThread, closing = closing_](
                                        const Bytes& digest, const Bytes& keyId,
                                        const std::optional<std::string>&) {
    return awaitOnThreadOf<Bytes>(uiThread, [this, digest, keyId, closing] {
      if (closing->load()) throw std::runtime_error("The token platform is closing");
      return signData(digest, keyId);
    });
  };
  // Named locals, not temporaries of the co_await expression: GCC 12 destroys
  // such temporaries twice.
  std::function<SigningResult()> job = [options = engineOptions_, config = std::move(config),
                                        pdfBytes = std::move(pdfBytes),
                                        signingCallback = std::move(signingCallback)]() mutable {
    // One HTTP client, chain builder and engine per signing, made and
    // owned by the worker itself: nothing it uses can disappear with this
    // coroutine. A closing platform stops the worker: its network steps
    // end early instead of holding the close up.
    options.stop = workerStopToken;
    DirEzezoz engine(
        std::make_unique<CertificateChainBuilder>(std::make_unique<http::CurlHttpClient>(
            http::CurlHttpClient::kDefaultMaxBodyBytes, workerStopToken)),
        std::move(options));
    // Disposed on every path, here on the worker that used it.
    struct Dispose {
      DirEzezoz& engine;
      ~Dispose() { engine.dispose(); }
    } dispose{engine};
    return engine.sign(config, pdfBytes, signingCallback);
  };
  auto awaitable = runOnWorker<SigningResult>(std::move(job), uiThread, *workers_);
  SigningResult result = co_await std::move(awaitable);
  co_return result;
}

}  // namespace velmora::sigcard
