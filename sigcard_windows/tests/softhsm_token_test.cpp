// The token plugin on a real PKCS#11 token: a SoftHSM2 token made in a
// temporary directory with the lab signer's key and certificate, reached
// among the modules p11-kit has configured exactly as a smart card through
// OpenSC would be; the PIN is answered by a scripted prompt.
#include "channel/method_channel_sig_card.hpp"
#include "channels/host_messenger.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "engine/qes_icon.hpp"
#include "engine_fixture.hpp"
#include "pin_prompt.hpp"
#include "pkcs11_backend.hpp"
#include "sigcard/sig_card.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "sigcard_windows_plugin_c_api.h"
#include "testing/pdf_fixtures.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "trust/trust_anchors.hpp"
#include "validation/signature_validator.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>

#define P11_KIT_FUTURE_UNSTABLE_API
#include <p11-kit/p11-kit.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace velmora::sigcard {
namespace {

using testing::runTask;

constexpr char kPin[] = "123456";
constexpr char kSoftHsmModule[] = "/usr/lib/softhsm/libsofthsm2.so";

// p11-kit reads its module files from `folder` instead of the system's
// while this lives; the system's places are given back after.
class P11KitModuleFiles {
 public:
  explicit P11KitModuleFiles(const std::filesystem::path& folder)
      : folder_(folder.string()), none_((folder / "none").string()) {
    // p11-kit keeps the pointers: the strings live as long as this.
    p11_kit_override_system_files(none_.c_str(), none_.c_str(), folder_.c_str(), none_.c_str(),
                                  none_.c_str());
  }
  ~P11KitModuleFiles() {
    p11_kit_override_system_files("/etc/pkcs11/pkcs11.conf", "~/.config/pkcs11/pkcs11.conf",
                                  VELMORA_P11KIT_PACKAGE_MODULES, "/etc/pkcs11/modules",
                                  "~/.config/pkcs11/modules");
  }
  P11KitModuleFiles(const P11KitModuleFiles&) = delete;
  P11KitModuleFiles& operator=(const P11KitModuleFiles&) = delete;

 private:
  std::string folder_;
  std::string none_;
};

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

class SoftHsmTokenTest : public test::LabTest {
 protected:
  void SetUp() override {
    test::LabTest::SetUp();
    const std::string dir = tokens_.path().string();
    std::filesystem::create_directories(tokens_ / "tokens");
    std::ofstream(tokens_ / "softhsm2.conf")
        << "directories.tokendir = " << dir
        << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
    setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    std::ofstream(tokens_ / "signer.key.pem") << signer.keyPem();
    testing::writeBytes(tokens_ / "signer.cer", signer.der());
    const std::string tool = std::string("pkcs11-tool --module ") + kSoftHsmModule +
                             " --login --pin " + kPin + " --id 51 --label signer --write-object ";
    run("softhsm2-util --init-token --free --label 'Velmora Test Token' --so-pin 87654321 --pin " +
        std::string(kPin));
    run("openssl pkey -in '" + dir + "/signer.key.pem' -outform DER -out '" + dir +
        "/signer.key.der'");
    run("openssl pkey -in '" + dir + "/signer.key.pem' -pubout -outform DER -out '" + dir +
        "/signer.pub.der'");
    run(tool + "'" + dir + "/signer.key.der' --type privkey");
    run(tool + "'" + dir + "/signer.pub.der' --type pubkey");
    run(tool + "'" + dir + "/signer.cer' --type cert");
    if (HasFatalFailure()) return;  // no token: nothing below can mean anything

    win32::setBackend(win32::makePkcs11Backend());  // p11-kit's modules, as the desktop program
    SigcardWindowsPluginCApiRegisterWithRegistrar(registrar_->ref());
    SigcardWindows::registerWith(&messenger_);
  }
  void TearDown() override {
    SigCardPlatform::setInstance(std::make_shared<MethodChannelSigCard>());
    registrar_.reset();
    EXPECT_EQ(win32::openHandleCount(), 0u);
    win32::setBackend(nullptr);
    win32::setPinPrompt({});
    unsetenv("SOFTHSM2_CONF");
    test::LabTest::TearDown();
  }

  // The prompt answers with `answers` in turn, then cancels; it records what it was asked.
  void answerPins(std::vector<std::string> answers) {
    auto remaining = std::make_shared<std::vector<std::string>>(std::move(answers));
    win32::setPinPrompt(
        {[this, remaining](const win32::PinRequest& request) -> std::optional<win32::SecretPin> {
           requests_.push_back(request);
           if (onAsk_) onAsk_();
           if (remaining->empty()) return std::nullopt;
           win32::SecretPin pin(remaining->front());
           remaining->erase(remaining->begin());
           return pin;
         },
         nullptr});
  }

