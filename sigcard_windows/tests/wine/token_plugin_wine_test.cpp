// The token plugin as Windows runs it: loaded from its DLL and driven through
// its channel, over the system's CryptoAPI, CNG and smart-card service as Wine
// provides them. Wine has no smart-card key storage provider, no persisted
// NCrypt keys and a stub smart-card service, so what passes here is the
// plugin's behaviour without a token, its reading of the "MY" store, and RSA
// signing through NCrypt with a key held in memory.
#include "certificate_map.h"
#include "key_signing.h"
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::wine_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using channels::EncodableList;
using channels::EncodableValue;
using channels::MethodReply;

constexpr char kChannel[] = "sigcard_windows";

// Builds an expected error reply, so a test compares the code and the message in one step.
MethodReply error(const char* code, const std::string& message) {
  return MethodReply::error(code, message);
}

// unique_ptr skips its deleter for null, so a certificate that could not be made needs no check
// here.
struct CertificateFree {
  void operator()(PCCERT_CONTEXT context) const { CertFreeCertificateContext(context); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// Flag 0 closes the handle without force: contexts still held from this store stay valid until
// they are freed.
struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

// CryptoAPI's two-call pattern: a null buffer asks for the size, the second call fills the buffer,
// and the last resize trims it to what was really written.
Bytes encodedName(const wchar_t* x500) {
  DWORD size = 0;
  CertStrToNameW(X509_ASN_ENCODING, x500, CERT_X500_NAME_STR, nullptr, nullptr, &size, nullptr);
  Bytes name(size);
  CertStrToNameW(X509_ASN_ENCODING, x500, CERT_X500_NAME_STR, nullptr, name.data(), &size, nullptr);
  name.resize(size);
  return name;
}

// Same two calls as in encodedName. `type` may be a predefined X509_ constant, which is a small
// integer cast to a string pointer, so it must not be read as text.
Bytes encoded(LPCSTR type, const void* value) {
  DWORD size = 0;
  CryptEncodeObject(X509_ASN_ENCODING, type, value, nullptr, &size);
  Bytes out(size);
  CryptEncodeObject(X509_ASN_ENCODING, type, value, out.data(), &size);
  out.resize(size);
  return out;
}

// A self-signed certificate valid until 1 January 2030, with the key usage
// and subject key identifier given, whose RSA key sits in the legacy
// CryptoAPI container `container`.
Certificate selfSigned(const wchar_t* subject, BYTE keyUsage, Bytes keyId,
                       const wchar_t* container) {
  // A new key set is refused when the container is left over from an earlier run; the second call
  // then opens the existing one.
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, container, MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                            CRYPT_NEWKEYSET) &&
      !CryptAcquireContextW(&provider, container, MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0)) {
    return nullptr;
  }
  HCRYPTKEY key = 0;
  // The upper 16 bits of the flags carry the key length, here 2048 bits. In a reused container
  // this replaces the earlier signature key.
  if (!CryptGenKey(provider, AT_SIGNATURE, 2048u << 16, &key)) return nullptr;
  // Releases only the handle. The key pair stays in the container, where the signing call below
  // finds it through `provider`.
  CryptDestroyKey(key);
  Bytes name = encodedName(subject);
  CERT_NAME_BLOB nameBlob{static_cast<DWORD>(name.size()), name.data()};
  // One byte of flags with no unused bits: digital signature (0x80) and non-repudiation (0x40)
  // together give 0xC0.
  CRYPT_BIT_BLOB usageBits{1, &keyUsage, 0};
  Bytes usage = encoded(X509_KEY_USAGE, &usageBits);
  // The extension's value is itself an OCTET STRING, so a 20-byte identifier is wrapped into 22
  // bytes: tag, length, content.
  CRYPT_DATA_BLOB keyIdBlob{static_cast<DWORD>(keyId.size()), keyId.data()};
  Bytes identifier = encoded(X509_OCTET_STRING, &keyIdBlob);
  // CERT_EXTENSION takes a non-const string pointer, hence writable arrays instead of the
  // literals.
  char keyUsageOid[] = szOID_KEY_USAGE;
  char keyIdOid[] = szOID_SUBJECT_KEY_IDENTIFIER;
  // TRUE marks the key usage as critical. The entries point into `usage` and `identifier`, which
  // must live until the certificate is made.
  CERT_EXTENSION extension[] = {
      {keyUsageOid, TRUE, {static_cast<DWORD>(usage.size()), usage.data()}},
      {keyIdOid, FALSE, {static_cast<DWORD>(identifier.size()), identifier.data()}}};
  CERT_EXTENSIONS extensions{2, extension};
  std::wstring containerName = container;
  std::wstring providerName = MS_ENHANCED_PROV_W;
  // Attached to the certificate as a property, outside its signed encoding. It is the only link
  // from the certificate back to its private key.
  CRYPT_KEY_PROV_INFO location{
      containerName.data(), providerName.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_SIGNATURE};
  // The third field is the day of the week (2, a Tuesday) and the fourth the day of the month.
  SYSTEMTIME end{2030, 1, 2, 1, 0, 0, 0, 0};
  // The null before the end time is the start time, which then is the current time.
  PCCERT_CONTEXT made = CertCreateSelfSignCertificate(provider, &nameBlob, 0, &location, nullptr,
                                                      nullptr, &end, &extensions);
  CryptReleaseContext(provider, 0);
  return Certificate(made);
}

