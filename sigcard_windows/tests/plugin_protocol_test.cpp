// The token plugin driven as the application drives it: encoded method calls
// on "sigcard_windows" through the host's messenger, against a scripted token
// world of real certificates and RSA keys.
#include "channels/host_messenger.hpp"
#include "channels/standard_codec.hpp"
#include "scripted_token.hpp"
#include "sigcard_windows_plugin_c_api.h"
#include "testing/pki_generator.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>

namespace sigcard_windows {
namespace {

using velmora::Bytes;
using velmora::channels::EncodableList;
using velmora::channels::EncodableMap;
using velmora::channels::EncodableValue;
using velmora::channels::MethodReply;
using velmora::win32::ScriptedCertificate;
using velmora::win32::ScriptedToken;
namespace testing = velmora::testing;

// Wide characters, as the scripted Windows layer takes reader names. Tests that add this reader
// themselves and then call addSignerOnCard still end up with one reader of this name.
constexpr char16_t kReader[] = u"Velmora Token Reader 0";

// Without an issuer the certificate is self-issued. An empty serial or notAfter is handed on as it
// is, so a test names these only where it checks their value.
testing::IssuedCertificate issue(
    std::vector<testing::NameEntry> subject, std::string keyUsage,
    const testing::IssuedCertificate* issuer, Bytes serial = {},
    std::optional<std::chrono::system_clock::time_point> notAfter = {}) {
  testing::CertificateRequest request;
  request.subject = std::move(subject);
  request.keyUsage = std::move(keyUsage);
  // Both conditions matter: the anonymous certificate has no issuer either, but its usage is
  // nonRepudiation, so it is not made a CA.
  request.isCa = issuer == nullptr && request.keyUsage == "critical,keyCertSign";
  request.serial = std::move(serial);
  request.notAfter = notAfter;
  return testing::issueCertificate(request, issuer);
}

// Certificates and keys shared by the tests: RSA key generation is slow.
struct Pki {
  // Must stay the first member: members are initialised in declaration order, and the certificates
  // below take the address of this one as their issuer.
  testing::IssuedCertificate ca =
      issue({{"CN", "Velmora Test CA"}}, "critical,keyCertSign", nullptr);
  // The values come back in CertificateMapCarriesTheWireForms: the serial as "AB0001", the end of
  // validity, 1893456000 seconds, as 1893456000000 milliseconds, and the Cyrillic name as UTF-8.
  // nonRepudiation is what sets this certificate apart from the next one, which the signing list
  // leaves out.
  testing::IssuedCertificate signer =
      issue({{"CN", "Ана Петровић"}, {"O", "Velmora"}}, "critical,digitalSignature,nonRepudiation",
            &ca, {0xAB, 0x00, 0x01}, std::chrono::system_clock::from_time_t(1893456000));
  // digitalSignature without nonRepudiation: a token key that is listed only when the caller turns
  // the signing filter off.
  testing::IssuedCertificate authentication =
      issue({{"CN", "Ana Authentication"}}, "critical,digitalSignature", &ca);
  testing::IssuedCertificate noKeyUsage = issue({{"CN", "No Key Usage"}}, "", &ca);
  // Self-issued with an empty name: the issuer's display name is only a terminator.
  testing::IssuedCertificate anonymous = issue({}, "critical,nonRepudiation", nullptr);
};

// Built on first use and kept until the process ends, so references into it stay valid in every
// test. It is const because the tests share it: what a test varies belongs in its ScriptedToken.
const Pki& pki() {
  static const Pki instance;
  return instance;
}

// The plugin identifies a key by the subject key identifier of its certificate, so this computes
// the expected "keyId". The certificate must carry that extension. OpenSSL keeps ownership of the
// string, hence the copy.
Bytes keyIdOf(const testing::IssuedCertificate& certificate) {
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(certificate.x509());
  return Bytes(ASN1_STRING_get0_data(ski), ASN1_STRING_get0_data(ski) + ASN1_STRING_length(ski));
}

// Makes the byte-array form of the codec. A list of integers is a different type on the wire, and
// the plugin refuses it, as ArgumentErrorsInOrder shows.
EncodableValue bytesValue(const Bytes& bytes) {
  return EncodableValue(std::vector<std::uint8_t>(bytes));
}

EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap result;
  for (const auto& [key, value] : entries) result.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(result));
}