  // What a token made by addToken holds, each under CKA_ID 51.
  struct TokenLayout {
    bool privateKey = true;
    bool publicKey = true;
    bool alwaysAuthenticate = false;  // the key wants the PIN for each signature
  };

  // A token of its own, `label`, with `certificate` and what `layout` says of its key.
  void addToken(const std::string& label, const testing::IssuedCertificate& certificate,
                TokenLayout layout) {
    const std::filesystem::path dir = tokens_ / label;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "key.pem") << certificate.keyPem();
    testing::writeBytes(dir / "cert.der", certificate.der());
    run("softhsm2-util --init-token --free --label '" + label + "' --so-pin 87654321 --pin " +
        kPin);
    run("openssl pkey -in '" + (dir / "key.pem").string() + "' -outform DER -out '" +
        (dir / "key.der").string() + "'");
    run("openssl pkey -in '" + (dir / "key.pem").string() + "' -pubout -outform DER -out '" +
        (dir / "pub.der").string() + "'");
    const std::string tool = std::string("pkcs11-tool --module ") + kSoftHsmModule +
                             " --token-label '" + label + "' --login --pin " + kPin +
                             " --id 51 --label key --write-object ";
    if (layout.privateKey) {
      run(tool + "'" + (dir / "key.der").string() + "' --type privkey --usage-sign" +
          (layout.alwaysAuthenticate ? " --always-auth" : ""));
    }
    if (layout.publicKey) run(tool + "'" + (dir / "pub.der").string() + "' --type pubkey");
    run(tool + "'" + (dir / "cert.der").string() + "' --type cert");
    reloadModules();
  }

  void deleteToken(const std::string& label) {
    run("softhsm2-util --delete-token --token '" + label + "'");
    reloadModules();
  }

  // SoftHSM reads its tokens when it is initialised: a fresh backend loads
  // it again, as a program started now would.
  static void reloadModules() { win32::setBackend(win32::makePkcs11Backend()); }

  // A certificate for a new key of `curve` (an EC curve name) or RSA, from
  // the lab's issuing CA, which the lab's responder then answers for.
  testing::IssuedCertificate labIssued(const char* commonName, const char* curve) {
    const auto& pki = lab_.pki();
    testing::CertificateRequest request;
    request.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", commonName}};
    request.keyUsage = "critical,digitalSignature,nonRepudiation";
    request.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(testing::lab::kIssuingCa)},
                                   {"OCSP", pki.ocspUrl(testing::lab::kIssuingCa)}};
    request.crlDistributionUris = {pki.crlUrl(testing::lab::kIssuingCa)};
    UniqueHandle<EVP_PKEY> key(curve != nullptr ? EVP_EC_gen(curve) : nullptr);
    auto issued =
        testing::issueCertificate(request, &pki.get(testing::lab::kIssuingCa), std::move(key));
    lab_.setOcspStatus(issued.serial(), testing::OcspCertStatus::good);
    return issued;
  }

  const QesCertificate* certificateWithDer(const std::vector<QesCertificate>& certificates,
                                           const Bytes& der) {
    for (const auto& certificate : certificates) {
      if (certificate.derData() == der) return &certificate;
    }
    ADD_FAILURE() << "not listed";
    return nullptr;
  }

  // The signed file as every reader of it should see it: qpdf, pdfsig,
  // OpenSSL's CMS verification and our own validator, at B-LTA.
  void expectSignedToBlta(const SigningResult& result) {
    ASSERT_TRUE(result.success()) << result.error()->message;
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
    const Bytes& output = result.signedPdfBytes();
    std::string qpdfOutput;
    EXPECT_TRUE(testing::qpdfCheckPasses(output, &qpdfOutput)) << qpdfOutput;
    const auto pdfsig = testing::runPdfsig(output);
    EXPECT_GE(pdfsig.valid, 1) << pdfsig.output;
    for (const auto& signature : testing::extractSignatures(output)) {
      if (signature.subFilter != "/ETSI.CAdES.detached") continue;
      std::string opensslOutput;
      EXPECT_TRUE(testing::opensslVerifiesCms(signature, &opensslOutput)) << opensslOutput;
    }
    const auto& pki = lab_.pki();
    const validation::FixedTrustAnchors anchors(std::vector<Bytes>{
        pki.get(testing::lab::kRootCa).der(), pki.get(testing::lab::kTsaRootCa).der()});
    const auto reports = validation::validatePdf(output, {&anchors});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().status, validation::SignatureStatus::validWithPermittedUpdates);
    EXPECT_EQ(reports.front().level, validation::PadesLevel::bLTA);
  }

  SigningResult signOnce(const QesCertificate& certificate) {
    return runTask(SigCard::sign(
        testing::makeClassicPdf(),
        SigningConfig(certificate, qesIconPng(), std::nullopt, std::nullopt, lab_.tsaUrl())));
  }

  // The token's one certificate is listed, and signs to B-LTA with the right PIN.
  void expectTheOneCertificateSignsToBlta() {
    answerPins({kPin});
    runTask(SigCard::initialize());
    const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
    ASSERT_EQ(certificates.size(), 1u);
    const SigningResult result = signOnce(certificates[0]);
    ASSERT_TRUE(result.success()) << result.error()->message;
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
    runTask(SigCard::dispose());
  }

  testing::TempDir tokens_;
  std::vector<win32::PinRequest> requests_;
  std::function<void()> onAsk_;
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<channels::HostRegistrar> registrar_ =
      std::make_unique<channels::HostRegistrar>(messenger_);
};

