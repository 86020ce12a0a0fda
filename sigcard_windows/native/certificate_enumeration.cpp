// "initialize", "dispose", "isTokenAvailable" and "getCertificates": the
// provider handle and the certificates of the user's store whose keys live
// on a token that can be opened right now.
#include "certificate_map.h"
#include "map_lookup.h"
#include "sigcard_windows_plugin.h"
#include "win_resources.h"

#include <string>
#include <vector>

namespace sigcard_windows {
namespace {

constexpr const char* kNotInitialized = "Plugin not initialized";

bool equalsIgnoringAsciiCase(const WCHAR* text, const WCHAR* expected) {
  auto lower = [](WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + 32) : c; };
  for (; *text != 0 && *expected != 0; ++text, ++expected) {
    if (lower(*text) != lower(*expected)) return false;
  }
  return *text == *expected;
}

// A software key is a copy on disk, not a token: never offered for signing.
bool isSoftwareKey(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO)) {
    return false;
  }
  // Pointer-aligned storage: the property holds a structure with pointers.
  std::vector<ULONG_PTR> buffer((size + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR));
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                         &size)) {
    return false;
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  return info->pwszProvName != nullptr &&
         equalsIgnoringAsciiCase(info->pwszProvName, MS_KEY_STORAGE_PROVIDER);
}

bool hasNonRepudiation(PCCERT_CONTEXT certificate) {
  BYTE usage[2] = {0, 0};
  if (!CertGetIntendedKeyUsage(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, certificate->pCertInfo,
                               usage, sizeof usage)) {
    return false;  // also a certificate without the key-usage extension
  }
  return (usage[0] & CERT_NON_REPUDIATION_KEY_USAGE) != 0;
}

// The key opens without any dialog right now (for a card: it is inserted).
bool keyOpensSilently(PCCERT_CONTEXT certificate) {
  CertificateKey key(certificate, /*silent=*/true);
  return static_cast<bool>(key);
}

bool signingOnlyOf(const EncodableValue& arguments) {
  if (const auto* map = arguments.getIf<velmora::channels::EncodableMap>()) {
    if (const EncodableValue* value = findKey(*map, "onlyForSigning")) {
      if (const bool* flag = value->getIf<bool>()) return *flag;
    }
  }
  return true;
}

}  // namespace

void SigcardWindowsPlugin::handleInitialize(MethodResult& result) {
  if (provider_ != 0) {
    result.success();
    return;
  }
  NCRYPT_PROV_HANDLE provider = 0;
  const SECURITY_STATUS status =
      NCryptOpenStorageProvider(&provider, MS_SMART_CARD_KEY_STORAGE_PROVIDER, 0);
  if (status < 0) {
    provider_ = 0;
    result.error("PROVIDER_ERROR", "NCryptOpenStorageProvider failed: " +
                                       std::to_string(static_cast<std::int32_t>(status)));
    return;
  }
  provider_ = provider;
  result.success();
}

void SigcardWindowsPlugin::handleDispose(MethodResult& result) {
  session_.reset();  // logged out with its key
  if (provider_ != 0) {
    NCryptFreeObject(provider_);
    provider_ = 0;
  }
  result.success();
}

void SigcardWindowsPlugin::handleIsTokenAvailable(MethodResult& result) {
  if (provider_ == 0) {
    result.error("NOT_INITIALIZED", kNotInitialized);
    return;
  }
  bool available = false;
  {
    CardContext context;
    if (context) {
      ReaderList readers(context);
      if (readers) {
        for (LPCWSTR name = readers.names(); *name != 0;) {
          std::size_t length = 0;
          while (name[length] != 0) ++length;
          CardConnection card(context, name);
          if (card) {
            available = true;
            break;
          }
          name += length + 1;
        }
      }
    }
  }
  result.success(EncodableValue(available));
}

void SigcardWindowsPlugin::handleGetCertificates(const EncodableValue& arguments,
                                                 MethodResult& result) {
  if (provider_ == 0) {
    result.error("NOT_INITIALIZED", kNotInitialized);
    return;
  }
  const bool signingOnly = signingOnlyOf(arguments);
  EncodableValue listed;
  {
    CertStore store = CertStore::openMy();
    if (!store) {
      result.error("STORE_ERROR", "CertOpenStore(MY) failed");
      return;
    }
    velmora::channels::EncodableList certificates;
    // Each call frees the context it is given, so the walk holds one at a time.
    for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store.get(), nullptr);
         certificate != nullptr;
         certificate = CertEnumCertificatesInStore(store.get(), certificate)) {
      if (signingOnly && !hasNonRepudiation(certificate)) continue;
      if (!keyOpensSilently(certificate)) continue;
      if (isSoftwareKey(certificate)) continue;
      certificates.emplace_back(certificateMapOf(certificate));
    }
    listed = EncodableValue(std::move(certificates));
  }
  result.success(listed);
}

}  // namespace sigcard_windows