// The reference points into `certificate`, so the reply that holds it must be kept in a variable
// while the field is read. A missing key throws from at() and so fails the test.
const EncodableValue& field(const EncodableValue& certificate, const char* key) {
  return certificate.get<EncodableMap>().at(EncodableValue(key));
}

// Each test gets a fresh scripted token, messenger and plugin, while the costly certificates come
// from pki(). Tests script `token_`, send requests with call() and compare whole replies; the
// number of open handles is checked after each call and again when the plugin is gone.
class PluginProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend goes in before the plugin is registered, so that whatever the plugin opens is
    // opened, and counted, in the scripted world.
    velmora::win32::setBackend(token_);
    SigcardWindowsPluginCApiRegisterWithRegistrar(registrar_->ref());
  }

  void TearDown() override {
    registrar_.reset();  // destroys the plugin, which releases its provider
    EXPECT_EQ(velmora::win32::openHandleCount(), 0u) << "a handle outlived the plugin";
    // Comes last: the plugin's destructor releases its provider through this backend, and the
    // handle count above is read from the same world.
    velmora::win32::setBackend(nullptr);
  }

  // Sends one encoded call and returns its decoded reply. Problems are reported with EXPECT, since
  // the ASSERT macros return without a value and cannot be used in a function that returns one.
  MethodReply call(const std::string& method, const EncodableValue& arguments = {}) {
    std::optional<MethodReply> reply;
    EXPECT_TRUE(messenger_.send(
        "sigcard_windows", velmora::channels::encodeMethodCall({method, arguments}),
        [&](std::vector<std::uint8_t> bytes) { reply = velmora::channels::decodeReply(bytes); }));
    // Runs the queued work on this thread, so the reply callback, which writes to the local
    // `reply`, has to run before this function returns.
    dispatcher_.drain();
    EXPECT_TRUE(reply.has_value()) << method << " got no reply";
    if (!reply) return MethodReply::notImplemented();
    // A failed "initialize" leaves the flag as it was: after PROVIDER_ERROR on a fresh plugin the
    // expected handle count is still 0.
    if (method == "initialize" && reply->kind == MethodReply::Kind::success) initialized_ = true;
    if (method == "dispose") initialized_ = false;
    // Every call closes what it opened; only the provider stays while initialised.
    EXPECT_EQ(velmora::win32::openHandleCount(), initialized_ ? 1u : 0u) << method;
    return *reply;
  }

  // A failed ASSERT leaves this helper but not the test that called it; the test goes on and fails
  // at its later checks too.
  void initialize() { ASSERT_EQ(call("initialize").kind, MethodReply::Kind::success); }

  // The signer's certificate on a card in the reader, with a working key.
  ScriptedCertificate& addSignerOnCard() {
    // Adds the reader only when it is missing, so the helper also works in a test that has already
    // set it up.
    if (token_->reader(kReader) == nullptr) token_->addReader(kReader, true);
    // The returned reference lets a test script failures for this one key, such as acquireError or
    // signStatus.
    return token_->addCertificate(pki().signer.der(), pki().signer.key(), kReader);
  }

  std::shared_ptr<ScriptedToken> token_ = std::make_shared<ScriptedToken>();
  // The order of these members matters: the messenger is built on the dispatcher and the registrar
  // on the messenger, and destruction runs the other way round.
  velmora::channels::QueueDispatcher dispatcher_;
  velmora::channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<velmora::channels::HostRegistrar> registrar_ =
      std::make_unique<velmora::channels::HostRegistrar>(messenger_);
  // The fixture's own record of the plugin's state, kept from the replies seen. It gives the
  // expected handle count after a call: 1 for the provider, otherwise 0.
  bool initialized_ = false;
};