TEST_F(SoftHsmTokenTest, ListsTheTokensCertificateAndSignsToBlta) {
  answerPins({kPin});
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0].derData(), lab_.pki().get(testing::lab::kSigner).der());

  const SigningResult result = signOnce(certificates[0]);
  ASSERT_TRUE(result.success()) << result.error()->message;
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].tokenLabel, "Velmora Test Token");
  EXPECT_FALSE(requests_[0].retryAfterWrongPin);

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

TEST_F(SoftHsmTokenTest, WrongPinIsAskedAgainAndCancellingEndsTheSigning) {
  answerPins({"000000"});  // wrong, then the user cancels
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  const SigningResult result = signOnce(certificates[0]);
  ASSERT_FALSE(result.success());
  EXPECT_NE(result.error()->message.find("User cancelled PIN entry"), std::string::npos)
      << result.error()->message;
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_FALSE(requests_[0].retryAfterWrongPin);
  EXPECT_TRUE(requests_[1].retryAfterWrongPin);
  runTask(SigCard::dispose());
}

TEST_F(SoftHsmTokenTest, TokenGoneWhileThePinIsAskedIsTokenRemoved) {
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  answerPins({kPin});
  // The token disappears while the user types the PIN.
  onAsk_ = [this] { run("softhsm2-util --delete-token --token 'Velmora Test Token'"); };
  const SigningResult result = signOnce(certificates[0]);
  ASSERT_FALSE(result.success());
  EXPECT_EQ(result.error()->type, SigningErrorType::tokenRemoved)
      << "[" << result.error()->message << "]";
  runTask(SigCard::dispose());
}

TEST_F(SoftHsmTokenTest, ConfiguredModulesAreUsedEachOnItsOwnAsTheProxyOffersThem) {
  // In place of the system's module files: the token's module, named for
  // this program although kept from the proxy; one whose slot list fails (as
  // OpenSC's does while a reader's card does not answer); and the system's
  // trust module, which keeps itself from the proxy and has a token of its own.
  const std::filesystem::path folder = tokens_ / "p11-kit";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "softhsm2.module")
      << "module: " << kSoftHsmModule << "\nenable-in: " << program_invocation_short_name
      << "\ndisable-in: p11-kit-proxy\n";
  std::ofstream(folder / "failing.module") << "module: " << VELMORA_FAILING_PKCS11_MODULE << "\n";
  std::ofstream(folder / "trust.module")
      << "module: p11-kit-trust.so\ntrust-policy: yes\ndisable-in: p11-kit-proxy\n";
  const P11KitModuleFiles files(folder);
  const auto backend = win32::makePkcs11Backend({""});
  win32::setBackend(backend);

  std::vector<std::u16string> readers;
  backend->listReaders(readers);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0].rfind(u"PKCS#11 token: Velmora Test Token [", 0), 0u);

  expectTheOneCertificateSignsToBlta();
}

TEST_F(SoftHsmTokenTest, ModuleFilesNamedInTheSettingAreEachUsedOnce) {
  // A file that is not there, one whose slot list fails, and the token's
  // named twice, with blanks around: the token is listed once and signs.
  win32::setBackend(win32::makePkcs11Backend({std::string("/nonexistent/pkcs11.so:") +
                                              VELMORA_FAILING_PKCS11_MODULE + " : " +
                                              kSoftHsmModule + "::" + kSoftHsmModule + ":"}));
  expectTheOneCertificateSignsToBlta();
}

TEST_F(SoftHsmTokenTest, NoModuleThatLoadsIsNoTokenWorld) {
  win32::setBackend(win32::makePkcs11Backend({"/nonexistent/pkcs11.so"}));
  try {
    runTask(SigCard::initialize());
    FAIL() << "initialised without a module";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("NCryptOpenStorageProvider failed"), std::string::npos)
        << error.what();
  }
}

