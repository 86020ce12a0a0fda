// A real PDF signed as the application signs it: SigCard.sign on the UI
// thread, the engine on a worker, each digest sent over "sigcard_windows" to
// the real token plugin, which signs with the scripted token's key; the
// trust services are the lab's over HTTP on 127.0.0.1.
#include "channel/method_channel_sig_card.hpp"
#include "channels/host_messenger.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "engine/qes_icon.hpp"
#include "engine_fixture.hpp"
#include "scripted_token.hpp"
#include "sigcard/sig_card.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "sigcard_windows_plugin_c_api.h"
#include "testing/pdf_fixtures.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/signed_pdf_checks.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <mutex>
#include <set>
#include <thread>

namespace velmora::sigcard {
namespace {

using testing::runTask;

// Each test plays the UI thread itself: it starts a signing task and pumps Qt events so that calls
// to the token and their replies can travel between the client's worker and the plugin. The
// fixture joins the SigCard calls, the plugin and a scripted token on one messenger, which the
// success, blocked PIN and early refusal tests use. Tests that must hold, inspect or time the
// token's answer build a client on a second messenger instead, whose handler takes the plugin's
// place. Setup and teardown order matters, since client, plugin and messenger refer to one
// another.
constexpr char16_t kReader[] = u"Velmora Token Reader 0";

// Passes every message and reply on, noting the threads they were sent from.
class RecordingDispatcher final : public channels::Dispatcher {
 public:
  explicit RecordingDispatcher(channels::Dispatcher& inner) : inner_(inner) {}
  // The lock covers only the insert and is released before the inner dispatcher runs, so a post
  // that leads to another post cannot deadlock on this non-recursive mutex.
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      threads_.insert(std::this_thread::get_id());
    }
    inner_.post(std::move(task));
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // Not owned: the wrapped dispatcher has to outlive this one.
  channels::Dispatcher& inner_;
  mutable std::mutex mutex_;
  // A set, so many posts from one thread leave one entry and a test can compare the whole with a
  // single id.
  std::set<std::thread::id> threads_;
};

// A plugin stand-in on its own messenger: it keeps each call and its reply
// object, or answers signData itself with the lab signer's key.
class PluginStandIn {
 public:
  // The handler captures `this`, so the object must stay in place while its messenger can still
  // deliver calls.
  explicit PluginStandIn(channels::Dispatcher& dispatcher) : messenger(dispatcher) {
    channels::MethodChannel(
        channels::PluginRegistrarWindows::forHandle(registrar.ref()).messenger(), "sigcard_windows")
        .setMethodCallHandler([this](const channels::MethodCall& call,
                                     std::unique_ptr<channels::MethodResult> result) {
          // Recorded before the choice below, so `calls` counts answered and held calls alike.
          calls.push_back(call);
          if (answerWithLabKey) {
            result->success(channels::EncodableValue(labSignatureOf(call)));
          } else {
            // Keeping the reply object leaves the call open, and the signing behind it waiting,
            // until a test answers through `held`.
            held.push_back(std::move(result));
          }
        });
  }
  // The lab signer's signature over a signData call's "data".
  static std::vector<std::uint8_t> labSignatureOf(const channels::MethodCall& call) {
    // Expects a map holding a byte vector under "data"; the pointers are dereferenced without a
    // check, so this is for signData calls only.
    const auto& arguments = *call.arguments.getIf<channels::EncodableMap>();
    const auto& data =
        *arguments.at(channels::EncodableValue("data")).getIf<std::vector<std::uint8_t>>();
    return testing::signDigest(testing::sharedLab().pki().get(testing::lab::kSigner).key(), data);
  }

