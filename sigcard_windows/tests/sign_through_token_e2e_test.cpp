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

namespace velmora::sigcard {
namespace {

using testing::runTask;

constexpr char16_t kReader[] = u"Velmora Token Reader 0";

class SignThroughTokenTest : public test::LabTest {
 protected:
  void SetUp() override {
    test::LabTest::SetUp();
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    token_->addReader(kReader, true).card->verifyAnswers = {{0x00, {0x63, 0xC3}}};
    token_->addCertificate(signer.der(), signer.key(), kReader);
    win32::setBackend(token_);
    SigcardWindowsPluginCApiRegisterWithRegistrar(registrar_->ref());
    SigcardWindows::registerWith(&messenger_);
  }
  void TearDown() override {
    // The platform must not outlive this fixture's messenger.
    SigCardPlatform::setInstance(std::make_shared<MethodChannelSigCard>());
    registrar_.reset();
    EXPECT_EQ(win32::openHandleCount(), 0u);
    win32::setBackend(nullptr);
    test::LabTest::TearDown();
  }

  std::shared_ptr<win32::ScriptedToken> token_ = std::make_shared<win32::ScriptedToken>();
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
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
  EXPECT_EQ(token_->signatures, 1);
  EXPECT_EQ(token_->interactiveAcquisitions, 1);

  const Bytes& output = result.signedPdfBytes();
  std::string qpdfOutput;
  EXPECT_TRUE(testing::qpdfCheckPasses(output, &qpdfOutput)) << qpdfOutput;
  const auto report = testing::runPdfsig(output);
  EXPECT_EQ(report.valid, 1) << report.output;
  for (const auto& signature : testing::extractSignatures(output)) {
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
  channels::HostRegistrar quietRegistrar{quiet};
  std::vector<std::unique_ptr<channels::MethodResult>> held;
  channels::MethodChannel(
      channels::PluginRegistrarWindows::forHandle(quietRegistrar.ref()).messenger(),
      "sigcard_windows")
      .setMethodCallHandler(
          [&held](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
            held.push_back(std::move(result));
          });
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
    EXPECT_TRUE(signing.isReady());  // the signing ended instead of hanging
  }
  held.clear();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace
}  // namespace velmora::sigcard