TEST_F(SoftHsmTokenTest, ABatchAsksThePinOnceAndTheEndLogsOut) {
  // A key that wants the PIN for each signature as well: the one entry serves.
  deleteToken("Velmora Test Token");
  addToken("Qualified Token", lab_.pki().get(testing::lab::kSigner), {.alwaysAuthenticate = true});
  for (const bool alwaysAuthenticate : {true, false}) {
    SCOPED_TRACE(alwaysAuthenticate ? "CKA_ALWAYS_AUTHENTICATE" : "plain key");
    if (!alwaysAuthenticate) {
      deleteToken("Qualified Token");
      addToken("Velmora Test Token", lab_.pki().get(testing::lab::kSigner), {});
    }
    requests_.clear();
    answerPins({kPin});
    runTask(SigCard::initialize());
    const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
    ASSERT_EQ(certificates.size(), 1u);
    runTask(SigCard::beginSigningSession(certificates[0].keyId()));
    for (int file = 0; file < 3; ++file) expectSignedToBlta(signOnce(certificates[0]));
    runTask(SigCard::endSigningSession());
    EXPECT_EQ(requests_.size(), 1u);

    // Logged out, the PIN forgotten: the next signature asks again.
    answerPins({kPin});
    EXPECT_TRUE(signOnce(certificates[0]).success());
    EXPECT_EQ(requests_.size(), 2u);
    runTask(SigCard::dispose());
  }
}

TEST_F(SoftHsmTokenTest, ACancelledPinIsACancellationAndTheSessionAsksAgainAfter) {
  answerPins({});
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  runTask(SigCard::beginSigningSession(certificates[0].keyId()));
  const SigningResult cancelled = signOnce(certificates[0]);
  ASSERT_FALSE(cancelled.success());
  EXPECT_EQ(cancelled.error()->type, SigningErrorType::cancelledByUser)
      << cancelled.error()->message;
  answerPins({kPin});
  EXPECT_TRUE(signOnce(certificates[0]).success());
  EXPECT_TRUE(signOnce(certificates[0]).success());
  EXPECT_EQ(requests_.size(), 2u);
  runTask(SigCard::endSigningSession());
  runTask(SigCard::dispose());
}

TEST_F(SoftHsmTokenTest, AKeyHiddenUntilLoginIsListedAndFoundAfterIt) {
  // Only the private key (private, so unseen before a login) and the
  // certificate, as many cards are laid out.
  deleteToken("Velmora Test Token");
  addToken("Card Without Public Keys", lab_.pki().get(testing::lab::kSigner), {.publicKey = false});
  expectTheOneCertificateSignsToBlta();

  // A certificate whose key is on no token says so once logged in.
  deleteToken("Card Without Public Keys");
  addToken("Certificate Only", lab_.pki().get(testing::lab::kSigner),
           {.privateKey = false, .publicKey = false});
  answerPins({kPin});
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  const SigningResult result = signOnce(certificates[0]);
  ASSERT_FALSE(result.success());
  EXPECT_EQ(result.error()->message, "This certificate has no private key on the token");
  runTask(SigCard::dispose());
}

TEST_F(SoftHsmTokenTest, TheSameCertificateOnTwoTokensIsListedOnceAndSignsWithTheKeyThatWorks) {
  // Neither token shows a key before the login; one holds only the certificate.
  deleteToken("Velmora Test Token");
  const auto& signer = lab_.pki().get(testing::lab::kSigner);
  addToken("Copy Without Key", signer, {.privateKey = false, .publicKey = false});
  addToken("Card With Key", signer, {.publicKey = false});
  answerPins({kPin, kPin});
  runTask(SigCard::initialize());
  const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
  ASSERT_EQ(certificates.size(), 1u);
  expectSignedToBlta(signOnce(certificates[0]));
  runTask(SigCard::dispose());
}

TEST_F(SoftHsmTokenTest, EcKeysSignToBlta) {
  for (const char* curve : {"P-256", "P-384"}) {
    SCOPED_TRACE(curve);
    const auto issued = labIssued((std::string("Jelena ") + curve).c_str(), curve);
    const std::string label = std::string("EC ") + curve;
    addToken(label, issued, {});
    answerPins({kPin});
    runTask(SigCard::initialize());
    const std::vector<QesCertificate> certificates = runTask(SigCard::getCertificates());
    const QesCertificate* certificate = certificateWithDer(certificates, issued.der());
    ASSERT_NE(certificate, nullptr);
    expectSignedToBlta(signOnce(*certificate));
    runTask(SigCard::dispose());
    deleteToken(label);
  }
}

}  // namespace
}  // namespace velmora::sigcard