  channels::HostMessenger messenger;
  // Declared after `messenger` because it is built from it; members are destroyed in reverse, so
  // the registrar goes first.
  channels::HostRegistrar registrar{messenger};
  // Set this before the signing starts: the handler reads it as each call arrives, and replies
  // already held stay held.
  bool answerWithLabKey = false;
  std::vector<channels::MethodCall> calls;
  std::vector<std::unique_ptr<channels::MethodResult>> held;
};

// Runs the event loop until `done` or 30 seconds have passed.
template <typename Done>
void processEventsUntil(Done done) {
  // A timeout is not reported: the function simply returns, so callers assert their condition
  // again afterwards.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // The 50 is a cap in milliseconds on one pass, not a wait. With nothing pending the call
    // returns and `done` is polled again.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

class SignThroughTokenTest : public test::LabTest {
 protected:
  void SetUp() override {
    test::LabTest::SetUp();
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    // The answer that lets a signing go ahead; the token failure test replaces it with a blocked
    // one.
    token_->addReader(kReader, true).card->verifyAnswers = {{0x00, {0x63, 0xC3}}};
    // The token holds the lab signer's own certificate and key, so what it lists can be compared
    // with the lab's DER and what it signs verifies against that certificate.
    token_->addCertificate(signer.der(), signer.key(), kReader);
    win32::setBackend(token_);
    SigcardWindowsPluginCApiRegisterWithRegistrar(registrar_->ref());
    // From here the static SigCard calls go through this fixture's messenger, until TearDown puts
    // another platform in place.
    SigcardWindows::registerWith(&messenger_);
  }
  void TearDown() override {
    // The platform must not outlive this fixture's messenger.
    SigCardPlatform::setInstance(std::make_shared<MethodChannelSigCard>());
    // The registrar goes before the handle count is taken, so the count shows what is still open
    // once the plugin's registration has ended. The backend is removed only after that.
    registrar_.reset();
    EXPECT_EQ(win32::openHandleCount(), 0u);
    win32::setBackend(nullptr);
    test::LabTest::TearDown();
  }

  // Shared with the backend setting, so a test can change the card's answers and read the counters
  // while the plugin uses the same token.
  std::shared_ptr<win32::ScriptedToken> token_ = std::make_shared<win32::ScriptedToken>();
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  // Held by pointer so that TearDown can destroy it ahead of the other members.
  std::unique_ptr<channels::HostRegistrar> registrar_ =
      std::make_unique<channels::HostRegistrar>(messenger_);
};

TEST_F(SignThroughTokenTest, SignsToBltaWithTheTokensKey) {
  runTask(SigCard::initialize());
  EXPECT_TRUE(runTask(SigCard::isTokenAvailable()));
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0].derData(), lab_.pki().get(testing::lab::kSigner).der());

  const Bytes pdf = testing::makeClassicPdf();
  const SigningResult result =
      runTask(SigCard::sign(pdf, SigningConfig(certificates[0], qesIconPng(), std::nullopt,
                                               std::nullopt, lab_.tsaUrl())));
  ASSERT_TRUE(result.success()) << result.error()->message;
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  // Reaching B-LTA costs the token one signature and one PIN acquisition; the timestamps come from
  // the lab's authority, not from the token's key.
  EXPECT_EQ(token_->signatures, 1);
  EXPECT_EQ(token_->interactiveAcquisitions, 1);

  const Bytes& output = result.signedPdfBytes();
  std::string qpdfOutput;
  EXPECT_TRUE(testing::qpdfCheckPasses(output, &qpdfOutput)) << qpdfOutput;
  const auto report = testing::runPdfsig(output);
  EXPECT_EQ(report.valid, 1) << report.output;
  for (const auto& signature : testing::extractSignatures(output)) {
    // A B-LTA file also carries a document timestamp, whose CMS wraps a timestamp token instead of
    // a detached signature over the file, so this check passes over it.
    if (signature.subFilter != "/ETSI.CAdES.detached") continue;
    std::string opensslOutput;
    EXPECT_TRUE(testing::opensslVerifiesCms(signature, &opensslOutput)) << opensslOutput;
  }
  runTask(SigCard::dispose());
}

TEST_F(SignThroughTokenTest, TokenFailureComesBackAsTheResultsError) {
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  // Changed only after the certificates were listed, so the block is met during the signing and
  // not during the listing.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x69, 0x83}}};  // blocked

  const SigningResult result = runTask(SigCard::sign(
      testing::makeClassicPdf(),
      SigningConfig(certificates[0], qesIconPng(), std::nullopt, std::nullopt, lab_.tsaUrl())));
  ASSERT_FALSE(result.success());
  EXPECT_EQ(result.error()->type, SigningErrorType::pinLocked);
  EXPECT_EQ(token_->signatures, 0);
  runTask(SigCard::dispose());
}