// Copies the message, so callers may pass the c_str() of a temporary string.
MethodReply errorReply(const char* code, const char* message) {
  return MethodReply::error(code, std::string(message));
}

TEST_F(PluginProtocolTest, LifecycleAndDispatch) {
  // Method names are case-sensitive: "Initialize" is unknown, not a variant of "initialize".
  EXPECT_EQ(call("Initialize").kind, MethodReply::Kind::notImplemented);
  EXPECT_EQ(call("dispose"), MethodReply::success({}));  // before any initialize
  // The calls carry no arguments, yet the answer is NOT_INITIALIZED and not INVALID_ARGS: the
  // state is checked before the arguments.
  for (const char* method : {"isTokenAvailable", "getCertificates", "signData"}) {
    EXPECT_EQ(call(method), errorReply("NOT_INITIALIZED", "Plugin not initialized")) << method;
  }
  // Works in both states.
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", bytesValue({1})}})), MethodReply::success({}));

  EXPECT_EQ(call("initialize"), MethodReply::success({}));
  // A repeated "initialize" succeeds and keeps the provider already open, which is why the count
  // below stays at 1. After "dispose" a new one is opened, and the count becomes 2.
  EXPECT_EQ(call("initialize"), MethodReply::success({}));
  EXPECT_EQ(token_->providerOpens, 1);
  EXPECT_EQ(call("isTokenAvailable").kind, MethodReply::Kind::success);
  EXPECT_EQ(call("dispose"), MethodReply::success({}));
  EXPECT_EQ(call("getCertificates"), errorReply("NOT_INITIALIZED", "Plugin not initialized"));
  initialize();
  EXPECT_EQ(token_->providerOpens, 2);
}

TEST_F(PluginProtocolTest, ProviderFailureLeavesThePluginUninitialisedAndIsRetried) {
  token_->providerStatus = NTE_PROV_DLL_NOT_FOUND;
  // The status appears as a signed decimal: 0x8009001E is 2148073502 unsigned, and less 4294967296
  // that is -2146893794.
  EXPECT_EQ(call("initialize"),
            errorReply("PROVIDER_ERROR", "NCryptOpenStorageProvider failed: -2146893794"));
  EXPECT_EQ(call("isTokenAvailable"), errorReply("NOT_INITIALIZED", "Plugin not initialized"));
  // The same plugin instance must recover; nothing is registered anew.
  token_->providerStatus = 0;
  initialize();
}

TEST_F(PluginProtocolTest, TokenAvailableOnlyWithACardThatConnects) {
  initialize();
  EXPECT_EQ(call("isTokenAvailable"), MethodReply::success(false));  // no reader
  token_->addReader(u"Empty Reader", false);
  EXPECT_EQ(call("isTokenAvailable"), MethodReply::success(false));
  // The empty reader stays in place, so this also shows that a reader without a card does not hide
  // one that has a card.
  token_->addReader(kReader, true);
  EXPECT_EQ(call("isTokenAvailable"), MethodReply::success(true));
  // With no smart card service the answer is a plain false, not an error reply.
  token_->contextStatus = SCARD_E_NO_SERVICE;
  EXPECT_EQ(call("isTokenAvailable"), MethodReply::success(false));
}