// Gives the subject key identifier when the certificate has that extension, as those from
// selfSigned do. If the property can't be read, the size stays 0 and the result is empty.
Bytes keyIdOf(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  CertGetCertificateContextProperty(certificate, CERT_KEY_IDENTIFIER_PROP_ID, nullptr, &size);
  Bytes id(size);
  CertGetCertificateContextProperty(certificate, CERT_KEY_IDENTIFIER_PROP_ID, id.data(), &size);
  id.resize(size);
  return id;
}

// Opens the user's "MY" store, creating it as Windows does for every user
// (a new Wine prefix has none until something creates it).
Store openMyStore() {
  return Store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
}

// GoogleTest builds a new fixture for each test, so each one has its own host and loads the plugin
// into it.
class TokenPluginUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary handle closes at once; the store stays. A failed assertion in SetUp also keeps
    // the test body from running.
    ASSERT_TRUE(openMyStore());
    // Comparing with the empty string, not just testing for it, prints the text load returned when
    // it fails.
    ASSERT_EQ(
        host_.load(L"sigcard_windows_plugin.dll", "SigcardWindowsPluginCApiRegisterWithRegistrar"),
        "");
  }
  // Turns "no handler" into an ordinary reply that no test expects, so a missing plugin shows up
  // as a readable mismatch and an empty optional is never dereferenced.
  MethodReply call(const std::string& method, const EncodableValue& arguments = {}) {
    const auto reply = host_.call(kChannel, method, arguments);
    return reply ? *reply : error("MISSING_PLUGIN", "nothing handles the channel");
  }

  PluginHost host_;
};

// Follows one plugin through its life: before initialize, initialized, disposed, initialized
// again, shut down. The order matters, as each block relies on the state the one before it left.
TEST_F(TokenPluginUnderWine, RepliesWithoutATokenAndChecksItsArguments) {
  const Bytes unknownKey(20, 0x5A);
  const auto notInitialized = error("NOT_INITIALIZED", "Plugin not initialized");
  EXPECT_EQ(call("isTokenAvailable"), notInitialized);
  EXPECT_EQ(call("getCertificates"), notInitialized);
  // The arguments are well formed here, so the missing initialization is the only thing left to
  // complain about.
  EXPECT_EQ(call("signData", map({{"data", Bytes(32, 1)}, {"keyId", unknownKey}})), notInitialized);
  EXPECT_EQ(call("beginSigningSession", map({{"keyId", unknownKey}})), notInitialized);
  // An unknown method is told apart even before initialize: it is not implemented rather than not
  // initialized.
  EXPECT_EQ(call("noSuchMethod"), MethodReply::notImplemented());

  // An assertion, not an expectation: the replies below make sense only once this has succeeded.
  ASSERT_EQ(call("initialize"), MethodReply::success({}));
  EXPECT_EQ(call("initialize"), MethodReply::success({})) << "a second initialize is harmless";

  // Each row gets one check further than the row before: no arguments, not a map, a key missing, a
  // value of the wrong type, and finally valid arguments whose key is in no certificate.
  const std::pair<EncodableValue, MethodReply> signDataCases[] = {
      {EncodableValue(), error("INVALID_ARGS", "Missing arguments")},
      {EncodableValue("data"), error("INVALID_ARGS", "Arguments must be a map")},
      {map({{"data", Bytes(32, 1)}}),
       error("INVALID_ARGS", "Missing required arguments: data, keyId")},
      {map({{"data", "not bytes"}, {"keyId", unknownKey}}),
       error("INVALID_ARGS", "data and keyId must be byte arrays")},
      {map({{"data", Bytes(32, 1)}, {"keyId", unknownKey}}),
       error("KEY_NOT_FOUND", "Certificate with specified keyId not found")},
  };
  for (const auto& [arguments, reply] : signDataCases) {
    EXPECT_EQ(call("signData", arguments), reply) << channels::describe(arguments);
  }
  EXPECT_EQ(call("getPinRetryCount"), error("INVALID_ARGS", "Missing arguments"));
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", "x"}})),
            error("INVALID_ARGS", "keyId must be a byte array"));
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", unknownKey}})), MethodReply::success({}))
      << "no counter for a key that is not there";
  // A missing keyId gets the same reply as one of the wrong type, unlike signData, which names the
  // missing arguments.
  EXPECT_EQ(call("beginSigningSession", map({{"other", 1}})),
            error("INVALID_ARGS", "keyId must be a byte array"));
  // No reader reaches Wine's smart-card service.
  EXPECT_EQ(call("isTokenAvailable"), MethodReply::success(EncodableValue(false)));

  // dispose brings back the NOT_INITIALIZED replies, and a later initialize must work again.
  EXPECT_EQ(call("dispose"), MethodReply::success({}));
  EXPECT_EQ(call("getCertificates"), notInitialized);
  ASSERT_EQ(call("initialize"), MethodReply::success({}));
  // Succeeds although no certificate has this key; the same id makes signData answer
  // KEY_NOT_FOUND.
  EXPECT_EQ(call("beginSigningSession", map({{"keyId", unknownKey}})), MethodReply::success({}));

  // Shutdown with the provider open and a session begun.
  host_.shutdown();
  // Asks the host directly, because call() would turn the expected nullopt into an error reply.
  EXPECT_EQ(host_.call(kChannel, "getCertificates"), std::nullopt)
      << "no handler is left pointing at the destroyed plugin";
}

