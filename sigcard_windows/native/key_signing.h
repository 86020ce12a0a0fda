#pragma once

// One hash signed with an NCrypt key already opened: what the "signData"
// handler does once it holds the key of the certificate it was asked for.

#include "win32_api.h"

#include <cstdint>
#include <vector>

namespace sigcard_windows {

struct Signed {
  SECURITY_STATUS status = 0;
  const char* failedCall = "";
  std::vector<std::uint8_t> signature;
};

// Signs `hash` with `key`, asking in front of `window` (may be null): RSA with
// PKCS#1 v1.5 for SHA-256 (the provider builds the DigestInfo), ECDSA over the
// hash as given, its r and s then written in DER.
Signed signWithKey(NCRYPT_KEY_HANDLE key, std::vector<std::uint8_t>& hash, HWND window);

// An ECDSA signature as the provider gives it (r and s, each as wide as the
// curve's order, one after the other) in the DER form CMS carries:
// SEQUENCE { INTEGER r, INTEGER s }.
std::vector<std::uint8_t> ecdsaSignatureDer(const std::vector<std::uint8_t>& raw);

}  // namespace sigcard_windows