TEST_F(PluginProtocolTest, CertificateMapCarriesTheWireForms) {
  initialize();
  addSignerOnCard();
  const MethodReply reply = call("getCertificates");
  ASSERT_EQ(reply.kind, MethodReply::Kind::success);
  const auto& list = reply.value.get<EncodableList>();
  ASSERT_EQ(list.size(), 1u);
  const EncodableValue& certificate = list[0];
  EXPECT_EQ(field(certificate, "keyId"), bytesValue(keyIdOf(pki().signer)));
  EXPECT_EQ(field(certificate, "subjectCN"), EncodableValue("Ана Петровић"));
  EXPECT_EQ(field(certificate, "issuerCN"), EncodableValue("Velmora Test CA"));
  // Upper-case hexadecimal with the most significant byte first; the zero byte in the middle keeps
  // both its digits.
  EXPECT_EQ(field(certificate, "serialNumber"), EncodableValue("AB0001"));
  EXPECT_EQ(field(certificate, "notAfter"), EncodableValue(std::int64_t{1893456000000}));
  // Only the type is checked, because the test sets no start of validity and so has no fixed value
  // to compare.
  EXPECT_TRUE(field(certificate, "notBefore").is<std::int64_t>());
  EXPECT_EQ(field(certificate, "derData"), bytesValue(pki().signer.der()));
}

TEST_F(PluginProtocolTest, IssuerNameOfOnlyATerminatorIsUnknown) {
  initialize();
  token_->addReader(kReader, true);
  token_->addCertificate(pki().anonymous.der(), pki().anonymous.key(), kReader);
  const MethodReply reply = call("getCertificates");
  const auto& list = reply.value.get<EncodableList>();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(field(list[0], "issuerCN"), EncodableValue("Unknown"));
  EXPECT_EQ(field(list[0], "subjectCN"), EncodableValue("Unknown"));
}

TEST_F(PluginProtocolTest, OnlyTokenKeysAreListedAndSigningOnlyUnlessAskedOtherwise) {
  initialize();
  token_->addReader(kReader, true);
  token_->addReader(u"Reader Without Card", false);
  // The signer is added here and once more below with a failing silent acquisition. It is expected
  // once in the results, so the second entry must be dropped.
  token_->addCertificate(pki().signer.der(), pki().signer.key(), kReader);
  token_->addCertificate(pki().authentication.der(), pki().authentication.key(), kReader);
  token_->addCertificate(pki().noKeyUsage.der(), pki().noKeyUsage.key(), kReader);
  // A software key is never offered, whatever is asked.
  token_->addCertificate(pki().anonymous.der(), pki().anonymous.key()).providerName =
      u"microsoft software key storage PROVIDER";
  // Its card was pulled: the silent acquisition fails.
  token_->addCertificate(pki().ca.der(), pki().ca.key(), u"Reader Without Card");
  // A key without a silent acquisition for another reason.
  token_->addCertificate(pki().signer.der(), pki().signer.key(), kReader).silentAcquireError =
      static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER);

  // Returns the subject names in the order of the reply, so the comparisons below fix the order of
  // the list as well as its content.
  auto subjects = [&](const EncodableValue& arguments) {
    std::vector<std::string> names;
    const MethodReply reply = call("getCertificates", arguments);
    for (const auto& c : reply.value.get<EncodableList>()) {
      names.push_back(field(c, "subjectCN").get<std::string>());
    }
    return names;
  };
  const std::vector<std::string> signingOnly{"Ана Петровић"};
  // Only a map with a real boolean false widens the list. No arguments, a string instead of a map,
  // the string "no", an empty map and true all give the signing list.
  for (const EncodableValue& arguments :
       {EncodableValue(), EncodableValue("yes"), map({{"onlyForSigning", EncodableValue("no")}}),
        map({}), map({{"onlyForSigning", EncodableValue(true)}})}) {
    EXPECT_EQ(subjects(arguments), signingOnly);
  }
  // Even with the filter off, the software key, the key whose card was pulled and the key that
  // failed to open silently stay out.
  EXPECT_EQ(subjects(map({{"onlyForSigning", EncodableValue(false)}})),
            (std::vector<std::string>{"Ана Петровић", "Ana Authentication", "No Key Usage"}));
}