// The user's store with two certificates that must not be offered: one with
// no key at all, one whose key is in a legacy CryptoAPI container (which
// CryptAcquireCertificatePrivateKey hands out as such on some systems, Wine
// among them, even when asked for NCrypt keys only).
TEST_F(TokenPluginUnderWine, OffersNoCertificateWithoutAnNCryptKeyAndRefusesALegacyKey) {
  // Both signing usages are set, so neither certificate can be left out for its key usage; only
  // the key is at issue.
  const BYTE signing = CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_NON_REPUDIATION_KEY_USAGE;
  Certificate legacy =
      selfSigned(L"CN=Legacy Container Signer", signing, Bytes(20, 0x11), L"velmora-wine-legacy");
  // Self-signing needs a key, so this one starts with a container too. It becomes keyless when
  // only its encoding is stored below.
  Certificate keyless =
      selfSigned(L"CN=Keyless Signer", signing, Bytes(20, 0x22), L"velmora-wine-keyless");
  ASSERT_TRUE(legacy && keyless);
  const Bytes legacyKeyId = keyIdOf(legacy.get());
  // signData finds the certificate by this id, so without it the key error below could not be
  // reached.
  ASSERT_FALSE(legacyKeyId.empty());
  {
    Store store = openMyStore();
    ASSERT_TRUE(store);
    // Adding the context copies its properties as well, so the key location goes into the store
    // with it.
    ASSERT_TRUE(CertAddCertificateContextToStore(store.get(), legacy.get(),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    // The encoding alone: no key location comes with it.
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING,
                                                 keyless->pbCertEncoded, keyless->cbCertEncoded,
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    // Writes the additions through to the persisted store before the plugin reads it.
    CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }

  ASSERT_EQ(call("initialize"), MethodReply::success({}));
  // Both certificates are in the store by now, so the empty list means they were passed over, not
  // that there was nothing to read.
  EXPECT_EQ(call("getCertificates", map({{"onlyForSigning", false}})),
            MethodReply::success(EncodableValue(EncodableList{})));
  // The legacy key is the key error, not an NCrypt call on a CryptoAPI handle.
  EXPECT_EQ(call("signData", map({{"data", Bytes(32, 1)}, {"keyId", legacyKeyId}})),
            error("KEY_ERROR", "Failed to acquire private key: " +
                                   std::to_string(static_cast<std::uint32_t>(NTE_NOT_SUPPORTED))));
  // Success without a value: a legacy key has no counter to report, and asking for it is not an
  // error.
  EXPECT_EQ(call("getPinRetryCount", map({{"keyId", legacyKeyId}})), MethodReply::success({}));
  // KEY_ERROR rather than KEY_NOT_FOUND shows that the certificate was found and only its key is
  // missing. The cast prints the negative status as unsigned, as for NTE_NOT_SUPPORTED above:
  // 0x80090029 becomes 2148073513.
  EXPECT_EQ(
      call("signData", map({{"data", Bytes(32, 1)}, {"keyId", keyIdOf(keyless.get())}})),
      error("KEY_ERROR", "Failed to acquire private key: " +
                             std::to_string(static_cast<std::uint32_t>(CRYPT_E_NO_KEY_PROPERTY))));
}

// Needs neither the DLL nor the store: the mapping function is linked into the test and reads a
// context held in memory.
TEST(CertificateMapUnderWine, ReadsTheFieldsFromTheSystemsCertificateContext) {
  Certificate certificate = selfSigned(
      L"CN=\u0410\u043d\u0430 \u041f\u0435\u0442\u0440\u043e"
      L"\u0432\u0438\u045b, O=Velmora",
      CERT_NON_REPUDIATION_KEY_USAGE, Bytes(20, 0x33), L"velmora-wine-map");
  ASSERT_TRUE(certificate);
  const channels::EncodableMap fields = sigcard_windows::certificateMapOf(certificate.get());
  // at() throws when the field is absent, so a missing field fails the test instead of comparing
  // as empty.
  auto field = [&](const char* key) { return fields.at(EncodableValue(key)); };
  EXPECT_EQ(field("subjectCN"), EncodableValue("Ана Петровић"));
  // A self-signed certificate is its own issuer, so both names must agree.
  EXPECT_EQ(field("issuerCN"), EncodableValue("Ана Петровић"));
  // Milliseconds since 1970: 1,893,456,000 seconds times 1000.
  EXPECT_EQ(field("notAfter"), EncodableValue(std::int64_t{1893456000000}));  // 2030-01-01
  EXPECT_EQ(field("keyId"), EncodableValue(Bytes(20, 0x33))) << "the subject key identifier";
  EXPECT_EQ(field("derData"),
            EncodableValue(Bytes(certificate->pbCertEncoded,
                                 certificate->pbCertEncoded + certificate->cbCertEncoded)));
  const auto& serial = field("serialNumber").get<std::string>();
  const CRYPT_INTEGER_BLOB& raw = certificate->pCertInfo->SerialNumber;
  // Two hex digits for each byte, leading zeros included. It must hold before the last two
  // characters are cut out below.
  ASSERT_EQ(serial.size(), 2u * raw.cbData);
  char last[3] = {};
  // CryptoAPI keeps serial numbers with the least significant byte first, so pbData[0] has to be
  // the last pair in the text. A byte of 0x0A gives "0A"; the third char is the terminator.
  std::snprintf(last, sizeof last, "%02X", raw.pbData[0]);
  EXPECT_EQ(serial.substr(serial.size() - 2), last) << "least significant byte last";
}

// DER pieces for the public key openssl checks the signature with.
Bytes der(BYTE tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t size = content.size();
  // Below 128 the length is a single byte; above that, 0x81 or 0x82 says how many length bytes
  // follow. A content of 257 bytes gets 82 01 01. Two bytes are the most written here, so content
  // must stay under 65536 bytes.
  if (size < 0x80) {
    out.push_back(static_cast<BYTE>(size));
  } else if (size < 0x100) {
    out.insert(out.end(), {0x81, static_cast<BYTE>(size)});
  } else {
    out.insert(out.end(), {0x82, static_cast<BYTE>(size >> 8), static_cast<BYTE>(size & 0xFF)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// DER integers are signed, so a leading byte with its top bit set needs a zero in front to stay
// positive. A 2048-bit modulus grows from 256 to 257 bytes, while the exponent 01 00 01 stays as
// it is.
Bytes derInteger(Bytes magnitude) {
  if (!magnitude.empty() && (magnitude.front() & 0x80) != 0) magnitude.insert(magnitude.begin(), 0);
  return der(0x02, magnitude);
}
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// SubjectPublicKeyInfo of an RSA key from its BCRYPT_RSAPUBLIC_BLOB.
Bytes subjectPublicKeyInfo(const Bytes& blob) {
  // The blob is the header, then the exponent, then the modulus. Both numbers are big-endian, as
  // DER wants them, so no bytes are reversed.
  const auto* header = reinterpret_cast<const BCRYPT_RSAKEY_BLOB*>(blob.data());
  const BYTE* exponent = blob.data() + sizeof(BCRYPT_RSAKEY_BLOB);
  const BYTE* modulus = exponent + header->cbPublicExp;
  // The key structure puts the modulus first, the opposite of the blob's order.
  const Bytes rsaKey =
      der(0x30, concat({derInteger(Bytes(modulus, modulus + header->cbModulus)),
                        derInteger(Bytes(exponent, exponent + header->cbPublicExp))}));
  // Already a complete element with its own tag and length, so it must not go through der() again.
  const Bytes rsaEncryption{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  // 05 00 is the NULL parameter of the algorithm. The zero byte that opens the bit string says
  // that no bits of its last byte are unused.
  return der(0x30, concat({der(0x30, concat({rsaEncryption, Bytes{0x05, 0x00}})),
                           der(0x03, concat({Bytes{0x00}, rsaKey}))}));
}

// NCrypt handles are integers; they are carried as void* so that unique_ptr can own them, and cast
// back here to be freed.
struct NCryptFree {
  void operator()(void* object) const { NCryptFreeObject(reinterpret_cast<NCRYPT_HANDLE>(object)); }
};
using NCryptObject = std::unique_ptr<void, NCryptFree>;

TEST(KeySigningUnderWine, SignsASha256HashWithPkcs1ThroughNCrypt) {
  NCRYPT_PROV_HANDLE providerHandle = 0;
  // NCrypt statuses are negative on failure, hence the comparisons with 0 throughout this test.
  ASSERT_GE(NCryptOpenStorageProvider(&providerHandle, MS_KEY_STORAGE_PROVIDER, 0), 0);
  NCryptObject provider(reinterpret_cast<void*>(providerHandle));
  NCRYPT_KEY_HANDLE keyHandle = 0;
  // No name: a key held in memory only.
  ASSERT_GE(
      NCryptCreatePersistedKey(providerHandle, &keyHandle, BCRYPT_RSA_ALGORITHM, nullptr, 0, 0), 0);
  // Declared after `provider`, so the key is freed before the provider it belongs to.
  NCryptObject key(reinterpret_cast<void*>(keyHandle));
  // The length has to be set before NCryptFinalizeKey, which generates the key; until then the key
  // can't be used.
  DWORD bits = 2048;
  ASSERT_GE(NCryptSetProperty(keyHandle, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits),
                              sizeof bits, 0),
            0);
  ASSERT_GE(NCryptFinalizeKey(keyHandle, 0), 0);

  // 32 bytes, the size of a SHA-256 hash. The pattern runs 3, 10, 17 up to 220; signing takes any
  // 32 bytes and never sees the hashed data.
  Bytes hash(32);
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<BYTE>(i * 7 + 3);
  const sigcard_windows::Signed first = sigcard_windows::signWithKey(keyHandle, hash, nullptr);
  ASSERT_GE(first.status, 0) << first.failedCall;
  // A signature is as long as the modulus: 2048 bits are 256 bytes.
  ASSERT_EQ(first.signature.size(), 256u);
  const sigcard_windows::Signed second = sigcard_windows::signWithKey(keyHandle, hash, nullptr);
  EXPECT_EQ(first.signature, second.signature) << "PKCS#1 v1.5 is deterministic; PSS is not";

  // Verifies with NCrypt directly instead of the code under test. The padding must name the hash
  // algorithm, because PKCS#1 v1.5 embeds it in the signed block.
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  // A copy, since NCryptVerifySignature takes a non-const pointer and `first` is const.
  Bytes signature = first.signature;
  EXPECT_GE(NCryptVerifySignature(keyHandle, &padding, hash.data(), 32, signature.data(),
                                  static_cast<DWORD>(signature.size()), BCRYPT_PAD_PKCS1),
            0);
  // Flipping one bit (3 becomes 2) must make the check fail, which shows that the success above
  // depends on the hash.
  Bytes other = hash;
  other[0] ^= 1;
  EXPECT_LT(NCryptVerifySignature(keyHandle, &padding, other.data(), 32, signature.data(),
                                  static_cast<DWORD>(signature.size()), BCRYPT_PAD_PKCS1),
            0);

  // For the run script, which checks the signature with openssl as well.
  if (const char* folder = std::getenv("VELMORA_WINE_OUTPUT")) {
    DWORD size = 0;
    ASSERT_GE(NCryptExportKey(keyHandle, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0),
              0);
    Bytes blob(size);
    ASSERT_GE(
        NCryptExportKey(keyHandle, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(), size, &size, 0),
        0);
    // Binary mode matters: text mode on Windows would write every 0x0A byte as two bytes and spoil
    // the files.
    const auto write = [&](const char* name, const Bytes& bytes) {
      std::ofstream(std::string(folder) + "\\" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    };
    write("rsa-public.der", subjectPublicKeyInfo(blob));
    write("hash.bin", hash);
    write("signature.bin", first.signature);
  }
}

}  // namespace
}  // namespace velmora::wine_tests
