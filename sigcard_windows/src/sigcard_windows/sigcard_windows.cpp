#include "sigcard_windows/sigcard_windows.hpp"

#include "channel/certificate_wire.hpp"
#include "devlog/dev_log.hpp"
#include "engine/signing_error_of.hpp"
#include "exceptions/channel_error_mapping.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "http/http_client.hpp"
#include "sigcard_windows/thread_bridge.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <coroutine>
#include <optional>
#include <stdexcept>
#include <variant>

namespace velmora::sigcard {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::PlatformException;

namespace {

constexpr const char* kClosedMessage = "The signing was abandoned: the token platform was closed";

SigningResult closedResult() {
  return SigningResult::failed({SigningErrorType::unknown, kClosedMessage, std::nullopt});
}

// One signing's engine and what passes from one stage to the next. Shared by
// the coroutine and the job running a stage: the engine, its HTTP clients and
// the prepared state are made, used and let go on workers; the coroutine only
// reads what the token is to sign.
struct StagedSigning {
  StagedSigning(Bytes input, SigningConfig signingConfig)
      : pdf(std::move(input)), config(std::move(signingConfig)) {}

  Bytes pdf;  // declared before `prepared`, which reads it until finish returns
  SigningConfig config;
  // The engine's stop: requested when the worker of the stage that runs is stopped.
  std::stop_source stop;
  std::unique_ptr<DirEzezoz> engine;
  std::optional<PreparedSigning> prepared;

  // On a worker: the prepared state gone, the engine disposed and gone.
  void release() {
    prepared.reset();
    if (engine) engine->dispose();
    engine.reset();
  }
};

// The token's answer to one signing: the reply to signData or the platform's
// close, whichever comes first. Used on the UI thread only.
struct TokenAnswer {
  explicit TokenAnswer(QObject* uiContext) : context(uiContext) {}

  QPointer<QObject> context;
  bool done = false;
  Bytes signature;
  std::exception_ptr failure;
  std::coroutine_handle<> waiter;

  void succeed(Bytes value) {
    if (done) return;  // the later of the two changes nothing
    signature = std::move(value);
    finish();
  }
  void fail(std::exception_ptr error) {
    if (done) return;
    failure = std::move(error);
    finish();
  }

  void finish() {
    done = true;
    // The waiter resumes from the event loop, not inside the reply or the close.
    if (waiter && !context.isNull()) {
      QMetaObject::invokeMethod(
          context.data(), [caller = waiter] { caller.resume(); }, Qt::QueuedConnection);
    }
  }

  // `co_await` gives the signature value or rethrows the failure.
  struct Awaiter {
    std::shared_ptr<TokenAnswer> answer;
    bool await_ready() const noexcept { return answer->done; }
    void await_suspend(std::coroutine_handle<> caller) { answer->waiter = caller; }
    Bytes await_resume() {
      if (answer->failure) std::rethrow_exception(answer->failure);
      return std::move(answer->signature);
    }
  };
};

// Runs on by itself: the reply may come after the signing gave up or after
// the platform went, and then changes nothing.
QCoro::Task<void> deliver(QCoro::Task<Bytes> reply, std::shared_ptr<TokenAnswer> answer) {
  std::exception_ptr failure;
  try {
    Bytes signature = co_await std::move(reply);
    answer->succeed(std::move(signature));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) answer->fail(failure);
}

}  // namespace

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
  // A signing waiting for the token gives up at once. Workers are stopped and
  // joined (one in a network exchange ends with it), while the context they
  // post to still exists. What was posted is then delivered: awaiting
  // coroutines resume with their results and end, none asks the token again,
  // and what their signings still held is let go on a worker, joined in turn.
  // Only then does the context go.
  closing_.request_stop();
  workers_->joinAll();
  QCoreApplication::sendPostedEvents(uiContext_.get(), QEvent::MetaCall);
  workers_->joinAll();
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
  // One HTTP client, chain builder and engine per signing, owned by the
  // signing that the jobs share: nothing they use disappears with this
  // coroutine. A closing platform stops the worker that runs, and through it
  // the engine: its network steps end early instead of holding the close up.
  const auto signing = std::make_shared<StagedSigning>(std::move(pdfBytes), std::move(config));
  // Whichever way this coroutine ends, what the signing still holds is let go
  // on a worker.
  struct ReleaseOnWorker {
    std::shared_ptr<StagedSigning> signing;
    WorkerThreads& workers;
    ~ReleaseOnWorker() {
      if (!signing->engine && !signing->prepared) return;
      try {
        workers.start([held = signing] { held->release(); });
      } catch (...) {
        // No thread to be had: released here rather than never (a
        // destructor must not throw).
        signing->release();
      }
    }
  } releaseOnWorker{signing, *workers_};

  // Named locals, not temporaries of the co_await expression: GCC 12 destroys
  // such temporaries twice.
  std::function<std::optional<SigningResult>()> prepareJob =
      [options = engineOptions_, signing]() mutable -> std::optional<SigningResult> {
    std::stop_callback relay(workerStopToken,
                             [stop = signing->stop]() mutable { stop.request_stop(); });
    options.stop = signing->stop.get_token();
    signing->engine = std::make_unique<DirEzezoz>(
        std::make_unique<CertificateChainBuilder>(std::make_unique<http::CurlHttpClient>(
            http::CurlHttpClient::kDefaultMaxBodyBytes, signing->stop.get_token())),
        std::move(options));
    PrepareOutcome outcome = signing->engine->prepare(signing->config, signing->pdf);
    if (auto* refused = std::get_if<SigningResult>(&outcome)) {
      signing->release();
      return std::move(*refused);
    }
    signing->prepared.emplace(std::move(std::get<PreparedSigning>(outcome)));
    return std::nullopt;
  };
  auto preparing =
      runOnWorker<std::optional<SigningResult>>(std::move(prepareJob), uiThread, *workers_);
  std::optional<SigningResult> refused = co_await std::move(preparing);
  if (refused) co_return std::move(*refused);
  if (closing_.stop_requested()) co_return closedResult();

  // The token is asked from here, on the UI thread; no worker waits for it.
  auto answer = std::make_shared<TokenAnswer>(uiThread);
  std::stop_callback giveUpOnClose(closing_.get_token(), [answer] {
    answer->fail(std::make_exception_ptr(std::runtime_error(kClosedMessage)));
  });
  (void)deliver(signData(signing->prepared->digest(), signing->prepared->keyId()), answer);
  TokenAnswer::Awaiter tokenReply{answer};
  Bytes signatureValue;
  std::optional<SigningResult> tokenFailed;
  try {
    signatureValue = co_await tokenReply;
  } catch (const std::exception& failure) {
    // The token's errors become the result's, as the engine maps them.
    tokenFailed = SigningResult::failed(signingErrorOf(failure));
  }
  if (tokenFailed) co_return std::move(*tokenFailed);
  if (closing_.stop_requested()) co_return closedResult();

  std::function<SigningResult()> finishJob = [signing, signatureValue =
                                                           std::move(signatureValue)]() mutable {
    std::stop_callback relay(workerStopToken,
                             [stop = signing->stop]() mutable { stop.request_stop(); });
    PreparedSigning prepared = std::move(*signing->prepared);
    signing->prepared.reset();
    SigningResult result = signing->engine->finish(std::move(prepared), std::move(signatureValue));
    signing->release();
    return result;
  };
  auto finishing = runOnWorker<SigningResult>(std::move(finishJob), uiThread, *workers_);
  SigningResult result = co_await std::move(finishing);
  co_return result;
}

}  // namespace velmora::sigcard