TEST_F(PluginProtocolTest, StoreThatDoesNotOpen) {
  initialize();
  token_->storeFails = true;
  EXPECT_EQ(call("getCertificates"), errorReply("STORE_ERROR", "CertOpenStore(MY) failed"));
  // No certificate with key id 01 exists, yet the reply is STORE_ERROR and not KEY_NOT_FOUND: the
  // store is opened before the key is looked for.
  EXPECT_EQ(call("signData", map({{"data", bytesValue(Bytes(32, 1))}, {"keyId", bytesValue({1})}})),
            errorReply("STORE_ERROR", "CertOpenStore(MY) failed"));
  // The same store failure is no error for the PIN count; it reads as null, the value for
  // "unknown".
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", bytesValue({1})}})), MethodReply::success({}));
}

TEST_F(PluginProtocolTest, ArgumentErrorsInOrder) {
  initialize();
  const EncodableValue bytes = bytesValue({1, 2, 3});
  const EncodableValue list = EncodableValue(EncodableList{EncodableValue(1), EncodableValue(2)});
  // The rows follow the order of the checks: arguments present, a map, both keys there, both of
  // the right type. The row with a list as data and no keyId shows the order: it is reported as
  // missing, not as a wrong type.
  const std::vector<std::pair<EncodableValue, const char*>> signData{
      {EncodableValue(), "Missing arguments"},
      {EncodableValue("data"), "Arguments must be a map"},
      {map({}), "Missing required arguments: data, keyId"},
      {map({{"data", bytes}}), "Missing required arguments: data, keyId"},
      {map({{"data", list}}), "Missing required arguments: data, keyId"},
      {map({{"data", list}, {"keyId", bytes}}), "data and keyId must be byte arrays"},
      {map({{"data", bytes}, {"keyId", EncodableValue("01")}}),
       "data and keyId must be byte arrays"},
  };
  for (const auto& [arguments, message] : signData) {
    EXPECT_EQ(call("signData", arguments), errorReply("INVALID_ARGS", message)) << message;
  }
  const std::vector<std::pair<EncodableValue, const char*>> pinCount{
      {EncodableValue(), "Missing arguments"},
      {EncodableValue(EncodableList{}), "Arguments must be a map"},
      {map({{"data", bytes}}), "Missing required argument: keyId"},
      {map({{"keyId", list}}), "keyId must be a byte array"},
  };
  for (const auto& [arguments, message] : pinCount) {
    EXPECT_EQ(call("getPinRetryCount", arguments), errorReply("INVALID_ARGS", message)) << message;
  }
  // The data is 3 bytes long, not the 32 of a SHA-256 digest, and the reply still names the key,
  // so no complaint about length comes before the lookup.
  EXPECT_EQ(call("signData", map({{"data", bytes}, {"keyId", bytesValue({9, 9})}})),
            errorReply("KEY_NOT_FOUND", "Certificate with specified keyId not found"));
}

bool verifies(const testing::IssuedCertificate& certificate, const Bytes& digest,
              const Bytes& signature) {
  // EVP_PKEY_verify takes the digest as it is and does not hash it again. Naming SHA-256 makes the
  // check cover the algorithm identifier inside the PKCS#1 v1.5 padding. Each call must give
  // exactly 1, as OpenSSL also reports failures with 0 or a negative number.
  velmora::UniqueHandle<EVP_PKEY_CTX> context(
      EVP_PKEY_CTX_new(X509_get0_pubkey(certificate.x509()), nullptr));
  return EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(),
                         digest.size()) == 1;
}

struct PinCase {
  const char* name;
  std::map<std::uint8_t, Bytes> answers;  // by P2 of 00 20 00 P2
  std::uint32_t protocol;
  // Null where the card gives no number of attempts, which includes a PIN already verified.
  EncodableValue count;  // "getPinRetryCount"
  const char* refusal;   // "signData" error code, or null: it signs
  const char* message;
};

