// "signData" and "getPinRetryCount": a hash signed with the key of the
// certificate a key identifier names, after a check of the card's PIN counter.
#include "key_signing.h"
#include "map_lookup.h"
#include "pin_retry_counter.h"
#include "sigcard_windows_plugin.h"
#include "status_replies.h"
#include "win_resources.h"

#include <memory>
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

void reply(Signed& outcome, MethodResult& result) {
  if (outcome.status < 0) {
    replySigningFailure(result, outcome.status, outcome.failedCall);
  } else {
    result.success(EncodableValue(std::move(outcome.signature)));
  }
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
  Bytes hash = data->get<Bytes>();
  const bool inSession = session_ && session_->keyId == keyId;

  // The session's key, logged in at its first signature: no new question.
  if (inSession && session_->key) {
    Signed outcome = signWithKey(session_->key->get(), hash, hostWindow());
    if (outcome.status < 0) session_->key.reset();  // the next signature starts afresh
    reply(outcome, result);
    return;
  }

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
  auto key = std::make_unique<CertificateKey>(certificate.get(), /*silent=*/false);
  const DWORD acquisitionError = *key ? 0 : GetLastError();
  certificate.reset();
  store.close();
  if (!*key) {
    replyKeyAcquisitionFailure(result, acquisitionError);
    return;
  }
  Signed outcome = signWithKey(key->get(), hash, hostWindow());
  if (inSession && outcome.status >= 0) {
    session_->key = std::move(key);  // kept, logged in, for the session's next signatures
  } else {
    key->release();
  }
  reply(outcome, result);
}

void SigcardWindowsPlugin::handleBeginSigningSession(const EncodableValue& arguments,
                                                     MethodResult& result) {
  if (provider_ == 0) {
    result.error("NOT_INITIALIZED", "Plugin not initialized");
    return;
  }
  const EncodableMap* map = argumentMap(arguments, result);
  if (map == nullptr) return;
  const EncodableValue* keyId = findKey(*map, "keyId");
  if (keyId == nullptr || !keyId->is<Bytes>()) {
    result.error("INVALID_ARGS", "keyId must be a byte array");
    return;
  }
  // A session left open by a caller that went away ends here.
  session_.reset();
  session_.emplace();
  session_->keyId = keyId->get<Bytes>();
  result.success();
}

void SigcardWindowsPlugin::handleEndSigningSession(MethodResult& result) {
  session_.reset();  // the key freed: the provider logs out and forgets the PIN
  result.success();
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