TEST_F(SignThroughTokenTest, APlatformClosedWhileTheTokenIsAskedReleasesAndJoinsItsWorker) {
  // A plugin that takes the signing call and never answers it.
  channels::HostMessenger quiet{dispatcher_};
  // A separate messenger and registrar keep the call away from the fixture's plugin, which would
  // answer it.
  channels::HostRegistrar quietRegistrar{quiet};
  std::vector<std::unique_ptr<channels::MethodResult>> held;
  channels::MethodChannel(
      channels::PluginRegistrarWindows::forHandle(quietRegistrar.ref()).messenger(),
      "sigcard_windows")
      .setMethodCallHandler(
          [&held](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
            held.push_back(std::move(result));
          });
  // Held by pointer so the test can choose the moment of destruction and time it.
  auto client = std::make_unique<SigcardWindows>(&quiet);
  {
    auto signing = client->sign(
        testing::makeClassicPdf(),
        SigningConfig(test::labSigner(), qesIconPng(), std::nullopt, std::nullopt, lab_.tsaUrl()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held.empty() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(held.size(), 1u);  // the worker now waits for the token
    const auto start = std::chrono::steady_clock::now();
    client.reset();  // releases the waiting worker and joins it
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // No events are pumped between the reset and this check, so the destructor alone must have
    // brought the task to its end.
    EXPECT_TRUE(signing.isReady());  // the signing ended instead of hanging
  }
  // The unanswered reply is dropped only once the client is gone; the passes after it run whatever
  // is still queued while `quiet` exists.
  held.clear();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST_F(SignThroughTokenTest, TheTokenIsAskedFromTheUiThreadForTheDigestTheSignatureCovers) {
  RecordingDispatcher recording(dispatcher_);
  PluginStandIn plugin(recording);
  SigcardWindows client(&plugin.messenger);
  const QesCertificate certificate = test::labSigner();
  auto signing = client.sign(
      testing::makeClassicPdf(),
      SigningConfig(certificate, qesIconPng(), std::nullopt, std::nullopt, lab_.tsaUrl()));
  processEventsUntil([&] { return !plugin.held.empty(); });
  ASSERT_EQ(plugin.held.size(), 1u);
  // A reference into a vector that another recorded call could reallocate; its last use comes
  // before events are pumped again.
  const channels::MethodCall& call = plugin.calls.at(0);
  EXPECT_EQ(call.method, "signData");
  const auto& arguments = *call.arguments.getIf<channels::EncodableMap>();
  EXPECT_EQ(*arguments.at(channels::EncodableValue("keyId")).getIf<std::vector<std::uint8_t>>(),
            certificate.keyId());
  // The token is given a 32-byte digest, not the document.
  EXPECT_EQ(
      arguments.at(channels::EncodableValue("data")).getIf<std::vector<std::uint8_t>>()->size(),
      32u);
  EXPECT_FALSE(signing.isReady());  // the signing waits for the token's answer
  // The channel was reached from the UI thread alone, never from a worker.
  EXPECT_EQ(recording.threads(), std::set<std::thread::id>{std::this_thread::get_id()});

  plugin.held.at(0)->success(channels::EncodableValue(PluginStandIn::labSignatureOf(call)));
  // The reply needs the event loop to reach the client, and the engine still has its timestamp
  // steps to do after it.
  processEventsUntil([&] { return signing.isReady(); });
  ASSERT_TRUE(signing.isReady());
  const SigningResult result = runTask(std::move(signing));
  ASSERT_TRUE(result.success()) << result.error()->message;
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  // The token's signature over the digest it was given verifies in the CMS.
  const auto signatures = testing::extractSignatures(result.signedPdfBytes());
  ASSERT_GE(signatures.size(), 1u);
  std::string opensslOutput;
  EXPECT_TRUE(testing::opensslVerifiesCms(signatures[0], &opensslOutput)) << opensslOutput;
  // Checked at the end, so it also shows that the steps after the signature asked the token for
  // nothing more.
  EXPECT_EQ(plugin.calls.size(), 1u);
}

TEST_F(SignThroughTokenTest, ASigningRefusedBeforeTheTokenNeverReachesIt) {
  const Bytes serial = lab_.pki().get(testing::lab::kSigner).serial();
  // Restores the responder's status even when an ASSERT leaves the test early, so the revoked
  // answer does not remain set for this serial.
  struct RestoreStatus {
    testing::TrustServicesLab& lab;
    Bytes serial;
    ~RestoreStatus() { lab.setOcspStatus(serial, testing::OcspCertStatus::good); }
  } restore{lab_, serial};
  struct Row {
    const char* name;
    bool revoked;
    // Takes the certificate because the expired row derives its time from it.
    std::function<std::chrono::system_clock::time_point(const QesCertificate&)> now;
    SigningErrorType error;
  };
  // The expired row sets the clock to exactly notAfter, not past it, so the end moment itself must
  // already count as expired.
  const Row rows[] = {
      {"expired", false, [](const QesCertificate& c) { return c.notAfter(); },
       SigningErrorType::certificateExpired},
      {"revoked", true, [](const QesCertificate&) { return std::chrono::system_clock::now(); },
       SigningErrorType::certificateRevoked},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lab_.setOcspStatus(
        serial, row.revoked ? testing::OcspCertStatus::revoked : testing::OcspCertStatus::good);
    const QesCertificate signer = test::labSigner();
    EngineOptions options;
    // The time is computed once, when the lambda is made, so the engine's clock stands still for
    // the whole signing.
    options.clock = [now = row.now(signer)] { return now; };
    SigcardWindows client(&messenger_, options);
    runTask(client.initialize());
    const std::vector<QesCertificate> certificates = runTask(client.getCertificates());
    ASSERT_EQ(certificates.size(), 1u);
    const SigningResult result = runTask(client.sign(
        testing::makeClassicPdf(),
        SigningConfig(certificates[0], qesIconPng(), std::nullopt, std::nullopt, lab_.tsaUrl())));
    ASSERT_FALSE(result.success());
    EXPECT_EQ(result.error()->type, row.error);
    // The token is shared by both rows and its counters are not reset; zero holds for the second
    // row because the first must not reach it either.
    EXPECT_EQ(token_->signatures, 0);
    EXPECT_EQ(token_->interactiveAcquisitions, 0);  // no PIN was asked for
    runTask(client.dispose());
  }
}

TEST_F(SignThroughTokenTest, APlatformClosedWhileTheEngineFinishesEndsItsNetworkSteps) {
  // The token answers at once; the signature timestamp's authority drips its
  // answer one byte a second.
  lab_.setFault(testing::Endpoint::tsa, {.drip = true});
  PluginStandIn plugin(dispatcher_);
  plugin.answerWithLabKey = true;
  auto client = std::make_unique<SigcardWindows>(&plugin.messenger);
  auto signing = client->sign(
      testing::makeClassicPdf(),
      SigningConfig(test::labSigner(), qesIconPng(), std::nullopt, std::nullopt, lab_.tsaUrl()));
  // A request at the timestamp authority shows that the worker is past the token and inside a
  // network step, which is the moment to close.
  processEventsUntil([&] { return !lab_.requests(testing::Endpoint::tsa).empty(); });
  ASSERT_EQ(plugin.calls.size(), 1u);  // the token has signed: the engine finishes
  ASSERT_FALSE(lab_.requests(testing::Endpoint::tsa).empty());
  const auto start = std::chrono::steady_clock::now();
  client.reset();
  // At one byte a second even a 60-byte answer would take a minute, so ending within five seconds
  // means the transfer was cut short, not completed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(signing.isReady());
  const SigningResult result = runTask(std::move(signing));
  ASSERT_FALSE(result.success());
  EXPECT_EQ(result.error()->message, "The signing was abandoned");
  EXPECT_EQ(lab_.requests(testing::Endpoint::tsa).size(), 1u) << "no retry after the close";
}

}  // namespace
}  // namespace velmora::sigcard