TEST_F(PluginProtocolTest, PinCounterDecidesWhetherToSign) {
  // In the status 63 Cx the low four bits are the attempts left: C3 gives 3 and CF gives 15. 69 83
  // means blocked and counts as 0, while 63 00 carries no count and 6A 86 refuses the reference,
  // so the search moves on. Signing goes ahead from 3 attempts up or when the count is unknown, 1
  // and 2 give PIN_RETRY_LOW, and 0 gives PIN_LOCKED.
  const std::vector<PinCase> cases{
      {"three left", {{0x00, {0x63, 0xC3}}}, SCARD_PROTOCOL_T1, EncodableValue(3), nullptr, ""},
      {"two left on the third reference",
       {{0x00, {0x6A, 0x86}}, {0x80, {0x6A, 0x86}}, {0x01, {0x63, 0xC2}}},
       SCARD_PROTOCOL_T0,
       EncodableValue(2),
       "PIN_RETRY_LOW",
       "2 PIN attempts remaining"},
      {"one left",
       {{0x81, {0x63, 0xC1}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(1),
       "PIN_RETRY_LOW",
       "1 PIN attempts remaining"},
      {"blocked",
       {{0x00, {0x69, 0x83}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(0),
       "PIN_LOCKED",
       "PIN is locked after too many wrong attempts"},
      {"counter zero",
       {{0x00, {0x63, 0xC0}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(0),
       "PIN_LOCKED",
       "PIN is locked after too many wrong attempts"},
      {"already verified",
       {{0x00, {0x90, 0x00}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(),
       nullptr,
       ""},
      {"no count anywhere",
       {{0x00, {0x63, 0x00}}, {0x80, {0x63, 0x00}}, {0x01, {0x63, 0x00}}, {0x81, {0x63, 0x00}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(),
       nullptr,
       ""},
      {"data before the status words",
       {{0x00, {0x01, 0x02, 0x63, 0xCF}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(15),
       nullptr,
       ""},
      {"the first answer counts",
       {{0x00, {0x63, 0xC3}}, {0x80, {0x63, 0xC1}}},
       SCARD_PROTOCOL_T1,
       EncodableValue(3),
       nullptr,
       ""},
  };
  initialize();
  addSignerOnCard();
  const Bytes keyId = keyIdOf(pki().signer);
  const Bytes digest(32, 0x5A);
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto& card = *token_->reader(kReader)->card;
    card.verifyAnswers = c.answers;
    card.protocol = c.protocol;
    // The log must hold this case's commands alone. It is read before "signData" runs, because the
    // check made before signing asks the card again.
    card.commands.clear();
    EXPECT_EQ(call("getPinRetryCount", map({{"keyId", bytesValue(keyId)}})),
              MethodReply::success(c.count));
    EXPECT_EQ(card.commands.front(), (Bytes{0x00, 0x20, 0x00, 0x00}));
    // References in order, stopping at the first answer that counts.
    const std::size_t asked = card.commands.size();
    // The P2 values in the order they are tried. With "two left on the third reference" the card
    // sees 00, 80 and 01, and 81 is not needed.
    static const std::uint8_t kOrder[] = {0x00, 0x80, 0x01, 0x81};
    for (std::size_t i = 0; i < asked; ++i) {
      EXPECT_EQ(card.commands[i], (Bytes{0x00, 0x20, 0x00, kOrder[i]}));
    }
    // Leaving the card alone on disconnect matters because a reset would drop a PIN already
    // verified on it.
    for (std::uint32_t disposition : card.dispositions) EXPECT_EQ(disposition, SCARD_LEAVE_CARD);

    // A refusal has to come before the token is opened interactively, so this number must not move
    // when the call is refused.
    const int promptsBefore = token_->interactiveAcquisitions;
    const MethodReply reply =
        call("signData", map({{"data", bytesValue(digest)}, {"keyId", bytesValue(keyId)}}));
    if (c.refusal != nullptr) {
      EXPECT_EQ(reply, errorReply(c.refusal, c.message));
      EXPECT_EQ(token_->interactiveAcquisitions, promptsBefore) << "asked for the PIN";
    } else {
      ASSERT_EQ(reply.kind, MethodReply::Kind::success);
      const Bytes& signature = reply.value.get<std::vector<std::uint8_t>>();
      // 256 bytes is the signature length of a 2048-bit RSA key.
      EXPECT_EQ(signature.size(), 256u);
      EXPECT_TRUE(verifies(pki().signer, digest, signature));
    }
  }
}

TEST_F(PluginProtocolTest, KeyOffTheCardIsSignedWithoutPreCheck) {
  initialize();
  // Without a reader there is no card to ask, so the count is null, and an unknown count does not
  // hold up the signature.
  token_->addCertificate(pki().signer.der(), pki().signer.key());  // no reader property
  const Bytes keyId = keyIdOf(pki().signer);
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", bytesValue(keyId)}})),
            MethodReply::success({}));
  const Bytes digest(32, 0x11);
  const MethodReply reply =
      call("signData", map({{"data", bytesValue(digest)}, {"keyId", bytesValue(keyId)}}));
  ASSERT_EQ(reply.kind, MethodReply::Kind::success);
  EXPECT_TRUE(verifies(pki().signer, digest, reply.value.get<std::vector<std::uint8_t>>()));
}

TEST_F(PluginProtocolTest, PinQuestionFacesTheHostWindowAndNestedCallsAreTurnedAway) {
  initialize();
  addSignerOnCard();
  int window = 0;  // stands for the host's top-level window
  // Set after SetUp has registered the plugin, so the window expected below cannot have been read
  // at registration.
  registrar_->setView(&window);
  // While the token signs, the PIN dialog's message loop delivers another call.
  std::optional<MethodReply> nested;
  // Sends through the messenger and not through call(), whose handle check would not hold while a
  // signature is under way. The hook captures locals by reference, so it must not run after this
  // test body ends.
  token_->whileSigning = [&] {
    messenger_.send(
        "sigcard_windows", velmora::channels::encodeMethodCall({"getCertificates", {}}),
        [&](std::vector<std::uint8_t> bytes) { nested = velmora::channels::decodeReply(bytes); });
    dispatcher_.drain();
  };
  const Bytes digest(32, 0x22);
  const MethodReply reply =
      call("signData",
           map({{"data", bytesValue(digest)}, {"keyId", bytesValue(keyIdOf(pki().signer))}}));
  ASSERT_EQ(reply.kind, MethodReply::Kind::success);
  EXPECT_TRUE(verifies(pki().signer, digest, reply.value.get<std::vector<std::uint8_t>>()));
  EXPECT_EQ(token_->parentWindow, &window);
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(*nested, errorReply("TOKEN_BUSY", "The token is busy with another request"));
  // Once the signature is done, the same call is answered as usual.
  token_->whileSigning = nullptr;
  EXPECT_EQ(call("getCertificates").kind, MethodReply::Kind::success);
}

TEST_F(PluginProtocolTest, KeyThatDoesNotOpenSilentlyIsSignedWithoutPreCheck) {
  initialize();
  ScriptedCertificate& signer = addSignerOnCard();
  signer.silentAcquireError = static_cast<DWORD>(NTE_DEVICE_NOT_FOUND);
  // 69 83 would lead to PIN_LOCKED if it were read, so a successful signature shows that the check
  // was skipped; the empty command log confirms it.
  token_->reader(kReader)->card->verifyAnswers = {{0x00, {0x69, 0x83}}};  // would refuse
  const MethodReply reply =
      call("signData",
           map({{"data", bytesValue(Bytes(32, 4))}, {"keyId", bytesValue(keyIdOf(pki().signer))}}));
  EXPECT_EQ(reply.kind, MethodReply::Kind::success);
  EXPECT_TRUE(token_->reader(kReader)->card->commands.empty());
}

TEST_F(PluginProtocolTest, CardThatCannotBeReadDoesNotStopTheSignature) {
  initialize();
  addSignerOnCard();
  // The card is found but every exchange with it fails. That counts as an unknown number of
  // attempts, not as a refusal, so the token itself gets to decide.
  token_->reader(kReader)->card->transmitStatus = SCARD_W_REMOVED_CARD;
  const Bytes keyId = keyIdOf(pki().signer);
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", bytesValue(keyId)}})),
            MethodReply::success({}));
  EXPECT_EQ(
      call("signData", map({{"data", bytesValue(Bytes(32, 2))}, {"keyId", bytesValue(keyId)}}))
          .kind,
      MethodReply::Kind::success);
}

struct StatusCase {
  // Unsigned, so the tables can give the codes in hexadecimal; the cast to the signed Status keeps
  // the bits.
  std::uint32_t status;
  const char* code;
  const char* message;
};

TEST_F(PluginProtocolTest, EveryProviderStatusHasItsReply) {
  initialize();
  ScriptedCertificate& signer = addSignerOnCard();
  const EncodableValue arguments =
      map({{"data", bytesValue(Bytes(32, 3))}, {"keyId", bytesValue(keyIdOf(pki().signer))}});

  // Here the number in the message is unsigned: 0x80100069 reads 2148532329. The same status means
  // KEY_ERROR while the key is being acquired but TOKEN_REMOVED while signing, so the two tables
  // cannot be merged.
  const std::vector<StatusCase> acquisition{
      {0x80090035u, "TOKEN_REMOVED", "Token was removed"},
      {0x8010000Cu, "TOKEN_REMOVED", "Token was removed"},
      {0x80100069u, "KEY_ERROR", "Failed to acquire private key: 2148532329"},
      {0x80090036u, "USER_CANCELLED", "User cancelled PIN entry"},
      {0x8010006Eu, "USER_CANCELLED", "User cancelled PIN entry"},
      {0x8010006Cu, "PIN_LOCKED", "PIN is locked after too many wrong attempts"},
      {0x8010006Bu, "KEY_ERROR", "Failed to acquire private key: 2148532331"},
  };
  for (const StatusCase& c : acquisition) {
    signer.acquireError = c.status;
    EXPECT_EQ(call("signData", arguments), errorReply(c.code, c.message)) << c.message;
  }
  // Acquisition must succeed again, or the signing statuses below would never be reached.
  signer.acquireError = 0;

  // For SIGN_ERROR the message column holds just the number, which is signed here: 0x8010006B
  // gives -2146434965. The text before it depends on which of the two signing calls failed.
  const std::vector<StatusCase> signing{
      {0x8010006Cu, "PIN_LOCKED", "PIN is locked after too many wrong attempts"},
      {0x80090035u, "TOKEN_REMOVED", "Token was removed during signing"},
      {0x8010000Cu, "TOKEN_REMOVED", "Token was removed during signing"},
      {0x80100069u, "TOKEN_REMOVED", "Token was removed during signing"},
      {0x80090036u, "USER_CANCELLED", "User cancelled PIN entry"},
      {0x8010006Eu, "USER_CANCELLED", "User cancelled PIN entry"},
      {0x8010006Bu, "SIGN_ERROR", "-2146434965"},  // wrong PIN: not a set of its own
      {0x80090027u, "SIGN_ERROR", "-2146893785"},
  };
  for (const StatusCase& c : signing) {
    const bool error = std::string(c.code) == "SIGN_ERROR";
    // A signature takes two calls, one for its size and one for its value. Each is made to fail in
    // turn, and both must give the same error code.
    signer.signSizeStatus = static_cast<velmora::win32::Status>(c.status);
    EXPECT_EQ(call("signData", arguments),
              errorReply(c.code,
                         error ? (std::string("NCryptSignHash (size) failed: ") + c.message).c_str()
                               : c.message));
    // Cleared first, so that the next request gets past the size call and fails at the signature
    // itself.
    signer.signSizeStatus = 0;
    signer.signStatus = static_cast<velmora::win32::Status>(c.status);
    EXPECT_EQ(
        call("signData", arguments),
        errorReply(c.code, error ? (std::string("NCryptSignHash failed: ") + c.message).c_str()
                                 : c.message));
    signer.signStatus = 0;
  }
}

}  // namespace
}  // namespace sigcard_windows
