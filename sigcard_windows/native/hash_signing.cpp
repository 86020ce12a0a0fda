// "signData" and "getPinRetryCount": a hash signed with the key of the
// certificate a key identifier names, after a check of the card's PIN counter.
#include "map_lookup.h"
#include "pin_retry_counter.h"
#include "sigcard_windows_plugin.h"
#include "status_replies.h"
#include "win_resources.h"

#include <optional>
#include <string>
#include <vector>

namespace sigcard_windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using velmora::channels::EncodableMap;

// The argument map, or nullopt after replying "INVALID_ARGS".
const EncodableMap* argumentMap(const EncodableValue& arguments, MethodResult& result) {
  if (arguments.isNull()) {
    result.error("INVALID_ARGS", "Missing arguments");
    return nullptr;
  }
  const auto* map = arguments.getIf<EncodableMap>();
  if (map == nullptr) result.error("INVALID_ARGS", "Arguments must be a map");
  return map;
}

// Signs `hash` with `key` (RSA PKCS#1 v1.5 for SHA-256: the provider builds the
// DigestInfo), asking in front of `window`. Replies in every case.
void signWithKey(CertificateKey& key, Bytes hash, HWND window, MethodResult& result) {
  // The provider's PIN dialog belongs in front of the application's window,
  // not behind it while the window's thread waits for the token.
  if (window != nullptr) {
    NCryptSetProperty(key.get(), NCRYPT_WINDOW_HANDLE_PROPERTY, reinterpret_cast<PBYTE>(&window),
                      static_cast<DWORD>(sizeof(window)), 0);
  }
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  DWORD size = 0;
  SECURITY_STATUS status = NCryptSignHash(key.get(), &padding, hash.data(),
                                          static_cast<DWORD>(hash.size()), nullptr, 0, &size,
                                          BCRYPT_PAD_PKCS1);
  if (status < 0) {
    key.release();
    replySigningFailure(result, status, "NCryptSignHash (size) failed: ");
    return;
  }
  Bytes signature(size, 0);
  status = NCryptSignHash(key.get(), &padding, hash.data(), static_cast<DWORD>(hash.size()),
                          signature.data(), static_cast<DWORD>(signature.size()), &size,
                          BCRYPT_PAD_PKCS1);
  key.release();
  if (status < 0) {
    replySigningFailure(result, status, "NCryptSignHash failed: ");
    return;
  }
  signature.resize(size);
  result.success(EncodableValue(std::move(signature)));
}

}  // namespace

void SigcardWindowsPlugin::handleSignData(const EncodableValue& arguments, MethodResult& result) {
  if (provider_ == 0) {
    result.error("NOT_INITIALIZED", "Plugin not initialized");
    return;
  }
  const EncodableMap* map = argumentMap(arguments, result);
  if (map == nullptr) return;
  const EncodableValue* data = findKey(*map, "data");
  const EncodableValue* keyIdValue = findKey(*map, "keyId");
  if (data == nullptr || keyIdValue == nullptr) {
    result.error("INVALID_ARGS", "Missing required arguments: data, keyId");
    return;
  }
  if (!data->is<Bytes>() || !keyIdValue->is<Bytes>()) {
    result.error("INVALID_ARGS", "data and keyId must be byte arrays");
    return;
  }
  const Bytes& keyId = keyIdValue->get<Bytes>();

  CertStore store = CertStore::openMy();
  if (!store) {
    result.error("STORE_ERROR", "CertOpenStore(MY) failed");
    return;
  }
  CRYPT_HASH_BLOB wanted{static_cast<DWORD>(keyId.size()), const_cast<BYTE*>(keyId.data())};
  CertContext certificate(CertFindCertificateInStore(store.get(),
                                                     X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                     CERT_FIND_KEY_IDENTIFIER, &wanted, nullptr));
  if (!certificate) {
    store.close();
    result.error("KEY_NOT_FOUND", "Certificate with specified keyId not found");
    return;
  }

  // The PIN pre-check: a card with one or two attempts left is not signed
  // with, so that a mistyped PIN cannot block it. A counter that cannot be
  // read never stops the signature.
  {
    CertificateKey silentKey(certificate.get(), /*silent=*/true);
    if (silentKey) {
      const std::basic_string<WCHAR> reader = readerNameOf(silentKey.get());
      if (!reader.empty()) {
        const int count = readPinRetryCounter(reader);
        if (count == 0 || count == 1 || count == 2) {
          silentKey.release();
          certificate.reset();
          store.close();
          if (count == 0) {
            result.error("PIN_LOCKED", kPinLockedMessage);
          } else {
            result.error("PIN_RETRY_LOW", std::to_string(count) + " PIN attempts remaining");
          }
          return;
        }
      }
    }
  }

  // The provider may now ask for the PIN.
  CertificateKey key(certificate.get(), /*silent=*/false);
  const DWORD acquisitionError = key ? 0 : GetLastError();
  certificate.reset();
  store.close();
  if (!key) {
    replyKeyAcquisitionFailure(result, acquisitionError);
    return;
  }
  signWithKey(key, data->get<Bytes>(), hostWindow(), result);
}

void SigcardWindowsPlugin::handleGetPinRetryCount(const EncodableValue& arguments,
                                                  MethodResult& result) {
  const EncodableMap* map = argumentMap(arguments, result);
  if (map == nullptr) return;
  const EncodableValue* keyId = findKey(*map, "keyId");
  if (keyId == nullptr) {
    result.error("INVALID_ARGS", "Missing required argument: keyId");
    return;
  }
  if (!keyId->is<Bytes>()) {
    result.error("INVALID_ARGS", "keyId must be a byte array");
    return;
  }
  const std::basic_string<WCHAR> reader = readerNameForKey(keyId->get<Bytes>());
  if (reader.empty()) {
    result.success();
    return;
  }
  const int count = readPinRetryCounter(reader);
  if (count < 0) {
    result.success();
    return;
  }
  result.success(EncodableValue(static_cast<std::int32_t>(count)));
}

}  // namespace sigcard_windows
